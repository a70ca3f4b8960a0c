// Dates as the page shows them: local time of the computer, fixed English words.

export const monthNames = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

export const weekdayNames = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

const dayMs = 86_400_000;

/** Local midnight of the same calendar day. */
export function dayStart(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

/** Whole seconds since 1970-01-01 UTC, rounded down. */
export function unixSeconds(date: Date): number {
  return Math.floor(date.getTime() / 1000);
}

/** Local midnight of a "YYYY-MM-DD" day text (trimmed), or null. Out-of-range parts roll over. */
export function parseDay(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!match) return null;
  return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
}

/** Calendar days from `then` back to `now`; rounding keeps a 23- or 25-hour day at one day. */
export function daysBack(then: Date, now: Date): number {
  return Math.round((dayStart(now).getTime() - dayStart(then).getTime()) / dayMs);
}

/** 12-hour clock: "12:05 AM", "1:30 PM". */
export function clockTime(date: Date): string {
  const hours = date.getHours();
  const minutes = String(date.getMinutes()).padStart(2, '0');
  return `${hours % 12 === 0 ? 12 : hours % 12}:${minutes} ${hours < 12 ? 'AM' : 'PM'}`;
}

/** "today 3:05 PM", "yesterday", a weekday, "5 October" or "5 October 2025". */
export function relativeDate(seconds: number, now: Date = new Date()): string {
  const then = new Date(seconds * 1000);
  const days = daysBack(then, now);
  if (days === 0) return `today ${clockTime(then)}`;
  if (days === 1) return 'yesterday';
  if (days >= 2 && days <= 6) return weekdayNames[then.getDay()];
  const dayMonth = `${then.getDate()} ${monthNames[then.getMonth()]}`;
  return then.getFullYear() === now.getFullYear() ? dayMonth : `${dayMonth} ${then.getFullYear()}`;
}
