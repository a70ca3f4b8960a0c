// What the toasts after a move or a trip to the Recycle Bin say, and which journal entries their
// Undo takes back. The Clean up view builds its toasts from these too.
import { api, sendLog } from '../frame/commands';
import { cleanOr, errorText } from '../frame/errors';
import { lastComponent } from '../frame/places';
import type { Op } from '../frame/types';

export const recycleFallbackReason =
  'Windows could not move it to the Recycle Bin. Open the Recycle Bin to check, or delete it in File Explorer if you are sure.';

/** The error toast's text when some files did not reach the Recycle Bin; null when all did. */
export function recycleFailureText(entries: readonly Op[]): string | null {
  const failed = entries.filter((entry) => entry.status === 'failed');
  if (failed.length === 0) return null;
  const done = entries.length - failed.length;
  const first = failed[0];
  const name = lastComponent(first.src) || 'That file';
  const lead = done > 0 ? `Moved ${done} of ${entries.length} to the Recycle Bin. ` : '';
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
    console.warn('Kelbo: could not read Activity for Undo', failure);
    sendLog('warn', errorText(failure));
    return [];
  }
}

/** The sentence to append when moved files lost their mark as downloaded from the internet. */
export function stampLostNote(entries: readonly Op[]): string {
  const lost = entries.filter((entry) => entry.stampLost).length;
  if (lost === 0) return '';
  if (entries.length === 1) return ' Windows will no longer mark it as from the internet.';
  if (lost === entries.length) return ' Windows will no longer mark them as from the internet.';
  return ` Windows will no longer mark ${lost} of them as from the internet.`;
}
