// What the Activity view's Undo buttons do.
// Each undo says how it went, reloads the list and the Find view, and keeps the focus in place.
import { useFindStore } from '../find/store';
import { useAppStore } from '../frame/appStore';
import { api } from '../frame/commands';
import { focusFirst } from '../frame/focus';
import { useActivityStore } from './store';
import { undoResultText } from './undoText';

export function batchSelector(batch: string): string {
  return `[data-testid="activity-batch"][data-batch="${CSS.escape(batch)}"]`;
}

export function entrySelector(id: number): string {
  return `[data-op="${id}"]`;
}

async function reloadAfterUndo(): Promise<void> {
  await useActivityStore.getState().load();
  await useFindStore.getState().refresh();
}

export async function undoAll(batch: string): Promise<void> {
  const app = useAppStore.getState();
  try {
    const result = await api.undoBatch(batch);
    const failures = result.failed.map((item) => ({ name: item.name, reason: item.message }));
    app.toast(undoResultText(result.undone, failures), failures.length === 0 ? 'info' : 'error');
    await reloadAfterUndo();
  } catch (failure) {
    app.fail(failure);
  }
  const block = batchSelector(batch);
  await focusFirst(`${block} [data-testid="undo-batch"]`, `${block} .activity-head`);
}

export async function undoOne(id: number): Promise<void> {
  const app = useAppStore.getState();
  try {
    await api.undo(id);
    app.toast(undoResultText(1, []));
    await reloadAfterUndo();
  } catch (failure) {
    app.fail(failure);
  }
  const entry = entrySelector(id);
  await focusFirst(`${entry} [data-testid="undo"]`, entry);
}
