import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { unixSeconds } from './dates';
import { dayGroupTitle, groupByDay, showMoreLabel, takeFromGroups, usePaging } from './paging';
import { ShowMore } from './ShowMore';
import { SkeletonRows } from './SkeletonRows';

const now = new Date(2026, 9, 14, 15, 30);
const daysAgo = (days: number, hour = 12) => unixSeconds(new Date(2026, 9, 14 - days, hour));

describe('dayGroupTitle', () => {
  it.each([
    ['later than now (a clock set wrong)', unixSeconds(new Date(2026, 9, 20)), 'Today'],
    ['earlier today', daysAgo(0, 1), 'Today'],
    ['one day back', daysAgo(1), 'Yesterday'],
    ['two days back', daysAgo(2), 'Earlier this week'],
    ['six days back', daysAgo(6), 'Earlier this week'],
    ['seven days back', daysAgo(7), 'Earlier'],
  ])('%s', (_, time, title) => {
    expect(dayGroupTitle(time, now)).toBe(title);
  });
});

describe('groupByDay', () => {
  const item = (name: string, days: number) => ({ name, time: daysAgo(days) });
  const titles = (items: { name: string; time: number }[]) =>
    groupByDay(items, (i) => i.time, now).map((g) => [g.title, g.items.map((i) => i.name)]);

  it('gives each title once for a newest-first list, items in the given order', () => {
    expect(titles([item('a', 0), item('b', 0), item('c', 1), item('d', 3), item('e', 30)])).toEqual([
      ['Today', ['a', 'b']],
      ['Yesterday', ['c']],
      ['Earlier this week', ['d']],
      ['Earlier', ['e']],
    ]);
  });

  it('makes runs of neighbours, so an unsorted list repeats a title', () => {
    expect(titles([item('a', 0), item('b', 9), item('c', 0)])).toEqual([
      ['Today', ['a']],
      ['Earlier', ['b']],
      ['Today', ['c']],
    ]);
    expect(titles([])).toEqual([]);
  });
});

describe('takeFromGroups', () => {
  const groups = [
    { title: 'Today', items: [1, 2, 3] },
    { title: 'Yesterday', items: [4, 5] },
    { title: 'Earlier', items: [6] },
  ];
  it.each([
    [10, groups],
    [6, groups],
    [0, []],
    [4, [groups[0], { title: 'Yesterday', items: [4] }]],
    [3, [groups[0]]],
    [2, [{ title: 'Today', items: [1, 2] }]],
  ])('n = %i', (n, expected) => {
    expect(takeFromGroups(groups, n)).toEqual(expected);
  });
});

describe('showMoreLabel', () => {
  it.each([
    [20, 25, 20, 'Show 5 more'],
    [20, 100, 20, 'Show 20 more'],
    [10, 10, 10, null],
    [30, 25, 20, null],
  ])('%i of %i, step %i', (shown, total, step, label) => {
    expect(showMoreLabel(shown, total, step)).toBe(label);
  });
});

describe('usePaging', () => {
  it('grows by the step and starts again, in the same render, when the key changes', () => {
    const { result, rerender } = renderHook(({ key }) => usePaging(20, 20, key), { initialProps: { key: 'math' } });
    expect(result.current.shown).toBe(20);
    act(() => result.current.more());
    act(() => result.current.more());
    expect(result.current.shown).toBe(60);
    rerender({ key: 'math' });
    expect(result.current.shown).toBe(60);
    rerender({ key: 'science' });
    expect(result.current.shown).toBe(20);
    act(() => result.current.more());
    expect(result.current.shown).toBe(40);
  });

  it('uses the empty key when none is given', () => {
    const { result } = renderHook(() => usePaging(10, 10));
    act(() => result.current.more());
    expect(result.current.shown).toBe(20);
  });
});

describe('ShowMore', () => {
  it('shows the count with digit grouping and runs more', () => {
    const more = vi.fn();
    render(<ShowMore shown={20} total={1234} step={20} onMore={more} testId="results-more" />);
    expect(screen.getByTestId('results-more')).toHaveTextContent('Showing 20 of 1,234');
    fireEvent.click(screen.getByRole('button', { name: 'Show 20 more' }));
    expect(more).toHaveBeenCalledOnce();
  });

  it('draws nothing when everything is shown', () => {
    const { container } = render(<ShowMore shown={10} total={10} step={10} onMore={() => {}} testId="recent-more" />);
    expect(container).toBeEmptyDOMElement();
  });
});

it('SkeletonRows is a labelled status with bars narrowing and widening row by row', () => {
  render(<SkeletonRows label="Searching" />);
  const status = screen.getByRole('status', { name: 'Searching...' });
  const widths = [...status.querySelectorAll<HTMLElement>('.skeleton-bar')].map((bar) =>
    bar.style.getPropertyValue('--bar-width'),
  );
  expect(widths).toEqual(['62%', '38%', '53%', '44%', '44%', '50%']);
});
