// Undo: the Undo button of a toast, and Ctrl+Z, which takes back the latest change that Activity
// can undo (renames and filings too, which offer no Undo in their toasts) or the latest task change.
import { readJournal } from '../activity/journal';
import { groupBatches } from '../activity/opText';
import { undoFailureNames, undoResultText } from '../activity/undoText';
import type { UndoFailure } from '../activity/undoText';
import { useFindStore } from '../find/store';
import { useTaskStore } from '../todo/store';
import { useAppStore } from './appStore';
import type { Toast, UndoTask } from './appStore';
import { api, sendLog } from './commands';
import { errorText, failureText } from './errors';
import { focusBeforeToasts, focusIfNothingFocused, focusPlace, neighbourRowSelectors, pathTargets } from './focus';
import type { Op } from './types';

/** What Undo takes back: a task change, or a batch and single journal entries. */
export interface Change {
  undoIds?: number[];
  undoBatch?: string;
  undoTask?: UndoTask;
}

const undoneListeners = new Set<() => unknown>();

/**
 * Views that keep lists of their own (Clean up) hear when an Undo has put files back, and may
 * answer a promise of their reload, which the Undo waits for before it places the focus; answers
 * the unsubscribe.
 */
export function onUndone(listener: () => unknown): () => void {
  undoneListeners.add(listener);
  return () => undoneListeners.delete(listener);
}

/** Said when Ctrl+Z finds no change to take back. */
export const nothingToUndoText = 'Nothing to undo.';

/** Where the files of these journal entries stand once they are taken back. */
function putBackPaths(entries: readonly Op[], change: Change): string[] {
  const ids = new Set(change.undoIds ?? []);
  return entries
    .filter((op) => ids.has(op.id) || (change.undoBatch !== undefined && op.batch === change.undoBatch))
    .filter((op) => ['move', 'rename', 'recycle', 'autoSort'].includes(op.kind))
    .map((op) => op.src);
}

/** Where the user was: the focused element, or, while the focus is in a toast, where it came from. */
function whereTheUserWas(): HTMLElement | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active.closest('[data-testid="toasts"]')) return focusBeforeToasts();
  return active instanceof HTMLElement && active !== document.body ? active : null;
}

async function takeBackFiles(change: Change): Promise<void> {
  const store = useAppStore.getState();
  // The focus stays with the user while the files go back, never on the page body; afterwards it
  // goes to the row of a file that came back, else stays, else to the row beside the one that left.
  const from = whereTheUserWas();
  from?.focus({ preventScroll: true });
  const fromRow = from?.closest('[data-testid="file-row"]')?.getAttribute('data-path');
  const besideFrom = fromRow ? neighbourRowSelectors([fromRow]) : [];

  let undone = 0;
  const failures: UndoFailure[] = [];
  if (change.undoBatch) {
    try {
      const result = await api.undoBatch(change.undoBatch);
      undone += result.undone;
      failures.push(...result.failed.map((item) => ({ name: item.name, reason: item.message })));
    } catch (failure) {
      store.fail(failure);
      return;
    }
  }

  // The last change first: each one may depend on the ones made before it.
  const failedIds: { id: number; reason: string }[] = [];
  for (const id of [...(change.undoIds ?? [])].reverse()) {
    try {
      await api.undo(id);
      undone += 1;
    } catch (failure) {
      console.warn('Kelbo: undo failed', failureText(failure));
      const reason = errorText(failure);
      sendLog('warn', reason);
      failedIds.push({ id, reason });
    }
  }
  if (failedIds.length > 0) failures.push(...(await undoFailureNames(failedIds)));
  const backAt = putBackPaths(await readJournal('for the files put back'), change);

  await useFindStore.getState().refresh();
  await Promise.all([...undoneListeners].map((listener) => listener()));
  store.toast(undoResultText(undone, failures), failures.length === 0 ? 'info' : 'error');
  await focusPlace([...backAt.flatMap(pathTargets), from, ...besideFrom]);
}

async function takeBack(change: Change): Promise<void> {
  if (!change.undoTask) {
    await takeBackFiles(change);
    return;
  }
  const { action, id } = change.undoTask;
  const tasks = useTaskStore.getState();
  const done = action === 'reopen' ? await tasks.reopen(id) : await tasks.restore(id);
  if (done) useAppStore.getState().toast('Back on your list.');
  void focusIfNothingFocused('[data-testid="todo-input"]');
}

export async function undoToast(toast: Toast): Promise<void> {
  const store = useAppStore.getState();
  // Out of the toast before it goes, so that the focus is not dropped with it.
  whereTheUserWas()?.focus({ preventScroll: true });
  store.dismissToast(toast.id);
  store.forgetUndoable(toast.id);
  await takeBack(toast);
}

/** The newest change that Activity offers to undo: a batch with a change still done, or a done change. */
export function latestUndoable(entries: readonly Op[]): { change: Change; ids: number[]; createdAt: number } | null {
  for (const entry of groupBatches(entries)) {
    if (entry.type === 'batch' && entry.ops.some((op) => op.status === 'done'))
      return { change: { undoBatch: entry.batch }, ids: entry.ops.map((op) => op.id), createdAt: entry.createdAt };
    if (entry.type === 'single' && entry.op.status === 'done')
      return { change: { undoIds: [entry.op.id] }, ids: [entry.op.id], createdAt: entry.createdAt };
  }
  return null;
}

/** A toast whose Undo covers any of these journal entries, or this batch. */
function offersUndoOf(toast: Toast, ids: readonly number[], batch: string | undefined): boolean {
  return (batch !== undefined && toast.undoBatch === batch) || (toast.undoIds ?? []).some((id) => ids.includes(id));
}

/**
 * Ctrl+Z: takes back the latest change that Activity can undo, as Activity's own Undo does, or the
 * latest task change when that came after it; its outcome is told by a toast like every other.
 * A toast still offering the same change goes, since its Undo would now fail.
 */
export async function undoLatest(): Promise<void> {
  const store = useAppStore.getState();
  const task = store.undoable?.toast.undoTask ? store.undoable : null;
  let entries: Op[];
  try {
    entries = await api.activity();
  } catch (failure) {
    // Without the journal, the latest change the page itself offered to undo.
    console.warn('Kelbo: could not read Activity for Ctrl+Z', failureText(failure));
    sendLog('warn', errorText(failure));
    if (store.undoable !== null) await undoToast(store.undoable.toast);
    else store.fail(failure);
    return;
  }
  const latest = latestUndoable(entries);
  if (task !== null && (latest === null || task.at >= latest.createdAt)) {
    await undoToast(task.toast);
    return;
  }
  if (latest === null) {
    store.toast(nothingToUndoText);
    return;
  }
  for (const toast of useAppStore.getState().toasts)
    if (offersUndoOf(toast, latest.ids, latest.change.undoBatch)) {
      store.dismissToast(toast.id);
      store.forgetUndoable(toast.id);
    }
  const undoable = useAppStore.getState().undoable;
  if (undoable !== null && offersUndoOf(undoable.toast, latest.ids, latest.change.undoBatch)) store.forgetUndoable(undoable.toast.id);
  await takeBack(latest.change);
}

