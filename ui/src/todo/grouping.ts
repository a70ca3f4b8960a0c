// The To do list's words and order: open tasks sorted and grouped by due day, and the short
// texts a task row shows. Every function takes the reference time, by default now.
import { dayStart, monthNames, parseDay, weekdayNames } from '../frame/dates';
import type { Repeat, Settings, Task } from '../frame/types';

export const taskGroupTitles = ['Overdue', 'Today', 'Tomorrow', 'This week', 'Later', 'No date'] as const;
export type TaskGroupTitle = (typeof taskGroupTitles)[number];

export interface TaskGroup {
  title: TaskGroupTitle;
  items: Task[];
}

const dayMs = 86_400_000;

/** Whole days from a to b; rounding keeps a 23- or 25-hour day at one day. */
export function dayDifference(a: Date, b: Date): number {
  return Math.round((b.getTime() - a.getTime()) / dayMs);
}

export function taskGroup(due: string | null, now: Date = new Date()): TaskGroupTitle {
  const date = due === null ? null : parseDay(due);
  if (date === null) return 'No date';
  const d = dayDifference(dayStart(now), date);
  if (d < 0) return 'Overdue';
  if (d === 0) return 'Today';
  if (d === 1) return 'Tomorrow';
  // The week runs to the coming Sunday.
  if (d <= (7 - now.getDay()) % 7) return 'This week';
  return 'Later';
}

export function compareTasks(a: Task, b: Task): number {
  if (a.due === b.due) return a.createdAt - b.createdAt || a.id - b.id;
  if (a.due === null) return 1;
  if (b.due === null) return -1;
  return a.due < b.due ? -1 : 1;
}

/** The open tasks in their groups, empty groups left out; done tasks are not grouped. */
export function groupTasks(tasks: readonly Task[], now: Date = new Date()): TaskGroup[] {
  const open = tasks.filter((task) => task.doneAt === null).sort(compareTasks);
  return taskGroupTitles
    .map((title) => ({ title, items: open.filter((task) => taskGroup(task.due, now) === title) }))
    .filter((group) => group.items.length > 0);
}

/** "5 March", with the year when it is not the year of `now`. */
export function dayMonthText(date: Date, now: Date = new Date()): string {
  const text = `${date.getDate()} ${monthNames[date.getMonth()]}`;
  return date.getFullYear() === now.getFullYear() ? text : `${text} ${date.getFullYear()}`;
}

export function dueText(due: string | null, now: Date = new Date()): string | null {
  const date = due === null ? null : parseDay(due);
  if (date === null) return null;
  const d = dayDifference(dayStart(now), date);
  if (d === 0) return 'due today';
  if (d === 1) return 'due tomorrow';
  if (d === -1) return 'was due yesterday';
  if (d >= 2 && d <= 6) return `due ${weekdayNames[date.getDay()]}`;
  if (d >= -6 && d <= -2) return `was due ${weekdayNames[date.getDay()]}`;
  return `${d > 0 ? 'due' : 'was due'} ${dayMonthText(date, now)}`;
}

export function dueDayText(text: string, now: Date = new Date()): string {
  const date = parseDay(text);
  return date === null ? text : dayMonthText(date, now);
}

const repeatTexts: Record<Repeat, string | null> = {
  never: null,
  week: 'every week',
  month: 'every month',
  quarter: 'every quarter',
};

export function repeatText(repeat: Repeat): string | null {
  return repeatTexts[repeat] ?? null;
}

export function fileCountText(count: number): string | null {
  if (count === 0) return null;
  return count === 1 ? '1 file' : `${count} files`;
}

/** The row's meta line: due phrase (open tasks only), repeat and file count, joined by " · ". */
export function taskMeta(task: Task, now: Date = new Date()): string {
  const parts = [task.doneAt === null ? dueText(task.due, now) : null, repeatText(task.repeat), fileCountText(task.files.length)];
  return parts.filter((part): part is string => part !== null).join(' · ');
}

/** Whether a quarterly repeat can be offered: one quarter with readable days in order. */
export function hasUsableQuarters(settings: Settings): boolean {
  return settings.quarters.some((quarter) => {
    const start = parseDay(quarter.start);
    const end = parseDay(quarter.end);
    return start !== null && end !== null && start.getTime() <= end.getTime();
  });
}
