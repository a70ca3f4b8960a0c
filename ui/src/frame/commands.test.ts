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

describe('api', () => {
  const settings = { tourDone: true };
  it.each([
    ['appInfo', () => api.appInfo(), 'get_app_info', {}],
    ['find', () => api.find('quiz', { kinds: ['pdf'], sources: [] }), 'find', { query: 'quiz', filters: { kinds: ['pdf'], sources: [] } }],
    ['setPinned', () => api.setPinned('/d/a.pdf', true), 'set_pinned', { path: '/d/a.pdf', pinned: true }],
    ['forgetPin', () => api.forgetPin('/d/a.pdf'), 'forget_pin', { path: '/d/a.pdf' }],
    ['open', () => api.open('/d/a.pdf'), 'open_path', { path: '/d/a.pdf' }],
    ['reveal', () => api.reveal('/d/a.pdf'), 'reveal_path', { path: '/d/a.pdf' }],
    ['openSchoolFiles', () => api.openSchoolFiles(), 'open_school_files', {}],
    ['sortedTree', () => api.sortedTree(), 'sorted_tree', {}],
    ['copyFiles', () => api.copyFiles(['/a', '/b']), 'copy_files', { paths: ['/a', '/b'] }],
    ['preview', () => api.preview('/a'), 'preview', { path: '/a' }],
    ['moveFiles', () => api.moveFiles(['/a'], '/d'), 'move_files', { paths: ['/a'], destination: '/d' }],
    ['moveEach', () => api.moveEach([{ path: '/a', destination: '/d' }]), 'move_each', { moves: [{ path: '/a', destination: '/d' }] }],
    ['renameFile without pickFree', () => api.renameFile('/a.txt', 'b'), 'rename_file', { path: '/a.txt', newStem: 'b', pickFree: false }],
    ['renameFile with pickFree', () => api.renameFile('/a.txt', 'b', true), 'rename_file', { path: '/a.txt', newStem: 'b', pickFree: true }],
    ['createFolder', () => api.createFolder('/d', 'New'), 'create_folder', { parent: '/d', name: 'New' }],
    ['recycleFiles', () => api.recycleFiles(['/a']), 'recycle_files', { paths: ['/a'] }],
    ['destinations', () => api.destinations(), 'list_destinations', {}],
    ['activity', () => api.activity(), 'list_activity', {}],
    ['undo', () => api.undo(7), 'undo', { id: 7 }],
    ['cleanup', () => api.cleanup(), 'cleanup_report', {}],
    ['templates', () => api.templates(), 'list_templates', {}],
    ['addTemplate', () => api.addTemplate('/t.docx'), 'add_template', { path: '/t.docx' }],
    ['removeTemplate', () => api.removeTemplate(3), 'remove_template', { id: 3 }],
    ['useTemplate', () => api.useTemplate(3), 'use_template', { id: 3 }],
    ['getSettings', () => api.getSettings(), 'get_settings', {}],
    ['setSettings', () => api.setSettings(settings as never), 'set_settings', { settings }],
    ['addFolder', () => api.addFolder('/x'), 'add_folder', { path: '/x' }],
    ['removeFolder', () => api.removeFolder('/x'), 'remove_folder', { path: '/x' }],
    ['restart', () => api.restart(), 'restart_app', {}],
    ['browserCheck', () => api.browserCheck(), 'browser_check', {}],
    ['organizePlan', () => api.organizePlan(), 'organize_plan', {}],
    ['organizeRun', () => api.organizeRun(['/a']), 'organize_run', { paths: ['/a'] }],
    ['undoBatch', () => api.undoBatch('move-1-0'), 'undo_batch', { batch: 'move-1-0' }],
    ['defaultSubjectRules', () => api.defaultSubjectRules(), 'default_subject_rules', {}],
    ['checkUpdate', () => api.checkUpdate(), 'check_update', {}],
    ['installUpdate', () => api.installUpdate(), 'install_update', {}],
    ['tasks', () => api.tasks(), 'list_tasks', {}],
    ['addTask', () => api.addTask('Marks', null), 'add_task', { title: 'Marks', due: null }],
    ['updateTask', () => api.updateTask(1, 'Marks', '2026-05-01', 'week'), 'update_task', { id: 1, title: 'Marks', due: '2026-05-01', repeat: 'week' }],
    ['completeTask', () => api.completeTask(1), 'complete_task', { id: 1 }],
    ['reopenTask', () => api.reopenTask(1), 'reopen_task', { id: 1 }],
    ['deleteTask', () => api.deleteTask(1), 'delete_task', { id: 1 }],
    ['restoreTask', () => api.restoreTask(1), 'restore_task', { id: 1 }],
    ['attachFile', () => api.attachFile(1, '/a'), 'attach_file', { id: 1, path: '/a' }],
    ['detachFile', () => api.detachFile(1, '/a'), 'detach_file', { id: 1, path: '/a' }],
  ])('%s sends %s', async (_, call, command, args) => {
    const mock = installMock({ [command]: () => 'reply' });
    await expect(call()).resolves.toBe('reply');
    expect(mock.calls).toEqual([{ command, args }]);
    // Keys in the order of the table.
    expect(Object.keys(mock.calls[0].args)).toEqual(Object.keys(args));
  });

  it('has one method per command the page uses, the two pickers and getSettings', () => {
    expect(Object.keys(api)).toHaveLength(46);
  });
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
