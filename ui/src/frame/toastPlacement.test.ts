import { entryFieldUnderTopStack, overlaps, topStackBox } from './toastPlacement';

describe('where the toast stack stands at the top right', () => {
  it('is 24 px from the right edge and below the title bar, at most 440 px wide', () => {
    expect(topStackBox(1280, 200)).toEqual({ left: 816, top: 68, right: 1256, bottom: 268 });
    expect(topStackBox(400, 0)).toEqual({ left: 8, top: 68, right: 376, bottom: 132 });
  });

  it.each([
    ['the search box under a stack of three', { left: 80, top: 144, right: 852, bottom: 200 }, 880, 210, true],
    ['the search box under one toast', { left: 80, top: 144, right: 852, bottom: 200 }, 880, 60, false],
    ['a field left of the stack', { left: 80, top: 100, right: 400, bottom: 150 }, 1280, 210, false],
  ])('%s', (_what, field, width, height, covered) => {
    expect(overlaps(field, topStackBox(width, height))).toBe(covered);
  });
});

describe('a view entry field or a notice action keeps the stack away even while it has no focus', () => {
  const place = (className: string, inside?: string) => {
    const field = document.createElement('div');
    field.className = className;
    field.getBoundingClientRect = () => ({ left: 80, top: 144, right: 852, bottom: 200 }) as DOMRect;
    const parent = inside ? document.body.appendChild(Object.assign(document.createElement('div'), { className: inside })) : document.body;
    parent.appendChild(field);
    return field;
  };
  afterEach(() => document.body.replaceChildren());

  it.each([
    ['the search box', 'search', undefined, true],
    ["To do's add row", 'card todo-add', undefined, true],
    ['a search box inside a dialog', 'search', 'dialog', false],
    ['another card', 'card', undefined, false],
    ["a notice's action", 'button button-quiet', 'notice', true],
    ['a button outside a notice', 'button button-quiet', 'card', false],
  ])('%s', (_what, className, inside, covered) => {
    window.innerWidth = 880;
    const field = place(className, inside);
    expect(entryFieldUnderTopStack(210)).toBe(covered ? field : null);
  });
});
