// The day arithmetic and words of the date picker. A day travels as "YYYY-MM-DD" text in local
// time; such texts compare in calendar order as plain strings.
import { monthNames, parseDay, weekdayNames } from './dates';

export const datePickerNames = {
  months: monthNames,
  shortMonths: monthNames.map((name) => name.slice(0, 3)),
  weekdays: weekdayNames,
  twoLetterWeekdays: weekdayNames.map((name) => name.slice(0, 2)),
  threeLetterWeekdays: weekdayNames.map((name) => name.slice(0, 3)),
};

/** Space between the field and its pop-up, and the room kept free at the window's edges. */
export const datePopGap = 6;
export const datePopMargin = 8;

const pad = (n: number) => String(n).padStart(2, '0');

export function dayText(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function todayText(now: Date = new Date()): string {
  return dayText(now);
}

export function dayOrToday(text: string | null | undefined, now: Date = new Date()): Date {
  return (text ? parseDay(text) : null) ?? new Date(now.getFullYear(), now.getMonth(), now.getDate());
}

export function addDays(text: string, days: number): string {
  const date = dayOrToday(text);
  return dayText(new Date(date.getFullYear(), date.getMonth(), date.getDate() + days));
}

/** The same day of the month `months` away, clamped to that month's length. */
export function addMonths(text: string, months: number): string {
  const date = dayOrToday(text);
  const first = new Date(date.getFullYear(), date.getMonth() + months, 1);
  const length = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate();
  return dayText(new Date(first.getFullYear(), first.getMonth(), Math.min(date.getDate(), length)));
}

/** Weeks of the month, Sunday first; null for the empty cells before the 1st and after the end. */
export function monthGrid(year: number, month: number): (number | null)[][] {
  const lead = new Date(year, month, 1).getDay();
  const length = new Date(year, month + 1, 0).getDate();
  const cells: (number | null)[] = [...Array<null>(lead).fill(null), ...Array.from({ length }, (_, i) => i + 1)];
  while (cells.length % 7 !== 0) cells.push(null);
  const weeks: (number | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}

/** "Wed 5 Mar 2025", or "5 Mar 2025" in compact form; empty for an unreadable day. */
export function shortDayLabel(text: string | null, compact = false): string {
  const date = text ? parseDay(text) : null;
  if (date === null) return '';
  const rest = `${date.getDate()} ${datePickerNames.shortMonths[date.getMonth()]} ${date.getFullYear()}`;
  return compact ? rest : `${datePickerNames.threeLetterWeekdays[date.getDay()]} ${rest}`;
}

/** "Wednesday 5 March 2025"; empty for an unreadable day. */
export function longDayLabel(text: string | null): string {
  const date = text ? parseDay(text) : null;
  if (date === null) return '';
  return `${weekdayNames[date.getDay()]} ${date.getDate()} ${monthNames[date.getMonth()]} ${date.getFullYear()}`;
}

export function monthTitle(date: Date): string {
  return `${monthNames[date.getMonth()]} ${date.getFullYear()}`;
}

export function dayInRange(text: string, min?: string, max?: string): boolean {
  return !(min !== undefined && text < min) && !(max !== undefined && text > max);
}

export function clampDay(text: string, min?: string, max?: string): string {
  if (min !== undefined && text < min) return min;
  if (max !== undefined && text > max) return max;
  return text;
}

/** Whether the month before (-1) or after (+1) the focus day's month holds a day that can be picked. */
export function canChangeMonth(focus: string, direction: -1 | 1, min?: string, max?: string): boolean {
  const date = dayOrToday(focus);
  if (direction < 0) {
    if (min === undefined) return true;
    return !(dayText(new Date(date.getFullYear(), date.getMonth(), 0)) < min);
  }
  if (max === undefined) return true;
  return !(dayText(new Date(date.getFullYear(), date.getMonth() + 1, 1)) > max);
}

/** The new focus day for a key on a day button, or null for a key that does not move it. */
export function dayForKey(key: string, focus: string): string | null {
  const weekday = dayOrToday(focus).getDay();
  switch (key) {
    case 'ArrowLeft':
      return addDays(focus, -1);
    case 'ArrowRight':
      return addDays(focus, 1);
    case 'ArrowUp':
      return addDays(focus, -7);
    case 'ArrowDown':
      return addDays(focus, 7);
    case 'Home':
      return addDays(focus, -weekday);
    case 'End':
      return addDays(focus, 6 - weekday);
    case 'PageUp':
      return addMonths(focus, -1);
    case 'PageDown':
      return addMonths(focus, 1);
    default:
      return null;
  }
}
