import { act, fireEvent, render, screen } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';
import { UpdateBanner } from './UpdateBanner';

const failure = { code: 'network', message: 'The update could not be downloaded. Try again later.' };

beforeEach(() => {
  resetStores();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  removeMock();
});

it('is absent while no newer version is known', () => {
  render(<UpdateBanner />);
  expect(screen.queryByTestId('update-banner')).toBeNull();
});

it('offers the version, and Later puts it off', () => {
  useAppStore.setState({ update: { version: '0.5.0', notes: 'Faster', cannotInstall: null } });
  render(<UpdateBanner />);
  expect(screen.getByRole('heading', { name: 'Kelbo 0.5.0 is ready' })).toBeTruthy();
  expect(screen.getByTestId('update-note').textContent).toBe('Updating takes about a minute. Kelbo closes and opens again by itself.');
  expect(screen.getByTestId('update-now').textContent).toBe('Update now');
  fireEvent.click(screen.getByTestId('update-later'));
  expect(screen.queryByTestId('update-banner')).toBeNull();
  expect(useAppStore.getState().updateDismissed).toBe(true);
});

it('says from the start that this computer cannot install it, in place of Update now', () => {
  const cannotInstall = 'Installing updates on this computer needs the administrator. Ask them to update Kelbo.';
  useAppStore.setState({ update: { version: '0.5.0', notes: null, cannotInstall } });
  render(<UpdateBanner />);
  expect(screen.getByRole('heading', { name: 'Kelbo 0.5.0 is ready' })).toBeTruthy();
  expect(screen.getByTestId('update-note').textContent).toBe(cannotInstall);
  expect(screen.queryByTestId('update-now')).toBeNull();
  fireEvent.click(screen.getByTestId('update-later'));
  expect(useAppStore.getState().updateDismissed).toBe(true);
});

it('shows the running install, then a failure with Try again', async () => {
  let reject: (reason: unknown) => void = () => {};
  const mock = installMock({
    install_update: () => new Promise((_resolve, rejectInstall) => (reject = rejectInstall)),
    renderer_log: () => null,
  });
  useAppStore.setState({ update: { version: '0.5.0', notes: null, cannotInstall: null } });
  render(<UpdateBanner />);
  fireEvent.click(screen.getByTestId('update-now'));
  await act(async () => {});
  expect(screen.getByTestId('update-note').textContent).toBe('Downloading it now. Kelbo will close and open again by itself.');
  expect((screen.getByTestId('update-now') as HTMLButtonElement).disabled).toBe(true);
  expect(screen.getByTestId('update-now').textContent).toBe('Updating...');
  expect(screen.queryByTestId('update-later')).toBeNull();

  await act(async () => reject(failure));
  expect(screen.getByTestId('update-note').textContent).toBe(failure.message);
  expect(screen.getByTestId('update-now').textContent).toBe('Try again');
  expect(useAppStore.getState().toasts.map((toast) => [toast.text, toast.kind])).toEqual([[failure.message, 'error']]);

  // Trying again clears the note while it runs.
  fireEvent.click(screen.getByTestId('update-now'));
  await act(async () => {});
  expect(screen.getByTestId('update-note').textContent).toBe('Downloading it now. Kelbo will close and open again by itself.');
  expect(mock.argsOf('install_update')).toHaveLength(2);
});

it.each([
  ['updateSignature', "The update did not pass Kelbo's safety check, so it was not installed."],
  ['updateRefused', 'This update needs software that this computer cannot get, so it was not installed. Kelbo stays as it is.'],
])('offers no Try again after a refusal that trying again cannot change (%s)', async (code, message) => {
  installMock({ install_update: () => Promise.reject({ code, message }), renderer_log: () => null });
  useAppStore.setState({ update: { version: '0.5.0', notes: null, cannotInstall: null } });
  render(<UpdateBanner />);
  fireEvent.click(screen.getByTestId('update-now'));
  await act(async () => {});
  expect(screen.getByTestId('update-note').textContent).toBe(message);
  expect(screen.queryByTestId('update-now')).toBeNull();
  expect(screen.getByTestId('update-later')).toBeTruthy();
  expect(useAppStore.getState().toasts.map((toast) => [toast.text, toast.kind])).toEqual([[message, 'error']]);
});

it('says Kelbo is up to date when the new version was installed meanwhile, and offers the restart', async () => {
  const message = 'Kelbo is up to date: the new version is already installed. Restart Kelbo to start using it.';
  const mock = installMock({
    install_update: () => Promise.reject({ code: 'updateInstalled', message }),
    check_update: () => null,
    restart_app: () => null,
    renderer_log: () => null,
  });
  useAppStore.setState({ update: { version: '0.5.0', notes: null, cannotInstall: null } });
  render(<UpdateBanner />);
  fireEvent.click(screen.getByTestId('update-now'));
  await act(async () => {});
  expect(screen.getByTestId('update-note').textContent).toBe(message);
  expect(screen.getByTestId('update-now').textContent).toBe('Restart Kelbo');
  expect(useAppStore.getState().toasts).toEqual([]);

  // The next check no longer announces the version, which is installed; the offer stays.
  await act(async () => useAppStore.getState().checkUpdate());
  expect(screen.getByTestId('update-now').textContent).toBe('Restart Kelbo');
  fireEvent.click(screen.getByTestId('update-now'));
  await act(async () => {});
  expect(mock.argsOf('restart_app')).toHaveLength(1);
  expect(mock.argsOf('install_update')).toHaveLength(1);
});
