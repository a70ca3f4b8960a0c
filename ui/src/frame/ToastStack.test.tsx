import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useAppStore } from './appStore';
import { ToastStack, undoHintText } from './ToastStack';
import { resetStores } from '../test-support/stores';

beforeEach(() => {
  resetStores();
  vi.useFakeTimers();
});

afterEach(() => vi.useRealTimers());

it('keeps an empty polite live region without toasts, and shows an alert for an error', () => {
  render(<ToastStack />);
  // The region is there before the first toast, so that the first one is announced too.
  const region = screen.getByTestId('toasts');
  expect(region).toHaveAttribute('aria-live', 'polite');
  expect(region).toBeEmptyDOMElement();
  act(() => useAppStore.getState().toast('Could not move it.', 'error'));
  expect(region).toContainElement(screen.getByRole('alert'));
  expect(screen.getByRole('alert')).toHaveTextContent('Could not move it.');
  expect(screen.queryByTestId('toast-undo')).toBeNull();
});

it('pointer and focus each hold the toast; it runs again when both have left', () => {
  render(<ToastStack />);
  act(() => useAppStore.getState().toast('Moved 2 files.', 'info', [4, 5]));
  const toast = screen.getByTestId('toast');
  const undo = screen.getByTestId('toast-undo');
  act(() => vi.advanceTimersByTime(4000));
  fireEvent.mouseEnter(toast);
  act(() => undo.focus());
  fireEvent.mouseLeave(toast);
  // Moving between the toast's own buttons keeps the hold.
  act(() => screen.getByRole('button', { name: 'Dismiss' }).focus());
  act(() => vi.advanceTimersByTime(30_000));
  expect(screen.getByTestId('toast')).toBeInTheDocument();
  act(() => (document.activeElement as HTMLElement).blur());
  act(() => vi.advanceTimersByTime(5999));
  expect(screen.getByTestId('toast')).toBeInTheDocument();
  act(() => vi.advanceTimersByTime(1));
  expect(screen.queryByTestId('toast')).toBeNull();
});

it('Dismiss removes the toast at once', () => {
  render(<ToastStack />);
  act(() => useAppStore.getState().toast('Filed.'));
  fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
  expect(screen.queryByTestId('toast')).toBeNull();
  expect(vi.getTimerCount()).toBe(0);
});

it('a toast that offers Activity opens that view and goes; others have no such button', () => {
  render(<ToastStack />);
  act(() => useAppStore.getState().toast('Moved 1 file.', 'info', [4]));
  expect(screen.queryByTestId('toast-activity')).toBeNull();
  act(() => useAppStore.getState().toast('Moved 2 of 4 files to Math. 2 files stayed where they were. b.docx: No.', 'error', [5, 6], undefined, undefined, true));
  const [, stayed] = screen.getAllByTestId('toast');
  fireEvent.click(within(stayed).getByRole('button', { name: 'Activity' }));
  expect(useAppStore.getState().view).toBe('activity');
  expect(screen.getAllByTestId('toast').map((toast) => toast.textContent)).toEqual([expect.stringContaining('Moved 1 file.')]);
});

it('tells assistive technology how to undo with the toast itself, only when it offers Undo', () => {
  render(<ToastStack />);
  act(() => useAppStore.getState().toast('Filed.'));
  act(() => useAppStore.getState().toast('Moved 2 files.', 'info', [4, 5]));
  const [filed, moved] = screen.getAllByTestId('toast');
  expect(filed).not.toHaveTextContent(undoHintText);
  expect(moved).toHaveTextContent(`Moved 2 files. ${undoHintText}`);
});

it('stands the newest toast in front; the older ones wait behind it, out of reach, until it goes', () => {
  render(<ToastStack />);
  for (const text of ['Filed.', 'Pinned.', 'Moved.']) act(() => useAppStore.getState().toast(text));
  const places = () =>
    screen.getAllByTestId('toast').map((toast) => [toast.querySelector('.toast-text')?.textContent, toast.dataset.behind, toast.hasAttribute('inert')]);
  expect(places()).toEqual([
    ['Filed.', '2', true],
    ['Pinned.', '1', true],
    ['Moved.', '0', false],
  ]);
  fireEvent.click(within(screen.getAllByTestId('toast')[2]).getByRole('button', { name: 'Dismiss' }));
  expect(places()).toEqual([
    ['Filed.', '1', true],
    ['Pinned.', '0', false],
  ]);
});

it('a toast sent behind a newer one gives the focus to it, and its own time runs on', () => {
  render(<ToastStack />);
  act(() => useAppStore.getState().toast('Moved 2 files.', 'info', [4, 5]));
  const moved = screen.getByTestId('toast');
  act(() => vi.advanceTimersByTime(4000));
  fireEvent.mouseEnter(moved);
  act(() => within(moved).getByTestId('toast-undo').focus());
  act(() => useAppStore.getState().toast('Filed.'));
  const filed = screen.getAllByTestId('toast')[1];
  expect(within(filed).getByRole('button', { name: 'Dismiss' })).toHaveFocus();
  // Neither the pointer nor the focus holds it any more: its last 6 of 10 seconds run out.
  act(() => vi.advanceTimersByTime(5999));
  expect(moved).toBeInTheDocument();
  act(() => vi.advanceTimersByTime(1));
  expect(moved).not.toBeInTheDocument();
  expect(filed).toBeInTheDocument();
});

describe('F6', () => {
  function setUp() {
    render(
      <>
        <button type="button">Where the user was</button>
        <ToastStack />
      </>,
    );
    const start = screen.getByRole('button', { name: 'Where the user was' });
    start.focus();
    return start;
  }
  const f6 = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'F6' });

  it('takes the focus to the newest toast, Undo first, and back again', () => {
    const start = setUp();
    act(() => useAppStore.getState().toast('Filed.'));
    act(() => useAppStore.getState().toast('Moved 2 files.', 'info', [4, 5]));
    f6();
    expect(screen.getByTestId('toast-undo')).toHaveFocus();
    f6();
    expect(start).toHaveFocus();
  });

  it('goes to Dismiss where there is no Undo; Escape goes back', () => {
    const start = setUp();
    act(() => useAppStore.getState().toast('Filed.'));
    f6();
    expect(screen.getByRole('button', { name: 'Dismiss' })).toHaveFocus();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(start).toHaveFocus();
  });

  it('gives the focus back when the toast goes from under it, and does nothing without toasts', () => {
    const start = setUp();
    f6();
    expect(start).toHaveFocus();
    act(() => useAppStore.getState().toast('Filed.'));
    f6();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByTestId('toast')).toBeNull();
    expect(start).toHaveFocus();
  });
});
