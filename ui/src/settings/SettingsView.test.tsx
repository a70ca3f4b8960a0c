import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import type { AppInfo, BrowserReport } from '../frame/types';
import { appInfo } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';
import { SettingsView } from './SettingsView';

type Handlers = Record<string, (args: Record<string, unknown>) => unknown>;

function backEnd(handlers: Handlers = {}) {
  return installMock({
    renderer_log: () => null,
    set_settings: (args) => args.settings,
    get_app_info: () => useAppStore.getState().info,
    default_subject_rules: () => [],
    ...handlers,
  });
}

async function renderView(info: AppInfo = appInfo({}, { tourDone: true })) {
  useAppStore.setState({ info });
  render(<SettingsView info={info} />);
  await act(async () => {});
}

const texts = () => useAppStore.getState().toasts.map((toast) => toast.text);
const checkUpdates = () => screen.getByTestId('check-updates') as HTMLInputElement;

beforeEach(() => {
  resetStores();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  removeMock();
});

describe('the switches', () => {
  it('save the whole record at once with the change', async () => {
    const mock = backEnd();
    await renderView();
    fireEvent.click(screen.getByText('Check for new versions'));
    expect(checkUpdates().checked).toBe(false);
    await act(async () => {});
    expect(mock.argsOf('set_settings')).toEqual([{ settings: { ...appInfo().settings, tourDone: true, checkUpdates: false } }]);
    expect(useAppStore.getState().info?.settings.checkUpdates).toBe(false);
  });

  it('go back to the stored value when the save fails', async () => {
    backEnd({ set_settings: () => Promise.reject({ code: 'db', message: 'Kelbo could not save that. Try again in a moment.' }) });
    await renderView();
    fireEvent.click(checkUpdates());
    await act(async () => {});
    expect(checkUpdates().checked).toBe(true);
    expect(texts()).toEqual(['Kelbo could not save that. Try again in a moment.']);
  });
});

describe('the folders card', () => {
  it('offers Remove only for removable roots and names School Files with the test-mode note', async () => {
    backEnd();
    await renderView();
    const rows = screen.getAllByTestId('root-row');
    expect(rows.map((row) => row.getAttribute('title'))).toEqual(appInfo().roots);
    // Remove says which folder it takes away.
    expect(within(rows[0]).getByRole('button', { name: 'Remove Desktop, in /home/teacher' })).toBeTruthy();
    for (const row of rows.slice(1)) {
      expect(within(row).queryByRole('button')).toBeNull();
      expect(within(row).getByText('Always included')).toBeTruthy();
    }
    expect(within(rows[1]).getByText('Documents')).toBeTruthy();
    expect(within(rows[1]).getByText('/home/teacher')).toBeTruthy();
    expect(
      screen.getByText(
        'Move to Kelbo files into /home/teacher/Documents/School Files. Test mode: these are the KELBO_ROOTS folders.',
      ),
    ).toBeTruthy();
  });

  it('adds a picked folder, reloads the summary and offers the restart', async () => {
    const mock = backEnd({ pick_folder: () => '/home/teacher/Lessons', add_folder: () => appInfo().settings, restart_app: () => null });
    await renderView(appInfo({ testMode: false }, { tourDone: true }));
    expect(screen.queryByText(/Test mode/)).toBeNull();
    fireEvent.click(screen.getByTestId('add-folder'));
    await act(async () => {});
    expect(mock.argsOf('add_folder')).toEqual([{ path: '/home/teacher/Lessons' }]);
    expect(mock.argsOf('get_app_info')).toHaveLength(1);
    expect(texts()).toEqual(['Kelbo will look in that folder after it restarts.']);
    expect(screen.getAllByTestId('root-row')).toHaveLength(3);
    fireEvent.click(within(screen.getByTestId('restart-note')).getByRole('button', { name: 'Restart Kelbo' }));
    await act(async () => {});
    expect(mock.argsOf('restart_app')).toHaveLength(1);
  });

  it('does nothing when the picker is cancelled, and shows a refusal as it is', async () => {
    const refusal = { code: 'validation', message: 'Kelbo already looks in that folder. Pick another one.' };
    let picked: string | null = null;
    const mock = backEnd({ pick_folder: () => picked, add_folder: () => Promise.reject(refusal) });
    await renderView();
    fireEvent.click(screen.getByTestId('add-folder'));
    await act(async () => {});
    expect(mock.argsOf('add_folder')).toEqual([]);
    expect(texts()).toEqual([]);

    picked = '/home/teacher/Documents';
    fireEvent.click(screen.getByTestId('add-folder'));
    await act(async () => {});
    expect(texts()).toEqual([refusal.message]);
    expect(screen.queryByTestId('restart-note')).toBeNull();
  });

  it('removes a folder by its path', async () => {
    const mock = backEnd({ remove_folder: () => appInfo().settings });
    await renderView();
    fireEvent.click(within(screen.getAllByTestId('root-row')[0]).getByRole('button', { name: /^Remove / }));
    await act(async () => {});
    expect(mock.argsOf('remove_folder')).toEqual([{ path: '/home/teacher/Desktop' }]);
    expect(texts()).toEqual(['Kelbo will stop looking in that folder after it restarts.']);
    expect(screen.getByTestId('restart-note')).toBeTruthy();
  });
});

describe('the browsers card', () => {
  const report = (browser: string, profile: string, ok: boolean): BrowserReport => ({
    browser,
    profile,
    ok,
    asks: false,
    folder: ok ? null : '/srv/x',
    advice: ok ? 'Saves to Downloads. Nothing to change.' : `Saves to /srv/x. In ${browser}, open it.`,
  });

  it.each([
    ['before the first answer', { browsers: null, browsersError: null }, 'Checking...'],
    ['with no browsers', { browsers: [], browsersError: null }, 'No Chrome, Edge, Brave or Firefox settings were found on this computer.'],
  ])('reads a line %s', async (_name, state, line) => {
    backEnd();
    useAppStore.setState(state);
    await renderView();
    expect(within(screen.getByTestId('browsers-card')).getByText(line)).toBeTruthy();
  });

  it('shows a failure in place of the rows, even after rows came', async () => {
    backEnd();
    useAppStore.setState({ browsers: [report('Edge', 'Default', true)], browsersError: 'The Downloads folder could not be found.' });
    await renderView();
    expect(screen.getByTestId('browsers-failed').textContent).toBe('The Downloads folder could not be found.');
    expect(screen.queryAllByTestId('browser-row')).toHaveLength(0);
  });

  it('lists each profile with its label and advice, and checks again on request', async () => {
    const mock = backEnd({ browser_check: () => [] });
    useAppStore.setState({ browsers: [report('Chrome', 'Default', true), report('Chrome', 'Work', false), report('Edge', 'Default', true)] });
    await renderView();
    const rows = screen.getAllByTestId('browser-row');
    expect(rows.map((row) => row.querySelector('.toggle-text > span')?.textContent)).toEqual(['Chrome (Default)', 'Chrome (Work)', 'Edge']);
    expect(within(rows[1]).getByText('Saves to /srv/x. In Chrome, open it.')).toBeTruthy();
    expect(rows[1].querySelector('.browser-warn')).not.toBeNull();
    expect(rows[0].querySelector('.browser-ok')).not.toBeNull();
    fireEvent.click(screen.getByTestId('browsers-recheck'));
    await act(async () => {});
    expect(mock.argsOf('browser_check')).toHaveLength(1);
    expect(screen.getByText('No Chrome, Edge, Brave or Firefox settings were found on this computer.')).toBeTruthy();
  });
});

describe('the update row', () => {
  it('says so in place of the switch in a build that never checks for updates', async () => {
    backEnd();
    await renderView(appInfo({ checksForUpdates: false }, { tourDone: true }));
    expect(screen.queryByTestId('check-updates')).toBeNull();
    expect(within(screen.getByTestId('no-update-checks')).getByText('This copy of Kelbo does not check for new versions.')).toBeTruthy();
  });

  it('stands in for the banner once it was put off', async () => {
    const mock = backEnd({ install_update: () => null });
    useAppStore.setState({ update: { version: '0.5.0', notes: null, cannotInstall: null } });
    await renderView();
    expect(screen.queryByTestId('settings-update')).toBeNull();
    act(() => useAppStore.getState().dismissUpdate());
    expect(within(screen.getByTestId('settings-update')).getByText('Kelbo 0.5.0 is ready')).toBeTruthy();
    fireEvent.click(screen.getByTestId('settings-update-now'));
    await act(async () => {});
    expect(mock.argsOf('install_update')).toHaveLength(1);
    expect(screen.getByTestId('settings-update-now').textContent).toBe('Update');
  });
});

it('ends with the version', async () => {
  backEnd();
  await renderView();
  expect(screen.getByText('Kelbo 0.4.0')).toBeTruthy();
});
