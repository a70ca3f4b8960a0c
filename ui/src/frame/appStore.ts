// The one application store: the start-up summary, the current view, toasts, and what the
// browser and update checks found.
import { create } from 'zustand';
import { api, sendLog } from './commands';
import { unixSeconds } from './dates';
import { errorText, failureText, isCommandError } from './errors';
import { offerTestHook } from './testHook';
import {
  createToastTimer,
  forgetToastTimer,
  holdToastTimer,
  releaseToastTimer,
  startToastTimer,
} from './toastTimers';
import type { AppInfo, BrowserReport, Settings, UpdateInfo } from './types';

export type ViewKey = 'find' | 'todo' | 'cleanup' | 'activity' | 'folders' | 'settings';

const viewKeys: readonly string[] = ['find', 'todo', 'cleanup', 'activity', 'folders', 'settings'];

/**
 * The view named in the page's address. The shown view is kept there, so that a page loaded again
 * (after its process died under the window) opens where the teacher was.
 */
export function viewInAddress(): ViewKey | null {
  const key = window.location.hash.slice(1);
  return viewKeys.includes(key) ? (key as ViewKey) : null;
}

export type ToastKind = 'info' | 'error';

/** A task change that Undo takes back. */
export interface UndoTask {
  action: 'reopen' | 'restore';
  id: number;
}

export interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
  undoIds?: number[];
  undoBatch?: string;
  undoTask?: UndoTask;
  /** Offers the Activity view, which lists the files a change left where they were. */
  activity?: boolean;
}

export function offersUndo(toast: Toast): boolean {
  return (toast.undoIds !== undefined && toast.undoIds.length > 0) || !!toast.undoBatch || !!toast.undoTask;
}

export function toastDuration(toast: Toast): number {
  if (toast.kind === 'error') return 9000;
  return offersUndo(toast) ? 10_000 : 6000;
}

const maxToasts = 3;

/**
 * What the update banner offers once an install ended without installing: trying again, a
 * restart into the version an administrator installed meanwhile, or nothing, after a refusal
 * that trying again cannot change (the safety check, a package this computer cannot take).
 */
export type UpdateNextStep = 'tryAgain' | 'restart' | 'none';

function nextStepAfter(failure: unknown): UpdateNextStep {
  const code = isCommandError(failure) ? failure.code : null;
  if (code === 'updateInstalled') return 'restart';
  if (code === 'updateSignature' || code === 'updateRefused') return 'none';
  return 'tryAgain';
}

export interface AppStore {
  /** Any key; one that names none of the views shows Settings. */
  view: ViewKey | string;
  info: AppInfo | null;
  infoError: string | null;
  toasts: Toast[];
  /** The latest toast that offered Undo and has not been taken back, and when it came (Unix seconds). */
  undoable: { toast: Toast; at: number } | null;
  foldersChanged: boolean;
  browsers: BrowserReport[] | null;
  browsersError: string | null;
  update: UpdateInfo | null;
  updateDismissed: boolean;
  updating: boolean;
  updateError: string | null;
  /** What follows `updateError`. */
  updateNextStep: UpdateNextStep;

  setView(key: ViewKey | string): void;
  markFoldersChanged(): void;
  checkBrowsers(): Promise<void>;
  checkUpdate(): Promise<void>;
  installUpdate(): Promise<void>;
  dismissUpdate(): void;
  loadInfo(): Promise<void>;
  /** Saves `change` applied to the latest saved record; saves run one after another. */
  saveSettings(change: Partial<Settings>): Promise<boolean>;
  toast(
    text: string,
    kind?: ToastKind,
    undoIds?: number[],
    undoBatch?: string,
    undoTask?: UndoTask,
    activity?: boolean,
  ): void;
  fail(failure: unknown): void;
  dismissToast(id: number): void;
  /** The change is being taken back: Ctrl+Z no longer offers it. */
  forgetUndoable(id: number): void;
  holdToast(id: number): void;
  releaseToast(id: number): void;
}

let lastToastId = 0;

// Each save waits for the one before, so that it builds on the record that one saved.
let saveQueue: Promise<unknown> = Promise.resolve();

export const useAppStore = create<AppStore>()((set, get) => ({
  view: viewInAddress() ?? 'find',
  info: null,
  infoError: null,
  toasts: [],
  undoable: null,
  foldersChanged: false,
  browsers: null,
  browsersError: null,
  update: null,
  updateDismissed: false,
  updating: false,
  updateError: null,
  updateNextStep: 'tryAgain',

  setView: (key) => {
    set({ view: key });
    window.history.replaceState(window.history.state, '', `#${key}`);
  },
  markFoldersChanged: () => set({ foldersChanged: true }),

  checkBrowsers: async () => {
    try {
      const browsers = await api.browserCheck();
      set({ browsers, browsersError: null });
    } catch (failure) {
      console.warn('Kelbo: browser check failed', failureText(failure));
      const text = errorText(failure);
      sendLog('warn', text);
      set({ browsers: null, browsersError: text });
    }
  },

  checkUpdate: async () => {
    try {
      const update = await api.checkUpdate();
      // A check no longer announces the version installed meanwhile; the offer to restart into
      // it stays until it is taken or put off.
      if (update === null && get().updateError !== null && get().updateNextStep === 'restart') return;
      set({ update });
    } catch (failure) {
      console.warn('Kelbo: update check failed', failureText(failure));
      sendLog('warn', errorText(failure));
    }
  },

  installUpdate: async () => {
    set({ updating: true, updateError: null, updateNextStep: 'tryAgain' });
    try {
      await api.installUpdate();
    } catch (failure) {
      const nextStep = nextStepAfter(failure);
      set({ updateError: errorText(failure), updateNextStep: nextStep });
      // The new version found installed already is no failure: the banner says so.
      if (nextStep !== 'restart') get().fail(failure);
    } finally {
      set({ updating: false });
    }
  },

  dismissUpdate: () => set({ updateDismissed: true }),

  loadInfo: async () => {
    try {
      const info = await api.appInfo();
      set({ info, infoError: null });
      offerTestHook(info);
    } catch (failure) {
      if (get().info !== null) {
        get().fail(failure);
        return;
      }
      console.warn('Kelbo:', failureText(failure));
      const text = errorText(failure);
      sendLog('error', text);
      set({ infoError: text });
    }
  },

  saveSettings: (change) => {
    const save = async () => {
      const latest = get().info?.settings;
      try {
        const saved = await api.setSettings({ ...latest, ...change } as Settings);
        const info = get().info;
        if (info) set({ info: { ...info, settings: saved } });
        return true;
      } catch (failure) {
        get().fail(failure);
        return false;
      }
    };
    const result = saveQueue.then(save);
    saveQueue = result;
    return result;
  },

  toast: (text, kind = 'info', undoIds, undoBatch, undoTask, activity) => {
    const toast: Toast = { id: ++lastToastId, text, kind, undoIds, undoBatch, undoTask, activity };
    const onScreen = get().toasts;
    const next = [...onScreen.slice(-(maxToasts - 1)), toast];
    for (const old of onScreen) if (!next.includes(old)) get().dismissToast(old.id);
    set(offersUndo(toast) ? { toasts: next, undoable: { toast, at: unixSeconds(new Date()) } } : { toasts: next });
    createToastTimer(toast.id, toastDuration(toast));
    startToastTimer(toast.id, get().dismissToast);
  },

  fail: (failure) => {
    console.warn('Kelbo:', failureText(failure));
    const text = errorText(failure);
    sendLog('error', text);
    get().toast(text, 'error');
  },

  dismissToast: (id) => {
    forgetToastTimer(id);
    const toasts = get().toasts;
    if (toasts.some((toast) => toast.id === id)) set({ toasts: toasts.filter((toast) => toast.id !== id) });
  },

  forgetUndoable: (id) => {
    if (get().undoable?.toast.id === id) set({ undoable: null });
  },

  holdToast: (id) => holdToastTimer(id),

  releaseToast: (id) => {
    if (releaseToastTimer(id)) startToastTimer(id, get().dismissToast);
  },
}));

/** Starts Kelbo again (the installed program, when an update replaced it); only a failure comes
 *  back, as an error toast. */
export function restartKelbo(): void {
  void api.restart().catch((failure: unknown) => useAppStore.getState().fail(failure));
}
