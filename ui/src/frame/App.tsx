// The application root: title bar, sidebar, the current view, toasts and the walkthrough; the
// back end's events, the window's focus, the keyboard shortcuts (Find, Undo) and the start-up toasts.
import { type RefObject, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useActivityStore } from '../activity/store';
import { ActivityView } from '../activity/ActivityView';
import { CleanUpView } from '../filing/CleanUpView';
import { DropOverlay } from '../filing/DropOverlay';
import { showFilingToast } from '../filing/filingToast';
import { SortedFoldersView } from '../filing/SortedFoldersView';
import { FindView } from '../find/FindView';
import { useFindStore } from '../find/store';
import { SettingsView } from '../settings/SettingsView';
import { UpdateBanner } from '../settings/UpdateBanner';
import { TodoView } from '../todo/TodoView';
import { useTourStore } from '../tour/store';
import { Walkthrough } from '../tour/Walkthrough';
import { useAppStore } from './appStore';
import { type EventName, eventNames, listenEvent } from './commands';
import { tellFirstViewPainted } from './firstView';
import { focusFirst, focusInView, searchBoxSelector } from './focus';
import { followKeyboardFocus } from './focusRing';
import { useNarrowWindow } from './narrowWindow';
import { Notice } from './Notice';
import { isDialogOpen, isFindShortcut, isUndoShortcut } from './shortcuts';
import { readSidebarCollapsed, saveSidebarCollapsed, Sidebar } from './Sidebar';
import { TitleBar } from './TitleBar';
import { ToastStack } from './ToastStack';
import { undoLatest } from './undo';
import type { AppInfo, SortedNotice } from './types';
import { failureText } from './errors';

/**
 * A "kelbo://changed" event leads to a reload this long after it; the events that come meanwhile
 * ride along with it. So a scan that sends events every 125 ms is followed every 400 ms or so,
 * rather than told only once it pauses.
 */
export const changedReloadDelay = 400;

/**
 * Runs `reload` `changedReloadDelay` after a change, once for all the changes that come meanwhile,
 * and never two at a time: a change that comes while a reload runs (which may have read the state
 * before it) leads to one more once that reload is done. A slow search under a busy scan thus
 * still lands, instead of being overtaken by the next one each time.
 */
export function followChanges(reload: () => Promise<unknown>): { changed: () => void; stop: () => void } {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let running = false;
  let changedWhileRunning = false;
  let stopped = false;
  const schedule = () => {
    timer = setTimeout(() => {
      timer = undefined;
      running = true;
      void reload()
        .catch(() => undefined)
        .finally(() => {
          running = false;
          if (changedWhileRunning && !stopped) {
            changedWhileRunning = false;
            schedule();
          }
        });
    }, changedReloadDelay);
  };
  return {
    changed: () => {
      if (running) changedWhileRunning = true;
      else if (timer === undefined && !stopped) schedule();
    },
    stop: () => {
      stopped = true;
      clearTimeout(timer);
    },
  };
}

function listenWhileMounted(event: EventName, handler: (payload: unknown) => void): Promise<() => unknown> {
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

/** What she does to move a view herself; a place still to be restored then gives way. */
const ownScrollEvents = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const;

/**
 * The views share one scroller: each opens where the user last left it, or at its top, never at
 * the offset of the view before it. The place is taken when the view changes, while the old view
 * is still shown: a scroll event may not have arrived yet. A view whose content arrives later
 * (Settings' cards, Clean up's report) opens at its top and goes to its place as soon as the
 * content reaches it, unless she has moved on herself by then.
 */
function useScrollPlacePerView(main: RefObject<HTMLElement | null>, view: string): void {
  const places = useRef(new Map<string, number>());
  useEffect(
    () =>
      useAppStore.subscribe((state, previous) => {
        if (state.view !== previous.view && main.current !== null) places.current.set(previous.view, main.current.scrollTop);
      }),
    [main],
  );
  useLayoutEffect(() => {
    const area = main.current;
    if (area === null) return;
    const place = places.current.get(view) ?? 0;
    const reached = () => place <= area.scrollHeight - area.clientHeight;
    // A place the content cannot reach yet would be cut to some other offset.
    area.scrollTo({ top: reached() ? place : 0 });
    if (reached()) return;
    const growing = new ResizeObserver(() => {
      if (!reached()) return;
      area.scrollTo({ top: place });
      stop();
    });
    const stop = () => {
      growing.disconnect();
      for (const name of ownScrollEvents) document.removeEventListener(name, stop, true);
    };
    for (const child of area.children) growing.observe(child);
    for (const name of ownScrollEvents) document.addEventListener(name, stop, true);
    return stop;
  }, [main, view]);
}

function MainArea() {
  const view = useAppStore((state) => state.view);
  const info = useAppStore((state) => state.info);
  const infoError = useAppStore((state) => state.infoError);
  const loadInfo = useAppStore((state) => state.loadInfo);
  const main = useRef<HTMLElement>(null);
  useScrollPlacePerView(main, view);
  useEffect(() => {
    if (info !== null) tellFirstViewPainted(view);
  }, [info, view]);
  let content;
  if (info !== null) content = <CurrentView key={view} view={view} info={info} />;
  else if (infoError !== null) content = <Notice text={infoError} onRetry={() => void loadInfo()} testId="app-load-failed" />;
  else content = <p className="status-line">Starting Kelbo...</p>;
  return (
    <main className="main" data-testid="main" ref={main}>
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

    const follower = followChanges(() => {
      const reloads = [useAppStore.getState().loadInfo()];
      const view = useAppStore.getState().view;
      if (view === 'find') reloads.push(useFindStore.getState().refresh(true));
      // A change settled once its drive came back: Activity shows it settled.
      if (view === 'activity') reloads.push(useActivityStore.getState().load());
      return Promise.all(reloads);
    });
    const changed = listenWhileMounted(eventNames.changed, follower.changed);
    const sorted = listenWhileMounted(eventNames.sorted, (payload) => void showFilingToast(payload as SortedNotice));
    // A refusal the desktop could not show as a notification; the window came forward for it.
    const filingNotice = listenWhileMounted(eventNames.filingNotice, (payload) => {
      const text = (payload as { text?: unknown } | null)?.text;
      if (typeof text === 'string' && text !== '') useAppStore.getState().toast(text, 'error');
    });

    return () => {
      window.removeEventListener('focus', onFocus);
      follower.stop();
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
      requestAnimationFrame(() => {
        const box = document.querySelector<HTMLInputElement>(searchBoxSelector);
        if (box === null) return;
        focusInView(box);
        // As in browsers and file managers: what she types next replaces the old words.
        box.select();
      });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => followKeyboardFocus(), []);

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
