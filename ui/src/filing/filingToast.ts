// The toast after Move to Kelbo filed what she dropped or sent: where it went, with Undo, as after
// a move from Find. The event names the first filed file; the journal tells what takes it back.
import { readJournal } from '../activity/journal';
import { useAppStore } from '../frame/appStore';
import { trailText } from '../frame/places';
import type { Op, SortedNotice } from '../frame/types';
import type { Change } from '../frame/undo';

export function filingToastText(notice: SortedNotice): string {
  const folder = trailText(notice.folder);
  return notice.count > 1 ? `Filed ${notice.count} files in ${folder}.` : `Filed ${notice.name} in ${folder}.`;
}

/**
 * What Undo takes back for the notice: the batch of the filing that put its first file in place,
 * or that one change. Nothing when the journal holds no such change: a file that was already in
 * its folder was not moved, and the journal may not be readable.
 */
export function filingUndo(notice: SortedNotice, journal: readonly Op[]): Change {
  const filed = journal.find((op) => op.kind === 'autoSort' && op.status === 'done' && op.dst === notice.path);
  if (filed === undefined) return {};
  return filed.batch !== null ? { undoBatch: filed.batch } : { undoIds: [filed.id] };
}

export async function showFilingToast(notice: SortedNotice): Promise<void> {
  const change = filingUndo(notice, await readJournal('for the Undo of a filing'));
  useAppStore.getState().toast(filingToastText(notice), 'info', change.undoIds, change.undoBatch);
}
