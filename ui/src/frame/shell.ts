// The desktop shell as the page sees it: the bridge object that the program injects before the
// page runs. Only the command layer, the title bar and the image preview (for the address of a
// local picture) use this module; views go through `api`.

/** What the shell injects as `window.__KELBO_SHELL__`. */
export interface ShellBridge {
  /** Resolves with the command's JSON reply; rejects with the error reply object, or with a plain
   *  text when the shell refuses the call ("Command X not found", "Command X not allowed by ACL"). */
  invoke(command: string, args: object): Promise<unknown>;
  /** Resolves to the function that stops listening (which may itself answer a promise). */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => unknown>;
}

declare global {
  interface Window {
    __KELBO_SHELL__?: ShellBridge;
  }
}

/** True when the page runs inside the program's window (not in a plain browser). */
export function insideShell(): boolean {
  return window.__KELBO_SHELL__ !== undefined;
}

export function shellInvoke(command: string, args: object): Promise<unknown> {
  const shell = window.__KELBO_SHELL__;
  if (!shell) return Promise.reject(new Error(`Kelbo: no desktop shell to run ${command}`));
  return shell.invoke(command, args);
}

export function shellListen(event: string, handler: (payload: unknown) => void): Promise<() => unknown> {
  const shell = window.__KELBO_SHELL__;
  if (!shell) return Promise.reject(new Error(`Kelbo: no desktop shell to listen to ${event}`));
  return shell.listen(event, handler);
}

/**
 * The address under which the shell serves a local file of its asset scope (the image preview).
 * A byte of a file name that is not UTF-8 arrives as a lone surrogate U+DC80..U+DCFF (which
 * encodeURIComponent refuses) and goes back as that byte.
 */
export function localFileUrl(path: string): string {
  const escaped = path.replace(/[\uDC80-\uDCFF]|[^\uDC80-\uDCFF]+/gu, (part) => {
    const unit = part.charCodeAt(0);
    if (part.length === 1 && unit >= 0xdc80 && unit <= 0xdcff) return `%${(unit & 0xff).toString(16).toUpperCase()}`;
    return encodeURIComponent(part.replace(/[\uD800-\uDFFF]/gu, '\uFFFD'));
  });
  return `asset://localhost/${escaped}`;
}

/** The window operations granted to the page, each bound to the window "main". */
export const windowCommands = {
  minimize: 'plugin:window|minimize',
  toggleMaximize: 'plugin:window|toggle_maximize',
  close: 'plugin:window|close',
  isMaximized: 'plugin:window|is_maximized',
} as const;

export type WindowOperation = keyof typeof windowCommands;

export function windowCommand(operation: WindowOperation): Promise<unknown> {
  return shellInvoke(windowCommands[operation], { label: 'main' });
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory: boolean;
  multiple: boolean;
  title: string;
  filters?: DialogFilter[];
}

/** The native chooser; resolves to the chosen path, or null when cancelled. */
export function openDialog(options: OpenDialogOptions): Promise<unknown> {
  return shellInvoke('plugin:dialog|open', { options });
}

/** File drags over the window, as the shell reports them. */
export const dragEventNames = {
  enter: 'kelbo://drag-enter',
  over: 'kelbo://drag-over',
  drop: 'kelbo://drag-drop',
  leave: 'kelbo://drag-leave',
} as const;

export type DragEventKind = keyof typeof dragEventNames;

/** Listens to all four drag events; resolves to one function that stops all of them. */
export async function listenShellDrags(
  handler: (kind: DragEventKind, payload: unknown) => void,
): Promise<() => Promise<void>> {
  const kinds = Object.keys(dragEventNames) as DragEventKind[];
  const settled = await Promise.allSettled(
    kinds.map((kind) => shellListen(dragEventNames[kind], (payload) => handler(kind, payload))),
  );
  const unlisteners = settled.flatMap((result) => (result.status === 'fulfilled' ? [result.value] : []));
  const stopAll = async () => {
    await Promise.all(unlisteners.map((unlisten) => unlisten()));
  };
  const failure = settled.find((result) => result.status === 'rejected');
  if (failure) {
    await stopAll().catch(() => {});
    throw failure.reason;
  }
  return stopAll;
}
