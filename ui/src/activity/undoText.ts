// What an Undo reports: the result sentence and the names of the files that could not go back.
import { cleanOr } from '../frame/errors';
import { readJournal } from './journal';

export const undoFallbackReason =
  'It could not be moved back. It may be open in another program; close it there, then undo again from Activity.';

export interface UndoFailure {
  name: string;
  reason: string;
}

export function undoResultText(undone: number, failures: readonly UndoFailure[]): string {
  if (failures.length === 0) return undone > 1 ? 'Everything is back where it was.' : 'Put back where it was.';
  const total = undone + failures.length;
  let lead = '';
  if (undone > 0) lead = `Put back ${undone} of ${total}. `;
  else if (total > 1) lead = `None of the ${total} could be put back. `;
  const first = failures[0];
  return `${lead}${first.name}: ${cleanOr(first.reason, undoFallbackReason)}`;
}

function lastPart(path: string | null): string {
  if (!path) return '';
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}

/** Names the failed single undos by the files of their journal entries. */
export async function undoFailureNames(failed: readonly { id: number; reason: string }[]): Promise<UndoFailure[]> {
  const entries = await readJournal('for the names');
  return failed.map(({ id, reason }) => {
    const entry = entries.find((op) => op.id === id);
    const name = entry ? lastPart(entry.dst) || lastPart(entry.src) : '';
    return { name: name || 'That file', reason };
  });
}
