// What the toasts after a move or a trip to the Trash say, and which journal entries their
// Undo takes back. The Clean up view builds its toasts from these too.
import { readJournal } from '../activity/journal';
import { cleanOr } from '../frame/errors';
import { lastComponent } from '../frame/places';
import type { ItemFailure, MoveEachResult, Op, RecycleResult } from '../frame/types';

export const recycleFallbackReason =
  'Your computer could not move it to the Trash. Open the Trash to check, or delete it in your file manager if you are sure.';

/** Said of a file that stayed where it was when its reason is not a clean sentence. */
export const moveFallbackReason = 'It is still where it was. Try again from Find.';

/** The entries of a trip to the Trash whose file went, which its Undo brings back. */
export function recycledEntries(result: RecycleResult): Op[] {
  return result.entries.filter((entry) => entry.status === 'done');
}

/** The error toast's text when some files did not reach the Trash; null when all did. */
export function recycleFailureText(result: RecycleResult): string | null {
  const failed: ItemFailure[] = [
    ...result.entries
      .filter((entry) => entry.status === 'failed')
      .map((entry) => ({ name: lastComponent(entry.src), message: entry.message ?? '' })),
    ...result.failed,
  ];
  if (failed.length === 0) return null;
  const total = result.entries.length + result.failed.length;
  const done = total - failed.length;
  const first = failed[0];
  const lead = done > 0 ? `Moved ${done} of ${total} to the Trash. ` : '';
  return `${lead}${first.name || 'That file'}: ${cleanOr(first.message, recycleFallbackReason)}`;
}

/** The error toast's text when some files stayed where they were; null when all moved to `place`. */
export function moveFailureText(result: MoveEachResult, place: string): string | null {
  if (result.failed.length === 0) return null;
  const moved = result.moved.length;
  const lead = moved > 0 ? `Moved ${moved} of ${moved + result.failed.length} files to ${place}. ` : '';
  const first = result.failed[0];
  return `${lead}${first.name || 'That file'}: ${cleanOr(first.message, moveFallbackReason)}`;
}

/** The journal entries that moved files to `paths`, newest first; none when Activity cannot be read. */
export async function movedOpsForUndo(paths: readonly string[]): Promise<Op[]> {
  const wanted = new Set(paths);
  return (await readJournal('for Undo')).filter(
    (entry) => entry.kind === 'move' && entry.status === 'done' && entry.dst !== null && wanted.has(entry.dst),
  );
}

/** The sentence to append when moved files lost their mark as downloaded from the internet. */
export function stampLostNote(entries: readonly Op[]): string {
  const lost = entries.filter((entry) => entry.stampLost).length;
  if (lost === 0) return '';
  if (entries.length === 1) return ' Your computer will no longer mark it as from the internet.';
  if (lost === entries.length) return ' Your computer will no longer mark them as from the internet.';
  return ` Your computer will no longer mark ${lost} of them as from the internet.`;
}
