import { useAppStore, viewInAddress } from './appStore';
import { errorTexts } from './errors';
import { installMock, removeMock } from '../test-support/mock';
import { appInfo } from '../test-support/fixtures';
import { resetStores } from '../test-support/stores';

const store = () => useAppStore.getState();
const texts = () => store().toasts.map((toast) => toast.text);

beforeEach(() => {
  resetStores();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeMock();
});

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());

  it('keeps the last three; the pushed-out toast has no timer left', () => {
    ['one', 'two', 'three', 'four'].forEach((text) => store().toast(text));
    expect(texts()).toEqual(['two', 'three', 'four']);
    vi.advanceTimersByTime(5999);
    expect(texts()).toEqual(['two', 'three', 'four']);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ['info', [], undefined, 6000],
    ['info with journal ids', [1], undefined, 10_000],
    ['info with a batch', [], 'move-1-0', 10_000],
    ['info with an empty id list', [], undefined, 6000],
    ['error', [], undefined, 9000],
    ['error with journal ids, still with Undo', [5], undefined, 9000],
  ])('%s stays %i ms', (_, ids, batch, duration) => {
    const kind = _.startsWith('error') ? 'error' : 'info';
    store().toast('Moved.', kind, ids, batch);
    vi.advanceTimersByTime(duration - 1);
    expect(texts()).toEqual(['Moved.']);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
  });

  it('does not count time held: 2 s, held 20 s, then 4 s more', () => {
    store().toast('Filed.');
    const { id } = store().toasts[0];
    vi.advanceTimersByTime(2000);
    store().holdToast(id);
    vi.advanceTimersByTime(20_000);
    expect(texts()).toEqual(['Filed.']);
    store().releaseToast(id);
    vi.advanceTimersByTime(3999);
    expect(texts()).toEqual(['Filed.']);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
  });

  it('runs again only when pointer and focus have both left', () => {
    store().toast('Filed.');
    const { id } = store().toasts[0];
    store().holdToast(id); // pointer
    store().holdToast(id); // focus
    store().releaseToast(id); // pointer leaves
    vi.advanceTimersByTime(60_000);
    expect(texts()).toEqual(['Filed.']);
    store().releaseToast(id); // focus leaves
    store().releaseToast(id); // never below zero
    vi.advanceTimersByTime(6000);
    expect(texts()).toEqual([]);
  });

  it('ignores ids that are not on screen, and dismissing twice', () => {
    store().toast('a');
    const { id } = store().toasts[0];
    store().dismissToast(id);
    store().dismissToast(id);
    store().holdToast(id);
    store().releaseToast(id);
    expect(texts()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('loadInfo', () => {
  it('a failed first load sets the notice text and logs, without a toast', async () => {
    const mock = installMock({ get_app_info: () => Promise.reject({ code: 'db', message: '' }), renderer_log: () => null });
    await store().loadInfo();
    expect(store().infoError).toBe(errorTexts.db);
    expect(store().info).toBeNull();
    expect(texts()).toEqual([]);
    expect(mock.argsOf('renderer_log')).toEqual([{ level: 'error', message: errorTexts.db }]);
  });

  it('a failed later load keeps the old record and shows an error toast', async () => {
    const info = appInfo();
    let fail = false;
    installMock({
      get_app_info: () => (fail ? Promise.reject({ code: 'io', message: 'Try later.' }) : info),
      renderer_log: () => null,
    });
    await store().loadInfo();
    fail = true;
    await store().loadInfo();
    expect(store().info).toBe(info);
    expect(store().infoError).toBeNull();
    expect(store().toasts.map((t) => [t.text, t.kind])).toEqual([['Try later.', 'error']]);
  });
});

describe('saveSettings', () => {
  it('applies each change to the record the previous save stored, so quick saves keep each other', async () => {
    const mock = installMock({
      get_app_info: () => appInfo(),
      set_settings: async (args) => {
        await new Promise((resolve) => setTimeout(resolve, 5));
        return args.settings;
      },
    });
    await store().loadInfo();
    const first = store().saveSettings({ tourDone: true });
    const second = store().saveSettings({ todoSeen: true });
    await expect(Promise.all([first, second])).resolves.toEqual([true, true]);
    const sent = mock.argsOf('set_settings').map((args) => args.settings as Record<string, unknown>);
    expect(sent.map((s) => [s.tourDone, s.todoSeen])).toEqual([
      [true, false],
      [true, true],
    ]);
    expect(store().info!.settings).toMatchObject({ tourDone: true, todoSeen: true, startAtLogin: true });
    expect(mock.argsOf('get_app_info')).toHaveLength(1);
  });

  it('answers false and toasts when the save fails; the next save still runs', async () => {
    installMock({
      get_app_info: () => appInfo(),
      set_settings: (args) =>
        (args.settings as { todoSeen: boolean }).todoSeen ? args.settings : Promise.reject({ code: 'db', message: '' }),
      renderer_log: () => null,
    });
    await store().loadInfo();
    await expect(store().saveSettings({ tourDone: true })).resolves.toBe(false);
    await expect(store().saveSettings({ todoSeen: true })).resolves.toBe(true);
    expect(store().info!.settings).toMatchObject({ tourDone: false, todoSeen: true });
    expect(texts()).toEqual([errorTexts.db]);
  });
});

describe('checks', () => {
  it('a failed browser check sets its sentence and clears the list, without a toast', async () => {
    const mock = installMock({ browser_check: () => Promise.reject({ code: 'io', message: '' }), renderer_log: () => null });
    useAppStore.setState({ browsers: [] });
    await store().checkBrowsers();
    expect(store().browsers).toBeNull();
    expect(store().browsersError).toBe(errorTexts.io);
    expect(texts()).toEqual([]);
    expect(mock.argsOf('renderer_log')).toEqual([{ level: 'warn', message: errorTexts.io }]);
  });

  it('a failed browser check writes its text to the console, not the object', async () => {
    const message = 'The Downloads folder could not be found. Check it in your file manager, then try again.';
    installMock({ browser_check: () => Promise.reject({ code: 'notFound', message }), renderer_log: () => null });
    await store().checkBrowsers();
    expect(console.warn).toHaveBeenCalledWith('Kelbo: browser check failed', `${message} (notFound)`);
    expect(store().browsersError).toBe(message);
  });

  it('a failed update check keeps the known update and shows nothing', async () => {
    installMock({ check_update: () => Promise.reject('Command check_update not found'), renderer_log: () => null });
    useAppStore.setState({ update: { version: '0.5.0', notes: null, cannotInstall: null } });
    await store().checkUpdate();
    expect(store().update).toEqual({ version: '0.5.0', notes: null, cannotInstall: null });
    expect(texts()).toEqual([]);
  });

  it('a failed installation sets its error, toasts, and is no longer running', async () => {
    installMock({
      install_update: () => Promise.reject({ code: 'updateSignature', message: '' }),
      renderer_log: () => null,
    });
    const installing = store().installUpdate();
    expect(store().updating).toBe(true);
    await installing;
    expect(store().updating).toBe(false);
    expect(store().updateError).toBe(errorTexts.updateSignature);
    expect(texts()).toEqual([errorTexts.updateSignature]);
  });
});

describe('the view in the page address', () => {
  afterEach(() => window.history.replaceState(null, '', '#'));

  it('keeps the shown view in the address, where a page loaded again finds it', () => {
    store().setView('settings');
    expect(window.location.hash).toBe('#settings');
    expect(viewInAddress()).toBe('settings');
  });

  it.each(['', '#', '#nowhere', '#find/extra'])('names no view for the address %j', (hash) => {
    window.history.replaceState(null, '', hash || window.location.pathname);
    expect(viewInAddress()).toBeNull();
  });
});
