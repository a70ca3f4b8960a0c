import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { App, changedReloadDelay } from './App';
import { useAppStore } from './appStore';
import { errorTexts } from './errors';
import type { ShellBridge } from './shell';
import { sidebarKey } from './Sidebar';
import type { AppInfo } from './types';
import { installMock, removeMock } from '../test-support/mock';
import type { InstalledMock } from '../test-support/mock';
import { appInfo, findResult, journalEntry } from '../test-support/fixtures';
import { frames } from '../test-support/frames';
import { resetStores } from '../test-support/stores';
import { useFindStore } from '../find/store';
import { useTourStore } from '../tour/store';

function backEnd(
  info: () => AppInfo | Promise<AppInfo> = () => appInfo({}, { tourDone: true }),
  handlers: Parameters<typeof installMock>[0] = {},
): InstalledMock {
  return installMock({
    get_app_info: info,
    browser_check: () => [],
    check_update: () => null,
    renderer_log: () => null,
    find: () => findResult(),
    list_templates: () => [],
    set_settings: (args) => args.settings,
    ...handlers,
  });
}

async function renderApp() {
  const view = render(<App />);
  await act(async () => {});
  return view;
}

const toastTexts = () => useAppStore.getState().toasts.map((toast) => [toast.text, toast.kind]);

beforeEach(() => {
  resetStores();
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeMock();
  delete window.__KELBO_SHELL__;
});

describe('start-up', () => {
  it('loads the info, checks browsers and updates, then shows the view', async () => {
    const mock = backEnd();
    await renderApp();
    expect(mock.calls.slice(0, 3).map((call) => call.command)).toEqual(['get_app_info', 'browser_check', 'check_update']);
    expect(within(screen.getByTestId('main')).getByRole('heading', { name: 'Find a file' })).toHaveClass('view-title');
  });

  it('shows "Starting Kelbo..." until the info arrives', async () => {
    let arrive: (info: AppInfo) => void = () => {};
    backEnd(() => new Promise((resolve) => (arrive = resolve)));
    await renderApp();
    expect(screen.getByTestId('main')).toHaveTextContent('Starting Kelbo...');
    await act(async () => arrive(appInfo({}, { tourDone: true })));
    expect(screen.getByTestId('find-view')).toBeInTheDocument();
  });

  it('a failed first load shows the notice; Try again loads', async () => {
    let fail = true;
    backEnd(() => (fail ? Promise.reject({ code: 'db', message: '' }) : appInfo({}, { tourDone: true })));
    await renderApp();
    expect(screen.getByTestId('app-load-failed')).toHaveTextContent(errorTexts.db);
    fail = false;
    await act(async () => fireEvent.click(screen.getByTestId('app-load-failed-retry')));
    expect(screen.queryByTestId('app-load-failed')).toBeNull();
    expect(screen.getByTestId('find-view')).toBeInTheDocument();
  });

  it('tells the start-up outcomes once per page load, the to-do one first', async () => {
    const mock = backEnd(() => appInfo({ rebuilt: { kept: false }, tasksRestored: 'empty' }, { tourDone: true }));
    await renderApp();
    const expected = [
      ['Your to-do list could not be read, so it starts empty. The damaged copy was kept.', 'error'],
      [
        "Kelbo's index had to be rebuilt. Your files were not touched. Your pins, templates and settings could not be kept. Check Settings.",
        'error',
      ],
    ];
    expect(toastTexts()).toEqual(expected);
    await act(async () => mock.emit('kelbo://changed'));
    await act(async () => useAppStore.getState().loadInfo());
    expect(toastTexts()).toEqual(expected);
  });

  it.each([
    [{ rebuilt: { kept: true } }, "Kelbo's index had to be rebuilt. Your files were not touched. Your pins, templates and settings were kept.", 'info'],
    [{ tasksRestored: 'snapshot' as const }, "Your to-do list was restored from Kelbo's daily copy. Changes from today may be missing.", 'info'],
  ])('tells %j as %s', async (outcome, text, kind) => {
    backEnd(() => appInfo(outcome, { tourDone: true }));
    await renderApp();
    expect(toastTexts()).toEqual([[text, kind]]);
  });
});

describe('events', () => {
  it('a burst of "changed" events within 400 ms gives one reload and one quiet Find refresh, 400 ms after the first', async () => {
    vi.useFakeTimers();
    const mock = backEnd();
    await renderApp();
    const mounted = mock.argsOf('find').length;
    for (let i = 0; i < 3; i++) {
      await act(async () => {
        mock.emit('kelbo://changed', null);
        vi.advanceTimersByTime(100);
      });
    }
    await act(async () => vi.advanceTimersByTime(changedReloadDelay - 300 - 1));
    expect(mock.argsOf('get_app_info')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(mock.argsOf('get_app_info')).toHaveLength(2);
    expect(mock.argsOf('find')).toHaveLength(mounted + 1);
    await act(async () => vi.advanceTimersByTime(5 * changedReloadDelay));
    expect(mock.argsOf('get_app_info')).toHaveLength(2);
  });

  it('a "changed" event reloads Activity while it shows, so a change settled once its drive is back shows settled', async () => {
    vi.useFakeTimers();
    const mock = backEnd(undefined, { list_activity: () => [] });
    await renderApp();
    act(() => useAppStore.getState().setView('activity'));
    await act(async () => vi.advanceTimersByTime(0));
    const opened = mock.argsOf('list_activity').length;
    await act(async () => {
      mock.emit('kelbo://changed', null);
      vi.advanceTimersByTime(changedReloadDelay);
    });
    expect(mock.argsOf('list_activity')).toHaveLength(opened + 1);
  });

  it('follows a scan that sends "changed" every 125 ms: a refresh at most every 400 ms while it lasts, and one after the last', async () => {
    vi.useFakeTimers();
    const mock = backEnd();
    await renderApp();
    const mounted = mock.argsOf('find').length;
    const refreshedAt: number[] = [];
    let now = 0;
    const advance = async (ms: number) => {
      for (let step = 0; step < ms; step += 25) {
        const before = mock.argsOf('find').length;
        await act(async () => vi.advanceTimersByTime(25));
        now += 25;
        if (mock.argsOf('find').length > before) refreshedAt.push(now);
      }
    };
    // Three seconds of a scan's events.
    for (let i = 0; i < 24; i++) {
      await act(async () => mock.emit('kelbo://changed', null));
      await advance(125);
    }
    const lastEvent = 23 * 125;
    expect(refreshedAt.filter((at) => at <= lastEvent).length).toBeGreaterThanOrEqual(5);
    await advance(2000);
    expect(refreshedAt.length).toBe(mock.argsOf('find').length - mounted);
    const gaps = refreshedAt.slice(1).map((at, i) => at - refreshedAt[i]);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(changedReloadDelay);
    // The last event is followed by a refresh of its own, and then the page is quiet.
    const last = refreshedAt[refreshedAt.length - 1];
    expect(last).toBeGreaterThan(lastEvent);
    expect(last - lastEvent).toBeLessThanOrEqual(changedReloadDelay);
    expect(mock.argsOf('get_app_info')).toHaveLength(1 + refreshedAt.length);
  });

  it('a search slower than the events still lands while they go on, one search at a time', async () => {
    vi.useFakeTimers();
    let answered = 0;
    let running = 0;
    let mostAtOnce = 0;
    const slowFind = () => {
      running += 1;
      mostAtOnce = Math.max(mostAtOnce, running);
      return new Promise((resolve) =>
        setTimeout(() => {
          running -= 1;
          answered += 1;
          resolve(findResult({ index: { scanning: true, scanned: answered * 200, total: 40_000, files: 0 } }));
        }, 1000),
      );
    };
    const mock = backEnd(undefined, { find: slowFind });
    await renderApp();
    await act(async () => vi.advanceTimersByTime(1000));
    const seen = new Set<number>();
    // Four seconds of a scan's events, 125 ms apart.
    for (let i = 0; i < 32; i++) {
      await act(async () => {
        mock.emit('kelbo://changed', null);
        vi.advanceTimersByTime(125);
      });
      seen.add(useFindStore.getState().result?.index.scanned ?? 0);
    }
    expect(seen.size).toBeGreaterThanOrEqual(3);
    expect(mostAtOnce).toBe(1);
  });

  it('does not refresh Find when another view is shown', async () => {
    vi.useFakeTimers();
    const mock = backEnd();
    await renderApp();
    act(() => useAppStore.getState().setView('activity'));
    const before = mock.argsOf('find').length;
    await act(async () => {
      mock.emit('kelbo://changed');
      vi.advanceTimersByTime(changedReloadDelay);
    });
    expect(mock.argsOf('get_app_info')).toHaveLength(2);
    expect(mock.argsOf('find')).toHaveLength(before);
  });

  it.each([
    [{ name: 'report.pdf', folder: 'School Files > Grade 5 > Math', path: '/x/report.pdf', count: 1 }, 'Filed report.pdf in School Files > Grade 5 > Math.'],
    [{ name: 'a.pdf', folder: 'School Files > PDF > 2025-06', path: '/x/a.pdf', count: 3 }, 'Filed 3 files in School Files > PDF > June 2025.'],
  ])('a "sorted" event shows the filing toast', async (notice, text) => {
    const mock = backEnd(undefined, { list_activity: () => [] });
    await renderApp();
    await act(async () => mock.emit('kelbo://sorted', notice));
    expect(toastTexts()).toEqual([[text, 'info']]);
    expect(useAppStore.getState().toasts[0].undoIds).toBeUndefined();
  });

  it("the filing toast's Undo takes back the batch that filed the dropped files", async () => {
    const filed = '/home/teacher/Documents/School Files/Grade 5/Math/a.pdf';
    const mock = backEnd(undefined, {
      list_activity: () => [journalEntry({ kind: 'autoSort', dst: filed, batch: 'kelbo-1-0' })],
      undo_batch: () => ({ undone: 2, failed: [] }),
    });
    await renderApp();
    await act(async () => mock.emit('kelbo://sorted', { name: 'a.pdf', folder: 'School Files > Grade 5 > Math', path: filed, count: 2 }));
    const toast = screen.getByTestId('toast');
    expect(toast).toHaveTextContent('Filed 2 files in School Files > Grade 5 > Math.');
    await act(async () => void fireEvent.click(within(toast).getByTestId('toast-undo')));
    expect(mock.argsOf('undo_batch')).toEqual([{ batch: 'kelbo-1-0' }]);
  });

  it('a filing notice shows its text as an error toast; an empty one shows nothing', async () => {
    const mock = backEnd();
    await renderApp();
    act(() => mock.emit('kelbo://filing-notice', { text: '' }));
    act(() =>
      mock.emit('kelbo://filing-notice', {
        text: 'Kelbo could not file grade.sh. Shortcuts and system files stay where they are. Pick the file itself instead.',
      }),
    );
    expect(toastTexts()).toEqual([
      ['Kelbo could not file grade.sh. Shortcuts and system files stay where they are. Pick the file itself instead.', 'error'],
    ]);
  });

  it('checks browsers and updates again when the window gets the focus, and stops listening on unmount', async () => {
    const mock = backEnd();
    const { unmount } = await renderApp();
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(mock.argsOf('browser_check')).toHaveLength(2);
    expect(mock.argsOf('check_update')).toHaveLength(2);
    unmount();
    await act(async () => {});
    expect(mock.listeners.get('kelbo://changed')!.size).toBe(0);
    expect(mock.listeners.get('kelbo://sorted')!.size).toBe(0);
    expect(mock.listeners.get('kelbo://filing-notice')!.size).toBe(0);
  });
});

describe('keyboard shortcut to Find', () => {
  async function onActivity() {
    backEnd();
    await renderApp();
    act(() => useAppStore.getState().setView('activity'));
  }

  it.each([
    ['Ctrl+F on the page', () => document.body, { key: 'f', ctrlKey: true }, true],
    ['Cmd+F', () => document.body, { key: 'f', metaKey: true }, true],
    ['Ctrl+Shift+F in a text box', () => screen.getByTestId('probe-input'), { key: 'F', ctrlKey: true, shiftKey: true }, true],
    ['"/" on a button', () => screen.getByTestId('nav-todo'), { key: '/' }, true],
    ['"/" typed in a text box', () => screen.getByTestId('probe-input'), { key: '/' }, false],
    ['"/" typed in a text area', () => screen.getByTestId('probe-area'), { key: '/' }, false],
    ['F alone', () => document.body, { key: 'f' }, false],
  ])('%s', async (_, target, key, fires) => {
    await onActivity();
    const probe = document.createElement('div');
    probe.innerHTML = '<input data-testid="probe-input"><textarea data-testid="probe-area"></textarea>';
    document.body.append(probe);
    const notPrevented = fireEvent.keyDown(target(), key);
    expect(notPrevented).toBe(!fires);
    expect(useAppStore.getState().view).toBe(fires ? 'find' : 'activity');
    probe.remove();
  });

  it.each([
    ['from Find', 'find'],
    ['from another view', 'activity'],
  ])('selects the words already in the search box %s, so that new ones replace them', async (_, view) => {
    backEnd();
    useFindStore.setState({ query: 'Activity sheet 2' });
    await renderApp();
    act(() => useAppStore.getState().setView(view));
    screen.getByTestId('nav-todo').focus();
    fireEvent.keyDown(document.activeElement!, { key: 'f', ctrlKey: true });
    await act(() => frames(1));
    const box = screen.getByTestId('search-input') as HTMLInputElement;
    expect(box).toHaveFocus();
    expect([box.selectionStart, box.selectionEnd]).toEqual([0, 'Activity sheet 2'.length]);
  });

  it('stands aside while a dialog is open', async () => {
    await onActivity();
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    document.body.append(dialog);
    expect(fireEvent.keyDown(document.body, { key: 'f', ctrlKey: true })).toBe(true);
    expect(useAppStore.getState().view).toBe('activity');
    dialog.remove();
  });
});

describe('sidebar', () => {
  it.each([
    ['1', true],
    ['0', false],
    ['true', false],
    [null, false],
  ])('stored %j gives collapsed %s', async (stored, collapsed) => {
    if (stored !== null) localStorage.setItem(sidebarKey, stored);
    backEnd();
    await renderApp();
    expect(screen.getByTestId('app').classList.contains('is-collapsed')).toBe(collapsed);
    expect(screen.getByTestId('sidebar-toggle')).toHaveAttribute('aria-expanded', String(!collapsed));
  });

  it('storage that cannot be read gives labels; one that cannot be written warns', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    backEnd();
    await renderApp();
    expect(screen.getByTestId('app')).not.toHaveClass('is-collapsed');
    fireEvent.click(screen.getByRole('button', { name: 'Hide menu names' }));
    expect(screen.getByTestId('app')).toHaveClass('is-collapsed');
    expect(console.warn).toHaveBeenCalledWith('Kelbo: could not remember the sidebar choice', expect.any(String));
  });

  it('the toggle flips and remembers the choice', async () => {
    backEnd();
    await renderApp();
    fireEvent.click(screen.getByRole('button', { name: 'Hide menu names' }));
    expect(localStorage.getItem(sidebarKey)).toBe('1');
    fireEvent.click(screen.getByRole('button', { name: 'Show menu names' }));
    expect(localStorage.getItem(sidebarKey)).toBe('0');
  });

  it('switches views; the current button is marked; an unknown key shows Settings', async () => {
    backEnd();
    await renderApp();
    fireEvent.click(screen.getByTestId('nav-activity'));
    expect(screen.getByTestId('nav-activity')).toHaveAttribute('aria-current', 'page');
    expect(screen.getByTestId('nav-find')).not.toHaveAttribute('aria-current');
    expect(within(screen.getByTestId('main')).getByRole('heading', { level: 1 })).toHaveTextContent('Activity');
    act(() => useAppStore.getState().setView('nowhere'));
    expect(screen.getByTestId('settings-view')).toBeInTheDocument();
    expect(screen.getByTestId('sidebar')).toHaveAttribute('data-tab', 'off');
  });

  describe('each view comes back where it was left', () => {
    // jsdom lays nothing out: the main area's heights and the growth of a view are played here.
    async function scroller() {
      const grown = new Set<ResizeObserverCallback>();
      vi.stubGlobal(
        'ResizeObserver',
        class {
          constructor(private callback: ResizeObserverCallback) {}
          observe() {
            grown.add(this.callback);
          }
          unobserve() {}
          disconnect() {
            grown.delete(this.callback);
          }
        },
      );
      backEnd();
      await renderApp();
      const main = screen.getByTestId('main');
      const area = { top: 0, height: 3000 };
      Object.defineProperty(main, 'clientHeight', { value: 500 });
      Object.defineProperty(main, 'scrollHeight', { get: () => area.height });
      Object.defineProperty(main, 'scrollTop', { get: () => area.top, set: (top: number) => (area.top = top) });
      main.scrollTo = ((options: ScrollToOptions) => (area.top = options.top ?? area.top)) as typeof main.scrollTo;
      const grow = (height: number) => {
        area.height = height;
        act(() => grown.forEach((callback) => callback([], {} as ResizeObserver)));
      };
      return { main, area, grow };
    }
    afterEach(() => vi.unstubAllGlobals());

    it('at once when its content is there, else as soon as the content reaches the place', async () => {
      const { area, grow } = await scroller();
      act(() => useAppStore.getState().setView('settings'));
      area.top = 900;
      act(() => useAppStore.getState().setView('find'));
      expect(area.top).toBe(0);
      area.top = 300;
      // Settings' cards are still on their way: it opens at its top, and goes to its place once they are there.
      area.height = 700;
      act(() => useAppStore.getState().setView('settings'));
      expect(area.top).toBe(0);
      grow(1200);
      expect(area.top).toBe(0);
      grow(2000);
      expect(area.top).toBe(900);
      act(() => useAppStore.getState().setView('find'));
      expect(area.top).toBe(300);
    });

    it('not once she has moved the view herself', async () => {
      const { main, area, grow } = await scroller();
      act(() => useAppStore.getState().setView('settings'));
      area.top = 900;
      act(() => useAppStore.getState().setView('find'));
      area.height = 700;
      act(() => useAppStore.getState().setView('settings'));
      fireEvent.wheel(main);
      area.top = 40;
      grow(2000);
      expect(area.top).toBe(40);
    });
  });

  it('shows the "New" badge on To do until the list has been seen', async () => {
    backEnd(() => appInfo({}, { tourDone: true, todoSeen: false }));
    await renderApp();
    expect(screen.getByTestId('nav-todo')).toHaveTextContent('New');
    await act(async () => useAppStore.getState().saveSettings({ todoSeen: true }));
    expect(screen.getByTestId('nav-todo')).not.toHaveTextContent('New');
  });
});

describe('title bar', () => {
  it('has no window buttons in a plain browser with the substitute back end', async () => {
    backEnd();
    await renderApp();
    expect(within(screen.getByTestId('titlebar')).queryAllByRole('button')).toEqual([]);
  });

  it('inside the shell, asks the window state and runs the window commands', async () => {
    backEnd();
    const shell: ShellBridge = {
      invoke: vi.fn(async (command: string) => {
        if (command === 'plugin:window|close') throw 'Command plugin:window|close not allowed by ACL';
        return command === 'plugin:window|is_maximized';
      }),
      listen: vi.fn(async () => () => {}),
    };
    window.__KELBO_SHELL__ = shell;
    await renderApp();
    const bar = within(screen.getByTestId('titlebar'));
    expect(shell.invoke).toHaveBeenCalledWith('plugin:window|is_maximized', { label: 'main' });
    fireEvent.click(bar.getByRole('button', { name: 'Restore' }));
    fireEvent.click(bar.getByRole('button', { name: 'Minimize' }));
    expect(shell.invoke).toHaveBeenCalledWith('plugin:window|toggle_maximize', { label: 'main' });
    expect(shell.invoke).toHaveBeenCalledWith('plugin:window|minimize', { label: 'main' });
    await act(async () => fireEvent.click(bar.getByRole('button', { name: 'Close' })));
    expect(shell.invoke).toHaveBeenCalledWith('plugin:window|close', { label: 'main' });
    expect(toastTexts()).toEqual([['Something went wrong. Nothing was changed.', 'error']]);
    expect(screen.getByTestId('titlebar')).toHaveAttribute('data-kelbo-drag-region');
  });
});

describe('walkthrough', () => {
  it('opens on the first info with tourDone false; Skip saves tourDone true once', async () => {
    const mock = backEnd(() => appInfo());
    await renderApp();
    expect(screen.getByTestId('tour')).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Skip' })));
    expect(screen.queryByTestId('tour')).toBeNull();
    expect(mock.argsOf('set_settings')).toEqual([{ settings: expect.objectContaining({ tourDone: true, todoSeen: false }) }]);
  });

  it('a reload while open keeps the step, and one after a failed save does not reopen it', async () => {
    const mock = installMock({
      get_app_info: () => appInfo(),
      browser_check: () => [],
      check_update: () => null,
      list_templates: () => [],
      renderer_log: () => null,
      set_settings: () => Promise.reject({ code: 'db', message: '' }),
    });
    await renderApp();
    act(() => useTourStore.getState().next());
    await act(async () => useAppStore.getState().loadInfo());
    expect(useTourStore.getState()).toMatchObject({ active: true, index: 1 });
    await act(async () => fireEvent.keyDown(window, { key: 'Escape' }));
    expect(mock.argsOf('set_settings')).toHaveLength(1);
    await act(async () => useAppStore.getState().loadInfo());
    expect(screen.queryByTestId('tour')).toBeNull();
  });

  it('"Show me again" in Settings opens it on Find and finishing saves nothing', async () => {
    const mock = backEnd();
    await renderApp();
    act(() => useAppStore.getState().setView('settings'));
    fireEvent.click(screen.getByTestId('replay-tour'));
    expect(useAppStore.getState().view).toBe('find');
    expect(screen.getByTestId('tour')).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Skip' })));
    expect(mock.argsOf('set_settings')).toEqual([]);
  });
});
