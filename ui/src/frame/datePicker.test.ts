import {
  addDays,
  addMonths,
  canChangeMonth,
  clampDay,
  dayForKey,
  dayInRange,
  longDayLabel,
  monthGrid,
  shortDayLabel,
} from './datePicker';

describe('month and day arithmetic', () => {
  it.each([
    ['2025-01-31', 1, '2025-02-28'],
    ['2024-01-31', 1, '2024-02-29'],
    ['2025-03-31', -1, '2025-02-28'],
    ['2025-12-15', 1, '2026-01-15'],
    ['2025-01-15', -1, '2024-12-15'],
  ])('%s moved by %i month is %s', (day, months, moved) => {
    expect(addMonths(day, months)).toBe(moved);
  });

  it('moves days across month and summer-time boundaries', () => {
    expect(addDays('2025-03-29', 2)).toBe('2025-03-31');
    expect(addDays('2025-03-01', -1)).toBe('2025-02-28');
  });

  it.each([
    ['ArrowLeft', '2025-06-15'],
    ['ArrowRight', '2025-06-17'],
    ['ArrowUp', '2025-06-09'],
    ['ArrowDown', '2025-06-23'],
    ['Home', '2025-06-15'],
    ['End', '2025-06-21'],
    ['PageUp', '2025-05-16'],
    ['PageDown', '2025-07-16'],
    ['a', null],
  ])('%s from Monday 2025-06-16 gives %s', (key, day) => {
    expect(dayForKey(key, '2025-06-16')).toBe(day);
  });
});

describe('monthGrid', () => {
  it('starts a month whose 1st is a Saturday with six empty cells and fills whole weeks', () => {
    const weeks = monthGrid(2025, 1); // February 2025
    expect(weeks[0]).toEqual([null, null, null, null, null, null, 1]);
    expect(weeks.flat().filter((cell) => cell !== null)).toHaveLength(28);
    expect(weeks.every((week) => week.length === 7)).toBe(true);
    expect(monthGrid(2025, 2)).toHaveLength(6); // March 2025: Saturday 1st, 31 days
  });
});

describe('labels and limits', () => {
  it('writes the day in short, compact and long form, and nothing for text that is not a day', () => {
    expect(shortDayLabel('2025-03-05')).toBe('Wed 5 Mar 2025');
    expect(shortDayLabel('2025-03-05', true)).toBe('5 Mar 2025');
    expect(longDayLabel('2025-03-05')).toBe('Wednesday 5 March 2025');
    expect(shortDayLabel('5/3/2025')).toBe('');
    expect(longDayLabel('tomorrow')).toBe('');
  });

  it('keeps days inside the limits and stops month changes past them', () => {
    expect(clampDay('2025-06-01', '2025-06-16')).toBe('2025-06-16');
    expect(clampDay('2025-07-01', undefined, '2025-06-30')).toBe('2025-06-30');
    expect(dayInRange('2025-06-16', '2025-06-16', '2025-06-16')).toBe(true);
    expect(dayInRange('2025-06-15', '2025-06-16')).toBe(false);
    expect(canChangeMonth('2025-06-16', -1, '2025-06-16')).toBe(false);
    expect(canChangeMonth('2025-07-01', -1, '2025-06-16')).toBe(true);
    expect(canChangeMonth('2025-06-16', 1, undefined, '2025-06-30')).toBe(false);
    expect(canChangeMonth('2025-06-16', 1, undefined, '2025-07-01')).toBe(true);
  });
});
