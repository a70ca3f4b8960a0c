// The application root: title bar, sidebar, the current view, toasts and the walkthrough; the
// back end's events, the window's focus, the keyboard shortcuts (Find, Undo) and the start-up toasts.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ActivityView } from '../activity/ActivityView';
import { CleanUpView } from '../filing/CleanUpView';
import { DropOverlay } from '../filing/DropOverlay';
import { SortedFoldersView } from '../filing/SortedFoldersView';
import { FindView } from '../find/FindView';
import { useFindStore } from '../find/store';
import { SettingsView } from '../settings/SettingsView';
import { UpdateBanner } from '../settings/UpdateBanner';
import { TodoView } from '../todo/TodoView';
import { useTourStore } from '../tour/store';
import { Walkthrough } from '../tour/Walkthrough';
import { useAppStore } from './appStore';
import { eventNames, listenEvent } from './commands';
import { tellFirstViewPainted } from './firstView';
import { focusFirst, searchBoxSelector } from './focus';
import { useNarrowWindow } from './narrowWindow';
import { Notice } from './Notice';
import { trailText } from './places';
import { isDialogOpen, isFindShortcut, isUndoShortcut } from './shortcuts';
import { readSidebarCollapsed, saveSidebarCollapsed, Sidebar } from './Sidebar';
import { TitleBar } from './TitleBar';
import { ToastStack } from './ToastStack';
import { undoLatest } from './undo';
import type { AppInfo, SortedNotice } from './types';
import { failureText } from './errors';

/** A burst of "kelbo://changed" events leads to one reload this long after the last one. */
export const changedReloadDelay = 400;

function filingToastText(notice: SortedNotice): string {
  const folder = trailText(notice.folder);
  return notice.count > 1 ? `Filed ${notice.count} files in ${folder}.` : `Filed ${notice.name} in ${folder}.`;
}

function listenWhileMounted(event: string, handler: (payload: unknown) => void): Promise<() => unknown> {
  const listening = listenEvent(event, handler);
  listening.catch((failure: unknown) => console.warn(`Kelbo: could not listen to ${event}`, failureText(failure)));
  return listening;
}

async function stopListening(listening: Promise<() => unknown>): Promise<void> {
  try {
    await (await listening)();
  } catch {
    // Nothing to stop, or stopping failed: either way nothing more will arrive here.
  }
}

function CurrentView({ view, info }: { view: string; info: AppInfo }) {
  switch (view) {
    case 'find':
      return <FindView info={info} />;
    case 'todo':
      return <TodoView info={info} />;
    case 'cleanup':
      return <CleanUpView info={info} />;
    case 'activity':
      return <ActivityView info={info} />;
    case 'folders':
      return <SortedFoldersView info={info} />;
    default:
      return <SettingsView info={info} />;
  }
}

function MainArea() {
  const view = useAppStore((state) => state.view);
  const info = useAppStore((state) => state.info);
  const infoError = useAppStore((state) => state.infoError);
  const loadInfo = useAppStore((state) => state.loadInfo);
  useEffect(() => {
    if (info !== null) tellFirstViewPainted(view);
  }, [info, view]);
  let content;
  if (info !== null) content = <CurrentView key={view} view={view} info={info} />;
  else if (infoError !== null) content = <Notice text={infoError} onRetry={() => void loadInfo()} testId="app-load-failed" />;
  else content = <p className="status-line">Starting Kelbo...</p>;
  return (
    <main className="main" data-testid="main">
      <UpdateBanner />
      {content}
    </main>
  );
}

/** The start-up outcomes, each told once per page load, the to-do one first. */
function useStartupToasts(info: AppInfo | null): void {
  const told = useRef({ tasksRestored: false, rebuilt: false });
  useEffect(() => {
    if (info === null) return;
    const { toast } = useAppStore.getState();
    if (info.tasksRestored !== null && !told.current.tasksRestored) {
      told.current.tasksRestored = true;
      if (info.tasksRestored === 'snapshot')
        toast("Your to-do list was restored from Kelbo's daily copy. Changes from today may be missing.");
      else toast('Your to-do list could not be read, so it starts empty. The damaged copy was kept.', 'error');
    }
    if (info.rebuilt !== null && !told.current.rebuilt) {
      told.current.rebuilt = true;
      if (info.rebuilt.kept)
        toast("Kelbo's index had to be rebuilt. Your files were not touched. Your pins, templates and settings were kept.");
      else
        toast(
          "Kelbo's index had to be rebuilt. Your files were not touched. Your pins, templates and settings could not be kept. Check Settings.",
          'error',
        );
    }
  }, [info]);
}

export function App() {
  const info = useAppStore((state) => state.info);
  const [collapsed, setCollapsed] = useState(readSidebarCollapsed);
  const narrow = useNarrowWindow();

  useEffect(() => {
    const store = useAppStore.getState();
    void store.loadInfo();
    void store.checkBrowsers();
    void store.checkUpdate();

    const onFocus = () => {
      void useAppStore.getState().checkBrowsers();
      void useAppStore.getState().checkUpdate();
    };
    window.addEventListener('focus', onFocus);

    let reloadTimer: ReturnType<typeof setTimeout> | undefined;
    const changed = listenWhileMounted(eventNames.changed, () => {
      clearTimeout(reloadTimer);
      reloadTimer = setTimeout(() => {
        void useAppStore.getState().loadInfo();
        if (useAppStore.getState().view === 'find') void useFindStore.getState().refresh(true);
      }, changedReloadDelay);
    });
    const sorted = listenWhileMounted(eventNames.sorted, (payload) =>
      useAppStore.getState().toast(filingToastText(payload as SortedNotice)),
    );
    // A refusal the desktop could not show as a notification; the window came forward for it.
    const filingNotice = listenWhileMounted(eventNames.filingNotice, (payload) => {
      const text = (payload as { text?: unknown } | null)?.text;
      if (typeof text === 'string' && text !== '') useAppStore.getState().toast(text, 'error');
    });

    return () => {
      window.removeEventListener('focus', onFocus);
      clearTimeout(reloadTimer);
      void stopListening(changed);
      void stopListening(sorted);
      void stopListening(filingNotice);
    };
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isDialogOpen()) return;
      if (isUndoShortcut(event)) {
        event.preventDefault();
        void undoLatest();
        return;
      }
      if (!isFindShortcut(event)) return;
      event.preventDefault();
      useAppStore.getState().setView('find');
      requestAnimationFrame(() => document.querySelector<HTMLElement>(searchBoxSelector)?.focus());
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useStartupToasts(info);

  useEffect(() => {
    if (info !== null && !info.settings.tourDone) useTourStore.getState().startOnLoad();
  }, [info]);

  const onTourFinish = useCallback(() => {
    document.querySelector('[data-testid="main"]')?.scrollTo({ top: 0 });
    const { info: current, saveSettings } = useAppStore.getState();
    if (current !== null && !current.settings.tourDone) void saveSettings({ tourDone: true });
    void focusFirst();
  }, []);

  const toggleSidebar = () => {
    setCollapsed(!collapsed);
    saveSidebarCollapsed(!collapsed);
  };

  return (
    <div className={['app', collapsed && 'is-collapsed', (collapsed || narrow) && 'is-rail'].filter(Boolean).join(' ')} data-testid="app">
      <TitleBar />
      <Sidebar collapsed={collapsed} rail={collapsed || narrow} onToggle={toggleSidebar} />
      <MainArea />
      <ToastStack />
      <Walkthrough onFinish={onTourFinish} />
      <DropOverlay />
    </div>
  );
}
