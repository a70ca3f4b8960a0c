// What the toasts after a move or a trip to the Trash say, and which journal entries their
// Undo takes back. The Clean up view builds its toasts from these too.
import { api, sendLog } from '../frame/commands';
import { cleanOr, errorText, failureText } from '../frame/errors';
import { lastComponent } from '../frame/places';
import type { Op } from '../frame/types';

export const recycleFallbackReason =
  'Your computer could not move it to the Trash. Open the Trash to check, or delete it in your file manager if you are sure.';

/** The error toast's text when some files did not reach the Trash; null when all did. */
export function recycleFailureText(entries: readonly Op[]): string | null {
  const failed = entries.filter((entry) => entry.status === 'failed');
  if (failed.length === 0) return null;
  const done = entries.length - failed.length;
  const first = failed[0];
  const name = lastComponent(first.src) || 'That file';
  const lead = done > 0 ? `Moved ${done} of ${entries.length} to the Trash. ` : '';
  return `${lead}${name}: ${cleanOr(first.message, recycleFallbackReason)}`;
}

/** The journal entries that moved files to `paths`, newest first; none when Activity cannot be read. */
export async function movedOpsForUndo(paths: readonly string[]): Promise<Op[]> {
  const wanted = new Set(paths);
  try {
    const entries = await api.activity();
    return entries.filter(
      (entry) => entry.kind === 'move' && entry.status === 'done' && entry.dst !== null && wanted.has(entry.dst),
    );
  } catch (failure) {
    console.warn('Kelbo: could not read Activity for Undo', failureText(failure));
    sendLog('warn', errorText(failure));
    return [];
  }
}

/** The sentence to append when moved files lost their mark as downloaded from the internet. */
export function stampLostNote(entries: readonly Op[]): string {
  const lost = entries.filter((entry) => entry.stampLost).length;
  if (lost === 0) return '';
  if (entries.length === 1) return ' Your computer will no longer mark it as from the internet.';
  if (lost === entries.length) return ' Your computer will no longer mark them as from the internet.';
  return ` Your computer will no longer mark ${lost} of them as from the internet.`;
}
