import { api, callCommand, listenDragDrop, listenEvent, sendLog } from './commands';
import type { ShellBridge } from './shell';
import { installMock, removeMock } from '../test-support/mock';

function installShell(answer: (command: string, args: object) => unknown = () => null) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const shell = {
    invoke: vi.fn(async (command: string, args: object) => answer(command, args)),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    }),
  } satisfies ShellBridge;
  window.__KELBO_SHELL__ = shell;
  return { shell, handlers };
}

afterEach(() => {
  removeMock();
  delete window.__KELBO_SHELL__;
});

describe('callCommand', () => {
  it('looks for the substitute anew at every call', async () => {
    const { shell } = installShell(() => 'from the shell');
    await expect(callCommand('get_app_info')).resolves.toBe('from the shell');
    installMock({ get_app_info: () => 'from the mock' });
    await expect(callCommand('get_app_info')).resolves.toBe('from the mock');
    removeMock();
    await expect(callCommand('get_app_info')).resolves.toBe('from the shell');
    expect(shell.invoke).toHaveBeenCalledTimes(2);
    expect(shell.invoke).toHaveBeenLastCalledWith('get_app_info', {});
  });

  it('passes the error reply and the shell refusal on unchanged', async () => {
    const reply = { code: 'notFound', message: 'Gone.', path: '/a' };
    installShell((command) => {
      throw command === 'open_path' ? reply : 'Command plugin:window|hide not allowed by ACL';
    });
    await expect(api.open('/a')).rejects.toBe(reply);
    await expect(callCommand('plugin:window|hide')).rejects.toBe('Command plugin:window|hide not allowed by ACL');
  });

  it('rejects when there is neither a shell nor a substitute', async () => {
    await expect(callCommand('get_app_info')).rejects.toBeInstanceOf(Error);
  });
});

describe('listenEvent', () => {
  it('hands the payload itself to the callback and resolves to the unlisten function', async () => {
    const { handlers } = installShell();
    const seen: unknown[] = [];
    const unlisten = await listenEvent('kelbo://sorted', (payload) => seen.push(payload));
    handlers.get('kelbo://sorted')!({ name: 'a.pdf', count: 1 });
    expect(seen).toEqual([{ name: 'a.pdf', count: 1 }]);
    unlisten();
    expect(handlers.has('kelbo://sorted')).toBe(false);
  });
});

describe('listenDragDrop', () => {
  it('maps the shell drag events: enter with paths true, without false, over nothing, drop and leave false', async () => {
    const { handlers } = installShell();
    const seen: boolean[] = [];
    const unlisten = await listenDragDrop((dragging) => seen.push(dragging));
    const send = (event: string, payload?: unknown) => handlers.get(event)!(payload);
    send('kelbo://drag-enter', { paths: ['/a.pdf', '/b.pdf'] });
    send('kelbo://drag-over');
    send('kelbo://drag-drop', { paths: ['/a.pdf'] });
    send('kelbo://drag-enter', { paths: [] });
    send('kelbo://drag-enter', {});
    send('kelbo://drag-enter', { paths: ['/c.pdf'] });
    send('kelbo://drag-leave');
    expect(seen).toEqual([true, false, false, false, true, false]);
    unlisten();
    expect(handlers.size).toBe(0);
  });

  it('with the substitute, listens to the mock drag event and passes true only for true', async () => {
    const mock = installMock();
    const seen: boolean[] = [];
    await listenDragDrop((dragging) => seen.push(dragging));
    for (const payload of [true, false, 'true', 1, null, true]) mock.emit('kelbo://mock-drag', payload);
    expect(seen).toEqual([true, false, false, false, false, true]);
  });
});

describe('pickers', () => {
  it.each([
    ['a path', '/home/t/Lessons', '/home/t/Lessons'],
    ['cancelled', null, null],
    ['a list', ['/a'], null],
  ])('native folder chooser answering %s', async (_, answer, expected) => {
    const { shell } = installShell(() => answer);
    await expect(api.pickFolder()).resolves.toEqual(expected);
    expect(shell.invoke).toHaveBeenCalledWith('plugin:dialog|open', {
      options: { directory: true, multiple: false, title: 'Choose a folder for Kelbo to look in' },
    });
  });

  it('native file chooser offers the document filter', async () => {
    const { shell } = installShell(() => '/home/t/master.docx');
    await expect(api.pickFile()).resolves.toBe('/home/t/master.docx');
    expect(shell.invoke).toHaveBeenCalledWith('plugin:dialog|open', {
      options: {
        directory: false,
        multiple: false,
        title: 'Choose a master file for the template shelf',
        filters: [{ name: 'Documents', extensions: ['docx', 'doc', 'xlsx', 'xls', 'pptx', 'ppt', 'pdf', 'odt', 'ods'] }],
      },
    });
  });

  it('through the substitute, returns whatever it answers, a non-text value too', async () => {
    const mock = installMock({ pick_folder: () => 42, pick_file: () => '/t.pdf' });
    await expect(api.pickFolder()).resolves.toBe(42);
    await expect(api.pickFile()).resolves.toBe('/t.pdf');
    expect(mock.calls).toEqual([
      { command: 'pick_folder', args: {} },
      { command: 'pick_file', args: {} },
    ]);
  });
});

describe('sendLog', () => {
  it('sends the level and message', () => {
    const mock = installMock({ renderer_log: () => null });
    sendLog('warn', 'Something went wrong. Nothing was changed.');
    expect(mock.argsOf('renderer_log')).toEqual([{ level: 'warn', message: 'Something went wrong. Nothing was changed.' }]);
  });

  it('only warns in the console when the line cannot be sent', async () => {
    const mock = installMock();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    sendLog('error', 'x');
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('Kelbo: the log line was not sent', 'Command renderer_log not found'));
    expect(mock.calls).toHaveLength(1);
    warn.mockRestore();
  });
});
