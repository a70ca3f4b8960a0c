import { act, fireEvent, render, screen } from '@testing-library/react';
import { useAppStore } from './appStore';
import { ToastStack } from './ToastStack';
import { resetStores } from '../test-support/stores';

beforeEach(() => {
  resetStores();
  vi.useFakeTimers();
});

afterEach(() => vi.useRealTimers());

it('draws nothing without toasts, and an alert for an error', () => {
  const { container } = render(<ToastStack />);
  expect(container).toBeEmptyDOMElement();
  act(() => useAppStore.getState().toast('Could not move it.', 'error'));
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
