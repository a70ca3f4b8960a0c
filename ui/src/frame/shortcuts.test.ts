import { isToastShortcut, isUndoShortcut } from './shortcuts';

function keyOn(target: HTMLElement, init: KeyboardEventInit): KeyboardEvent {
  let seen: KeyboardEvent | null = null;
  target.addEventListener('keydown', (event) => (seen = event), { once: true });
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));
  return seen!;
}

function element(html: string): HTMLElement {
  document.body.innerHTML = html;
  return document.body.firstElementChild as HTMLElement;
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('isUndoShortcut', () => {
  it.each([
    ['Ctrl+Z on a button', '<button>x</button>', { key: 'z', ctrlKey: true }, true],
    ['Cmd+Z on a row', '<div tabindex="0">x</div>', { key: 'z', metaKey: true }, true],
    ['Ctrl+Z with Caps Lock on a checkbox', '<input type="checkbox">', { key: 'Z', ctrlKey: true }, true],
    ['Ctrl+Shift+Z, which redoes', '<button>x</button>', { key: 'Z', ctrlKey: true, shiftKey: true }, false],
    ['Ctrl+Alt+Z', '<button>x</button>', { key: 'z', ctrlKey: true, altKey: true }, false],
    ['Z alone', '<button>x</button>', { key: 'z' }, false],
    ['Ctrl+Z in the search box', '<input type="search">', { key: 'z', ctrlKey: true }, false],
    ['Ctrl+Z in a text field', '<input>', { key: 'z', ctrlKey: true }, false],
    ['Ctrl+Z in a text area', '<textarea></textarea>', { key: 'z', ctrlKey: true }, false],
  ])('%s: %s', (_, html, init, expected) => {
    expect(isUndoShortcut(keyOn(element(html), init))).toBe(expected);
  });
});

describe('isToastShortcut', () => {
  it.each([
    [{ key: 'F6' }, true],
    [{ key: 'F6', shiftKey: true }, false],
    [{ key: 'F6', ctrlKey: true }, false],
    [{ key: 'F5' }, false],
  ])('%j', (init, expected) => {
    expect(isToastShortcut(keyOn(element('<button>x</button>'), init))).toBe(expected);
  });
});
