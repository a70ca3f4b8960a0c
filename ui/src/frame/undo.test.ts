import { useAppStore } from './appStore';
import { nothingToUndoText, undoLatest, undoToast } from './undo';
import { journalEntry } from '../test-support/fixtures';
import type { Op } from './types';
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
  const now = 1_780_000_000;
  /** A journal whose undos mark their entries undone, as the back end does. */
  function journalMock(entries: Op[], more: Parameters<typeof installMock>[0] = {}) {
    return installMock({
      list_activity: () => entries.map((entry) => ({ ...entry })),
      undo: (args) => {
        entries.find((entry) => entry.id === args.id)!.status = 'undone';
        return null;
      },
      undo_batch: (args) => {
        const ops = entries.filter((entry) => entry.batch === args.batch && entry.status === 'done');
        for (const entry of ops) entry.status = 'undone';
        return { undone: ops.length, failed: [] };
      },
      find: () => ({}),
      renderer_log: () => null,
      reopen_task: () => null,
      list_tasks: () => [],
      ...more,
    });
  }
  const undone = (mock: ReturnType<typeof installMock>) =>
    mock.calls.filter((call) => ['undo', 'undo_batch', 'reopen_task'].includes(call.command)).map((call) => [call.command, call.args.id ?? call.args.batch]);

  it('takes back a rename, which offered no Undo in its toast, then the change before it, then says nothing is left', async () => {
    const mock = journalMock([
      journalEntry({ id: 9, kind: 'rename', src: '/home/teacher/Desktop/Seatplan.xlsx', dst: '/home/teacher/Desktop/Seating plan.xlsx', createdAt: now }),
      journalEntry({ id: 8, kind: 'move', status: 'undone', createdAt: now - 60 }),
      journalEntry({ id: 7, kind: 'recycle', batch: 'recycle-1-0', createdAt: now - 120 }),
      journalEntry({ id: 6, kind: 'recycle', batch: 'recycle-1-0', status: 'failed', createdAt: now - 120 }),
    ]);
    store().toast('Renamed to Seating plan.xlsx');
    await undoLatest();
    expect(undone(mock)).toEqual([['undo', 9]]);
    expect(shown()).toContainEqual(['Put back where it was.', 'info']);
    await undoLatest();
    expect(undone(mock)).toEqual([['undo', 9], ['undo_batch', 'recycle-1-0']]);
    await undoLatest();
    expect(undone(mock)).toHaveLength(2);
    expect(shown()).toContainEqual([nothingToUndoText, 'info']);
  });

  it('takes a toast that still offers the same change off the screen', async () => {
    journalMock([journalEntry({ id: 3, createdAt: now })]);
    store().toast('Moved to School Files.', 'info', [3]);
    await undoLatest();
    expect(store().toasts.some((toast) => toast.undoIds?.includes(3))).toBe(false);
    expect(store().undoable).toBeNull();
  });

  it.each([
    ['after', now - 60, [['reopen_task', 4]]],
    ['before', now + 60, [['undo', 5]]],
  ])('takes back a task change made %s the latest file change first', async (_when, fileChangeAt, expected) => {
    vi.useFakeTimers({ now: now * 1000, toFake: ['Date'] });
    const mock = journalMock([journalEntry({ id: 5, createdAt: fileChangeAt })]);
    store().toast('Done. Nice work.', 'info', undefined, undefined, { action: 'reopen', id: 4 });
    await undoLatest();
    vi.useRealTimers();
    expect(undone(mock)).toEqual(expected);
  });

  it('without the journal takes back the latest change the page offered', async () => {
    const mock = installMock({ list_activity: () => Promise.reject({ code: 'db', message: '' }), undo: () => null, find: () => ({}), renderer_log: () => null });
    toastOf({ undoIds: [8] });
    await undoLatest();
    expect(mock.argsOf('undo')).toEqual([{ id: 8 }]);
  });

  it('forgets a change whose own Undo button took it back', async () => {
    installMock({ undo: () => null, find: () => ({}), renderer_log: () => null, list_activity: () => [] });
    await undoToast(toastOf({ undoIds: [4] }));
    expect(store().undoable).toBeNull();
  });
});
