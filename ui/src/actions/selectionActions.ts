// What the action bar does with the selected files: move, pin, send to the Trash, rename.
// Each ends with the lists refreshed, a toast, and the focus on the file or its neighbours; while
// the lists refresh the focus already waits there, never on the page body.
import { useFindStore } from '../find/store';
import { useAppStore } from '../frame/appStore';
import { api } from '../frame/commands';
import { errorText } from '../frame/errors';
import { focusFirst, focusNow, focusPlace, neighbourRowSelectors, rowSelector } from '../frame/focus';
import { holdingPlace, shownRow } from '../frame/heldPlace';
import { lastComponent, whereText } from '../frame/places';
import type { MoveEachResult, RecycleResult } from '../frame/types';
import {
  moveFailureText,
  readMoveJournal,
  recycledEntries,
  recycleFailureText,
  recycleStayedListed,
  stampLostNote,
} from './changeToasts';

const app = () => useAppStore.getState();
const find = () => useFindStore.getState();

function rowOf(path: string | undefined): string {
  return path === undefined ? '' : rowSelector(path);
}

/** The failure toast, then the lists as they really are, then the first file or its neighbours. */
async function failed(failure: unknown, paths: readonly string[], fallbacks: string[]): Promise<void> {
  app().fail(failure);
  await find().refresh();
  void focusFirst(rowOf(paths[0]), ...fallbacks);
}

/** "School Files > Grade 7": where moved files now are, in the words of the file rows. */
export function placeText(folder: string, roots: readonly string[]): string {
  return whereText(folder, roots).replace(/^in /, '');
}

/**
 * Moves the selected files. A file that stays does not keep the others: the toast tells what
 * moved, with Undo, how many stayed and each of them with its reason, and offers Activity when it
 * lists them. When none moved, the selection stays, as after a failed call.
 */
export async function moveSelected(destination: string): Promise<void> {
  const paths = [...find().selected];
  const fallbacks = neighbourRowSelectors(paths);
  let result: MoveEachResult;
  try {
    result = await api.moveFiles(paths, destination);
  } catch (failure) {
    await failed(failure, paths, fallbacks);
    return;
  }
  const place = placeText(destination, app().info?.roots ?? []);
  const failureText = moveFailureText(result, place);
  const moved = result.moved;
  if (moved.length === 0) {
    app().toast(failureText ?? '', 'error');
    await find().refresh();
    void focusFirst(rowOf(paths[0]), ...fallbacks);
    return;
  }
  focusNow(rowOf(paths[0]), ...fallbacks);
  find().clearSelection();
  await find().refresh();
  focusNow(rowOf(moved[0]), ...fallbacks);
  const journal = await readMoveJournal(result);
  const entries = journal.moved;
  const lead = moved.length === 1 ? `Moved to ${place}.` : `Moved ${moved.length} files to ${place}.`;
  app().toast(
    failureText ?? lead + stampLostNote(entries),
    failureText === null ? 'info' : 'error',
    entries.map((entry) => entry.id),
    undefined,
    undefined,
    failureText !== null && journal.stayedListed,
  );
  void focusFirst(rowOf(moved[0]), ...fallbacks);
}

/** Pins the selected files; the first one's row keeps its place on screen and then the focus. */
export async function pinSelected(): Promise<void> {
  const paths = [...find().selected];
  const row = shownRow(paths[0]);
  const pinned = await holdingPlace(row, async () => {
    for (const path of paths) {
      try {
        await api.setPinned(path, true);
      } catch (failure) {
        await failed(failure, paths, neighbourRowSelectors(paths));
        return false;
      }
    }
    find().clearSelection();
    await find().refresh();
    return true;
  });
  if (!pinned) return;
  app().toast('Pinned to the top of Find.');
  void focusPlace([row?.querySelector<HTMLElement>('.row-body'), rowOf(paths[0])]);
}

export async function recycleSelected(): Promise<void> {
  const paths = [...find().selected];
  const fallbacks = neighbourRowSelectors(paths);
  let result: RecycleResult;
  try {
    result = await api.recycleFiles(paths);
  } catch (failure) {
    await failed(failure, paths, fallbacks);
    return;
  }
  const entries = result.entries;
  focusNow(...fallbacks);
  find().clearSelection();
  await find().refresh();
  const stayed = entries.filter((entry) => entry.status === 'failed').map((entry) => rowSelector(entry.src));
  focusNow(...fallbacks, ...stayed);
  const failureText = recycleFailureText(result);
  if (failureText !== null) {
    app().toast(
      failureText,
      'error',
      recycledEntries(result).map((entry) => entry.id),
      undefined,
      undefined,
      recycleStayedListed(result),
    );
  } else {
    const text = entries.length === 1 ? 'Moved to the Trash.' : `${entries.length} files moved to the Trash.`;
    app().toast(
      text,
      'info',
      entries.map((entry) => entry.id),
    );
  }
  void focusFirst(...fallbacks, ...stayed);
}

export function clearSelected(): void {
  const first = find().selected[0];
  find().clearSelection();
  void focusFirst(rowOf(first));
}

export type RenameOutcome = { kind: 'renamed' } | { kind: 'taken' } | { kind: 'failed'; text: string };

/** Renames one file; a taken name without `pickFree` is told apart so the row can offer a free one. */
export async function renameOne(
  path: string,
  newStem: string,
  pickFree: boolean,
  onRenamed: () => void,
): Promise<RenameOutcome> {
  let renamed: string;
  try {
    renamed = await api.renameFile(path, newStem, pickFree);
  } catch (failure) {
    const code = (failure as { code?: unknown } | null)?.code;
    if (code === 'alreadyExists' && !pickFree) return { kind: 'taken' };
    return { kind: 'failed', text: errorText(failure) };
  }
  onRenamed();
  await find().refresh();
  focusNow(rowSelector(renamed));
  app().toast(`Renamed to ${lastComponent(renamed)}`);
  void focusFirst(rowSelector(renamed));
  return { kind: 'renamed' };
}
