import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { DatePicker } from './DatePicker';
import type { DatePickerProps } from './DatePicker';

function Owner(props: Partial<DatePickerProps> & { start?: string | null; picked?: (day: string | null) => void }) {
  const { start = null, picked, ...rest } = props;
  const [value, setValue] = useState<string | null>(start);
  return (
    <DatePicker
      label="Due date"
      testId="due"
      {...rest}
      value={value}
      onChange={(day) => {
        picked?.(day);
        setValue(day);
      }}
    />
  );
}

const frames = () => act(() => vi.advanceTimersByTimeAsync(50));

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  vi.setSystemTime(new Date(2025, 5, 10, 9)); // Tuesday 10 June 2025
});

afterEach(() => vi.useRealTimers());

describe('DatePicker', () => {
  it('shows the placeholder for text that is not a day and picks a day with a click', async () => {
    const picked = vi.fn();
    render(<Owner start="5/3/2025" placeholder="No due date" picked={picked} />);
    const field = screen.getByTestId('due');
    expect(field).toHaveTextContent('No due date');
    // Named by what it shows, so that what is read out matches the screen.
    expect(field).toHaveAccessibleName('Due date: No due date');
    fireEvent.click(field);
    await frames();
    expect(screen.getByTestId('date-title')).toHaveTextContent('June 2025');
    expect(document.activeElement).toHaveAttribute('data-day', '2025-06-10');
    expect(screen.queryByTestId('date-clear')).toBeNull();
    fireEvent.click(document.querySelector('[data-day="2025-06-12"]')!);
    expect(picked).toHaveBeenCalledWith('2025-06-12');
    expect(screen.queryByTestId('date-pop')).toBeNull();
    expect(field).toHaveFocus();
    expect(field).toHaveTextContent('Thu 12 Jun 2025');
    expect(field).toHaveAccessibleName('Due date: Thu 12 Jun 2025');
  });

  it('starts at the earliest day and keeps the keyboard and months inside the limits', async () => {
    render(<Owner min="2025-06-16" />);
    fireEvent.click(screen.getByTestId('due'));
    await frames();
    expect(document.activeElement).toHaveAttribute('data-day', '2025-06-16');
    expect(screen.getByTestId('date-prev')).toBeDisabled();
    expect(screen.getByTestId('date-today')).toBeDisabled();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowLeft' });
    await frames();
    expect(document.activeElement).toHaveAttribute('data-day', '2025-06-16');
    fireEvent.keyDown(document.activeElement!, { key: 'PageDown' });
    await frames();
    expect(document.activeElement).toHaveAttribute('data-day', '2025-07-16');
    expect(screen.getByTestId('date-title')).toHaveTextContent('July 2025');
    expect(screen.getByTestId('date-prev')).toBeEnabled();
  });

  it('closes on Escape with the focus back on the field, and offers No date only when clearable', async () => {
    const picked = vi.fn();
    const { unmount } = render(<Owner start="2025-06-20" picked={picked} />);
    fireEvent.click(screen.getByTestId('due'));
    await frames();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByTestId('date-pop')).toBeNull();
    expect(screen.getByTestId('due')).toHaveFocus();
    fireEvent.click(screen.getByTestId('due'));
    fireEvent.click(screen.getByTestId('date-clear'));
    expect(picked).toHaveBeenCalledWith(null);
    unmount();

    render(<Owner start="2025-06-20" clearable={false} />);
    fireEvent.click(screen.getByTestId('due'));
    expect(screen.queryByTestId('date-clear')).toBeNull();
  });

  it('closes without a pick on a press outside', async () => {
    const picked = vi.fn();
    render(
      <>
        <button type="button">elsewhere</button>
        <Owner picked={picked} />
      </>,
    );
    fireEvent.click(screen.getByTestId('due'));
    await frames();
    fireEvent.pointerDown(screen.getByText('elsewhere'));
    expect(screen.queryByTestId('date-pop')).toBeNull();
    expect(picked).not.toHaveBeenCalled();
  });
});
