// What a file row and the preview pane do with a file: open it, show it in its folder, copy it
// for a message, pin it. A failure becomes the app store's error toast.
import { useAppStore } from '../frame/appStore';
import { api } from '../frame/commands';
import { focusIfNothingFocused } from '../frame/focus';
import { enclosingRow, holdingPlace } from '../frame/heldPlace';
import { useFindStore } from './store';

export const copiedText = 'Copied. Paste it into your message.';

async function run(action: () => Promise<unknown>): Promise<boolean> {
  try {
    await action();
    return true;
  } catch (failure) {
    useAppStore.getState().fail(failure);
    return false;
  }
}

export async function openFile(path: string): Promise<void> {
  await run(() => api.open(path));
}

export async function revealFile(path: string): Promise<void> {
  await run(() => api.reveal(path));
}

export async function copyFile(path: string): Promise<void> {
  if (await run(() => api.copyFiles([path]))) useAppStore.getState().toast(copiedText);
}

export function pinButtonSelector(path: string): string {
  return `[data-testid="main"] [data-testid="file-row"][data-path="${CSS.escape(path)}"] .row-pin`;
}

/**
 * Pins or unpins, waits for the lists to show it, then says so. The pin button she pressed keeps
 * its place on screen while the Pinned section comes or goes above it, and keeps the focus.
 */
export async function setPinned(path: string, pinned: boolean, pressed: HTMLElement | null = null): Promise<void> {
  const done = await holdingPlace(pressed && enclosingRow(pressed), async () => {
    if (!(await run(() => api.setPinned(path, pinned)))) return false;
    await useFindStore.getState().refresh();
    return true;
  });
  if (!done) return;
  void focusIfNothingFocused(pressed, pinButtonSelector(path));
  useAppStore.getState().toast(pinned ? 'Pinned to the top of Find.' : 'Unpinned.');
}
