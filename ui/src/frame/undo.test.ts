import { useAppStore } from './appStore';
import { nothingToUndoText, undoLatest, undoToast } from './undo';
import { journalEntry } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';

const store = () => useAppStore.getState();
const shown = () => store().toasts.map((toast) => [toast.text, toast.kind]);
const op = (id: number, src: string, dst: string | null) => journalEntry({ id, src, dst });

function toastOf(undo: { undoIds?: number[]; undoBatch?: string; undoTask?: { action: 'reopen' | 'restore'; id: number } }) {
  store().toast('Moved 3 files.', 'info', undo.undoIds, undo.undoBatch, undo.undoTask);
  return store().toasts[store().toasts.length - 1];
}

beforeEach(() => {
  resetStores();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  removeMock();
});

it('undoes the batch first, then the ids last to first; one failure names its file', async () => {
  const mock = installMock({
    undo_batch: () => ({ undone: 2, failed: [] }),
    undo: (args) => (args.id === 6 ? Promise.reject({ code: 'inUse', message: '' }) : null),
    list_activity: () => [op(6, '/home/t/Desktop/quiz.docx', '/home/t/Documents/School Files/quiz.docx')],
    find: () => ({}),
    renderer_log: () => null,
  });
  await undoToast(toastOf({ undoIds: [5, 6, 7], undoBatch: 'move-1-0' }));
  const order = mock.calls
    .filter((call) => call.command === 'undo_batch' || call.command === 'undo')
    .map((call) => call.args.batch ?? call.args.id);
  expect(order).toEqual(['move-1-0', 7, 6, 5]);
  expect(shown()).toEqual([
    ['Put back 4 of 5. quiz.docx: That file is open in another program. Close it there, then try again.', 'error'],
  ]);
  // The refresh of Find is awaited before the result toast.
  const commands = mock.calls.map((call) => call.command);
  expect(commands.indexOf('find')).toBeGreaterThan(commands.lastIndexOf('undo'));
  expect(mock.argsOf('renderer_log')).toContainEqual({
    level: 'warn',
    message: 'That file is open in another program. Close it there, then try again.',
  });
});

it('says everything is back when nothing failed', async () => {
  installMock({ undo: () => null, find: () => ({}) });
  await undoToast(toastOf({ undoIds: [1, 2] }));
  expect(shown()).toEqual([['Everything is back where it was.', 'info']]);
});

it('stops with the error toast of the batch call and leaves the ids alone', async () => {
  const mock = installMock({
    undo_batch: () => Promise.reject({ code: 'db', message: '' }),
    undo: () => null,
    renderer_log: () => null,
  });
  await undoToast(toastOf({ undoIds: [1], undoBatch: 'organize-1-0' }));
  expect(mock.argsOf('undo')).toEqual([]);
  expect(mock.argsOf('find')).toEqual([]);
  expect(shown()).toEqual([['Kelbo could not read its list right now. Try again in a moment.', 'error']]);
});

it.each([
  ['reopen', 'reopen_task'],
  ['restore', 'restore_task'],
] as const)('takes a task change back (%s) and reloads the list', async (action, command) => {
  const mock = installMock({ [command]: () => null, list_tasks: () => [] });
  await undoToast(toastOf({ undoTask: { action, id: 4 } }));
  expect(mock.calls.map((call) => call.command)).toEqual([command, 'list_tasks']);
  expect(mock.argsOf(command)).toEqual([{ id: 4 }]);
  expect(shown()).toEqual([['Back on your list.', 'info']]);
});

it('a task change that cannot be taken back shows only its error', async () => {
  installMock({ reopen_task: () => Promise.reject({ code: 'notFound', message: 'That task is gone.' }), list_tasks: () => [], renderer_log: () => null });
  await undoToast(toastOf({ undoTask: { action: 'reopen', id: 4 } }));
  expect(shown()).toEqual([['That task is gone.', 'error']]);
});

describe('undoLatest (Ctrl+Z)', () => {
  it('takes back the latest change that offered Undo, even after its toast has gone, and only once', async () => {
    const mock = installMock({ undo: () => null, find: () => ({}), renderer_log: () => null });
    toastOf({ undoIds: [3] });
    const latest = toastOf({ undoIds: [8, 9] });
    store().toast('Copied. Paste it into your message.');
    store().dismissToast(latest.id);
    await undoLatest();
    expect(mock.calls.filter((call) => call.command === 'undo').map((call) => call.args.id)).toEqual([9, 8]);
    expect(shown()).toContainEqual(['Everything is back where it was.', 'info']);
    await undoLatest();
    expect(mock.calls.filter((call) => call.command === 'undo')).toHaveLength(2);
    expect(shown()).toContainEqual([nothingToUndoText, 'info']);
  });

  it('forgets a change whose own Undo button took it back', async () => {
    installMock({ undo: () => null, find: () => ({}), renderer_log: () => null });
    await undoToast(toastOf({ undoIds: [4] }));
    expect(store().undoable).toBeNull();
  });
});
