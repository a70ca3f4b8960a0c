// The Undo button of a toast: takes back a task change, or a batch and single journal entries.
import { undoFailureNames, undoResultText } from '../activity/undoText';
import type { UndoFailure } from '../activity/undoText';
import { useFindStore } from '../find/store';
import { useTaskStore } from '../todo/store';
import { useAppStore } from './appStore';
import type { Toast } from './appStore';
import { api, sendLog } from './commands';
import { errorText, failureText } from './errors';
import { focusIfNothingFocused } from './focus';

const undoneListeners = new Set<() => void>();

/** Views that keep lists of their own (Clean up) hear when an Undo has put files back; answers the unsubscribe. */
export function onUndone(listener: () => void): () => void {
  undoneListeners.add(listener);
  return () => undoneListeners.delete(listener);
}

/** Said when Ctrl+Z finds no change to take back. */
export const nothingToUndoText = 'Nothing to undo.';

export async function undoToast(toast: Toast): Promise<void> {
  const store = useAppStore.getState();
  store.dismissToast(toast.id);
  store.forgetUndoable(toast.id);

  if (toast.undoTask) {
    const { action, id } = toast.undoTask;
    const tasks = useTaskStore.getState();
    const done = action === 'reopen' ? await tasks.reopen(id) : await tasks.restore(id);
    if (done) store.toast('Back on your list.');
    void focusIfNothingFocused('[data-testid="todo-input"]');
    return;
  }

  let undone = 0;
  const failures: UndoFailure[] = [];
  if (toast.undoBatch) {
    try {
      const result = await api.undoBatch(toast.undoBatch);
      undone += result.undone;
      failures.push(...result.failed.map((item) => ({ name: item.name, reason: item.message })));
    } catch (failure) {
      store.fail(failure);
      return;
    }
  }

  // The last change first: each one may depend on the ones made before it.
  const failedIds: { id: number; reason: string }[] = [];
  for (const id of [...(toast.undoIds ?? [])].reverse()) {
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

  await useFindStore.getState().refresh();
  for (const listener of [...undoneListeners]) listener();
  store.toast(undoResultText(undone, failures), failures.length === 0 ? 'info' : 'error');
  void focusIfNothingFocused();
}

/**
 * Ctrl+Z: takes back the latest change that offered Undo, as its toast's button does, even once
 * the toast has gone; its outcome is told by a toast like every other.
 */
export async function undoLatest(): Promise<void> {
  const store = useAppStore.getState();
  if (store.undoable === null) {
    store.toast(nothingToUndoText);
    return;
  }
  await undoToast(store.undoable);
}
