// Lists show a first page and grow by a step; dated lists are shown under day titles.
import { useCallback, useState } from 'react';
import { daysBack } from './dates';

export const pageSizes = {
  recent: 10,
  results: 20,
  cleanup: 10,
  activity: 10,
  todo: 20,
  /** Bounds of a first page sized by its content. */
  firstPageMin: 10,
  firstPageMax: 30,
} as const;

export type DayGroupTitle = 'Today' | 'Yesterday' | 'Earlier this week' | 'Earlier';

export interface TitledGroup<T> {
  title: string;
  items: T[];
}

export function dayGroupTitle(seconds: number, now: Date = new Date()): DayGroupTitle {
  const days = daysBack(new Date(seconds * 1000), now);
  if (days <= 0) return 'Today';
  if (days === 1) return 'Yesterday';
  if (days <= 6) return 'Earlier this week';
  return 'Earlier';
}

/** Runs of neighbouring items with the same day title, in the given order. */
export function groupByDay<T>(items: readonly T[], timeOf: (item: T) => number, now: Date = new Date()): TitledGroup<T>[] {
  const groups: TitledGroup<T>[] = [];
  for (const item of items) {
    const title = dayGroupTitle(timeOf(item), now);
    const last = groups[groups.length - 1];
    if (last && last.title === title) last.items.push(item);
    else groups.push({ title, items: [item] });
  }
  return groups;
}

/** The groups cut to their first `count` items in all. */
export function takeFromGroups<T>(groups: readonly TitledGroup<T>[], count: number): TitledGroup<T>[] {
  const taken: TitledGroup<T>[] = [];
  let budget = count;
  for (const group of groups) {
    if (budget <= 0) break;
    const items = group.items.slice(0, budget);
    taken.push({ title: group.title, items });
    budget -= items.length;
  }
  return taken;
}

export function showMoreLabel(shown: number, total: number, step: number): string | null {
  const rest = total - shown;
  return rest <= 0 ? null : `Show ${Math.min(step, rest)} more`;
}

/** How many items a list shows; a new `key` starts again at the first page in the same render. */
export function usePaging(firstPage: number, step: number, key = ''): { shown: number; more: () => void } {
  const [state, setState] = useState({ key, shown: firstPage });
  let current = state;
  if (state.key !== key) {
    current = { key, shown: firstPage };
    setState(current);
  }
  const more = useCallback(() => setState((previous) => ({ key: previous.key, shown: previous.shown + step })), [step]);
  return { shown: current.shown, more };
}
