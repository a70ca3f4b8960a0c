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

/** How a toast speaks of the files an action left behind. */
export interface StayedWords {
  /** The count, said when more than one stayed: "2 files stayed where they were. " */
  count: (stayed: number) => string;
  /** The reason said for a file whose own is no clean sentence. */
  fallback: string;
}

export const moveStayedWords: StayedWords = {
  count: (stayed) => `${stayed} files stayed where they were. `,
  fallback: moveFallbackReason,
};

export const recycleStayedWords: StayedWords = {
  // Not "stayed": the Trash may have let a file go for good.
  count: (stayed) => `${stayed} files did not go to the Trash. `,
  fallback: recycleFallbackReason,
};

/** "a.docx", "a.docx and b.docx", "a.docx, b.docx and c.docx". */
function listOfNames(names: readonly string[]): string {
  if (names.length === 1) return names[0];
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

/**
 * Every file that stayed, by name, with its reason: the files that share a reason are named
 * together before it ("a.docx and b.docx: That file is no longer there. ..."), the reasons in the
 * order of their first file.
 */
export function namedFailuresText(failed: readonly ItemFailure[], fallback: string): string {
  const byReason = new Map<string, string[]>();
  for (const failure of failed) {
    const reason = cleanOr(failure.message, fallback);
    byReason.set(reason, [...(byReason.get(reason) ?? []), failure.name || 'That file']);
  }
  return [...byReason].map(([reason, names]) => `${listOfNames(names)}: ${reason}`).join(' ');
}

/** How many stayed (when more than one), then every one of them by name with its reason. */
export function stayedText(failed: readonly ItemFailure[], words: StayedWords): string {
  const count = failed.length > 1 ? words.count(failed.length) : '';
  return count + namedFailuresText(failed, words.fallback);
}

/** The entries of a trip to the Trash whose file went, which its Undo brings back. */
export function recycledEntries(result: RecycleResult): Op[] {
  return result.entries.filter((entry) => entry.status === 'done');
}

/**
 * The error toast's text when some files did not reach the Trash; null when all did. The files
 * refused before they were tried (gone meanwhile, outside the folders) count and are named too.
 */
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
  const lead = done > 0 ? `Moved ${done} of ${total} to the Trash. ` : '';
  return lead + stayedText(failed, recycleStayedWords);
}

/** Whether Activity lists a file that did not reach the Trash: one that was tried, so journalled. */
export function recycleStayedListed(result: RecycleResult): boolean {
  return result.entries.some((entry) => entry.status === 'failed');
}

/** The error toast's text when some files stayed where they were; null when all moved to `place`. */
export function moveFailureText(result: MoveEachResult, place: string): string | null {
  if (result.failed.length === 0) return null;
  const moved = result.moved.length;
  const lead = moved > 0 ? `Moved ${moved} of ${moved + result.failed.length} files to ${place}. ` : '';
  return lead + stayedText(result.failed, moveStayedWords);
}

function movedTo(journal: readonly Op[], paths: readonly string[]): Op[] {
  const wanted = new Set(paths);
  return journal.filter(
    (entry) => entry.kind === 'move' && entry.status === 'done' && entry.dst !== null && wanted.has(entry.dst),
  );
}

/** The journal entries that moved files to `paths`, newest first; none when Activity cannot be read. */
export async function movedOpsForUndo(paths: readonly string[]): Promise<Op[]> {
  return movedTo(await readJournal('for Undo'), paths);
}

export interface MoveJournal {
  /** The entries that moved the files, for Undo, as `movedOpsForUndo` finds them. */
  moved: Op[];
  /**
   * Whether Activity lists a file that stayed. Only a move that was tried is journalled: a file
   * refused before it (one already gone, say) is not listed, so the toast sends no one there for it.
   */
  stayedListed: boolean;
}

/** What the journal holds of a move of several files, read once. */
export async function readMoveJournal(result: MoveEachResult): Promise<MoveJournal> {
  const journal = await readJournal('for Undo');
  return {
    moved: movedTo(journal, result.moved),
    stayedListed:
      result.batch !== null && journal.some((entry) => entry.batch === result.batch && entry.status === 'failed'),
  };
}

/** The sentence to append when moved files lost their mark as downloaded from the internet. */
export function stampLostNote(entries: readonly Op[]): string {
  const lost = entries.filter((entry) => entry.stampLost).length;
  if (lost === 0) return '';
  if (entries.length === 1) return ' Your computer will no longer mark it as from the internet.';
  if (lost === entries.length) return ' Your computer will no longer mark them as from the internet.';
  return ` Your computer will no longer mark ${lost} of them as from the internet.`;
}
