// What the Find view searches for: the words of the search box and the time span of a date chip,
// computed on local calendar days.
import { dayStart, parseDay, unixSeconds } from '../frame/dates';
import type { AppInfo, DateRange, FileHit, FindResult, Settings } from '../frame/types';

export type DateChipId = 'all' | 'today' | 'week' | 'month' | 'quarter' | 'year';

export interface Chip<Id extends string = string> {
  id: Id;
  label: string;
}

export const typeChips: Chip[] = [
  { id: 'word', label: 'Word' },
  { id: 'pdf', label: 'PDF' },
  { id: 'excel', label: 'Excel' },
  { id: 'powerpoint', label: 'PowerPoint' },
  { id: 'images', label: 'Images' },
];

export const sourceChips: Chip[] = ['Messenger', 'Gmail', 'Google Drive', 'DepEd', 'Other'].map((label) => ({
  id: label,
  label,
}));

/** Lower-cased runs of letters and digits; everything else only separates them. */
export function searchWords(text: string): string[] {
  return text
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((word) => word !== '');
}

export function hasSearchWords(text: string): boolean {
  return searchWords(text).length > 0;
}

/** The part of the settings that dates depend on, with defaults until `AppInfo` is loaded. */
export type DateSettings = Pick<Settings, 'schoolYear' | 'quarters'>;

export function findSettings(info: AppInfo | null): DateSettings {
  return info ? info.settings : { schoolYear: null, quarters: [] };
}

/** Unix seconds: `from` at or after, `to` before (exclusive); a missing bound is left out. */
export interface TimeSpan {
  from?: number;
  to?: number;
}

function addDays(day: Date, days: number): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + days);
}

/** The whole days of a range, its end day included; none unless both days read. */
export function dayRange(range: DateRange | null | undefined): Required<TimeSpan> | null {
  if (!range) return null;
  const start = parseDay(range.start);
  const end = parseDay(range.end);
  if (!start || !end) return null;
  return { from: unixSeconds(start), to: unixSeconds(addDays(end, 1)) };
}

/** The quarter that holds today, else the last one begun (the earlier of equal starts); none before any began. */
export function currentQuarter(settings: DateSettings, now: Date): DateRange | null {
  const today = dayStart(now).getTime();
  const readable = settings.quarters.flatMap((quarter) => {
    const start = parseDay(quarter.start);
    const end = parseDay(quarter.end);
    return start && end ? [{ quarter, start: start.getTime(), end: end.getTime() }] : [];
  });
  const holding = readable.find(({ start, end }) => start <= today && today <= end);
  if (holding) return holding.quarter;
  let latest: (typeof readable)[number] | null = null;
  for (const candidate of readable)
    if (candidate.start <= today && (latest === null || candidate.start > latest.start)) latest = candidate;
  return latest?.quarter ?? null;
}

export function dateChipRange(chip: DateChipId | string, settings: DateSettings, now: Date): TimeSpan {
  const today = dayStart(now);
  switch (chip) {
    case 'today':
      return { from: unixSeconds(today) };
    case 'week':
      // Monday starts the week; Sunday is its seventh day.
      return { from: unixSeconds(addDays(today, -((today.getDay() + 6) % 7))) };
    case 'month':
      return { from: unixSeconds(new Date(today.getFullYear(), today.getMonth(), 1)) };
    case 'quarter':
      return dayRange(currentQuarter(settings, now)) ?? {};
    case 'year':
      return dayRange(settings.schoolYear) ?? {};
    default:
      return {};
  }
}

/** The date chips on offer: the quarter only while there is a current one, the school year only when it reads. */
export function dateChips(settings: DateSettings, now: Date): Chip<DateChipId>[] {
  const chips: Chip<DateChipId>[] = [
    { id: 'all', label: 'Any time' },
    { id: 'today', label: 'Today' },
    { id: 'week', label: 'This week' },
    { id: 'month', label: 'This month' },
  ];
  const quarter = currentQuarter(settings, now);
  if (quarter) chips.push({ id: 'quarter', label: quarter.name === '' ? 'This quarter' : quarter.name });
  if (dayRange(settings.schoolYear)) chips.push({ id: 'year', label: 'School year' });
  return chips;
}

/**
 * The filters that narrow a search, by the labels of their chips: the date chip (when it is not
 * "Any time" and stands among the chips), then the types and sources in the order they were chosen.
 */
export function activeFilterNames(
  filters: { dateChip: DateChipId; kinds: readonly string[]; sources: readonly string[] },
  settings: DateSettings,
  now: Date,
): string[] {
  const labelOf = (chips: readonly Chip[], id: string) => chips.find((chip) => chip.id === id)?.label ?? id;
  const date = dateChips(settings, now).find((chip) => chip.id === filters.dateChip && chip.id !== 'all');
  return [
    ...(date ? [date.label] : []),
    ...filters.kinds.map((kind) => labelOf(typeChips, kind)),
    ...filters.sources.map((source) => labelOf(sourceChips, source)),
  ];
}

/** Every row a result lists: pins, recent downloads, and each group's members. */
export function allResultRows(result: FindResult): FileHit[] {
  return [
    ...result.pinned,
    ...result.recent,
    ...result.groups.flatMap((group) => [group.latest, ...group.others, ...group.sameName]),
  ];
}

/** Every path a result lists: pins, recent downloads, and each group's members. */
export function allResultPaths(result: FindResult): string[] {
  return allResultRows(result).map((file) => file.path);
}
