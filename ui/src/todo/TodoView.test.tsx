import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import type { AppInfo, FileHit, Task } from '../frame/types';
import { undoToast } from '../frame/undo';
import { appInfo, fileHit, findResult } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';
import { attachSearchDelay } from './AttachDialog';
import { useTaskStore } from './store';
import { TodoView } from './TodoView';

const now = new Date(2025, 5, 13, 10); // Friday 13 June 2025

let nextId = 1;
function task(changes: Partial<Task> = {}): Task {
  const id = nextId++;
  return { id, title: `Task ${id}`, due: null, repeat: 'never', doneAt: null, createdAt: id, files: [], ...changes };
}

type Handlers = Record<string, (args: Record<string, unknown>) => unknown>;

function backEnd(tasks: Task[] | (() => Task[]), handlers: Handlers = {}) {
  return installMock({
    list_tasks: () => (typeof tasks === 'function' ? tasks() : tasks),
    set_settings: (args) => args.settings,
    renderer_log: () => null,
    ...handlers,
  });
}

async function renderView(info: AppInfo = appInfo({}, { todoSeen: true })) {
  useAppStore.setState({ info });
  const view = render(
    <main data-testid="main">
      <TodoView info={info} />
    </main>,
  );
  await act(() => vi.advanceTimersByTimeAsync(0));
  return view;
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(50));
const rowTitles = () => screen.queryAllByTestId('task-row').map((row) => row.querySelector('.task-title')?.textContent);

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  vi.setSystemTime(now);
  resetStores();
});

afterEach(() => {
  removeMock();
  vi.useRealTimers();
});

describe('TodoView', () => {
  it('shows the unavailable card, disables adding and never loads the list', async () => {
    const mock = backEnd([]);
    await renderView(appInfo({ tasksUnavailable: true }, { todoSeen: true }));
    expect(screen.getByTestId('todo-unavailable')).toHaveTextContent('Your to-do list could not be opened.');
    expect(screen.getByTestId('todo-input')).toBeDisabled();
    expect(screen.getByTestId('todo-due')).toBeDisabled();
    expect(screen.getByTestId('todo-add')).toBeDisabled();
    expect(mock.argsOf('list_tasks')).toHaveLength(0);
  });

  it('adds a task as typed, then empties the fields and keeps the focus in the title', async () => {
    const tasks: Task[] = [];
    const mock = backEnd(() => tasks, {
      add_task: (args) => {
        const added = task({ title: String(args.title).trim() });
        tasks.push(added);
        return added;
      },
    });
    await renderView();
    expect(screen.getByTestId('todo-empty')).toHaveTextContent('Nothing to do yet');
    const input = screen.getByTestId('todo-input');
    fireEvent.change(input, { target: { value: '   ' } });
    expect(screen.getByTestId('todo-add')).toBeDisabled();
    fireEvent.change(input, { target: { value: '  Submit SF2  ' } });
    fireEvent.click(screen.getByTestId('todo-add'));
    await settle();
    expect(mock.argsOf('add_task')).toEqual([{ title: '  Submit SF2  ', due: null }]);
    expect(input).toHaveValue('');
    expect(input).toHaveFocus();
    expect(rowTitles()).toEqual(['Submit SF2']);
  });

  it('keeps the typed title and day when adding fails', async () => {
    backEnd([], { add_task: () => Promise.reject({ code: 'db', message: 'Kelbo could not save that. Try again in a moment.' }) });
    await renderView();
    fireEvent.change(screen.getByTestId('todo-input'), { target: { value: 'Report' } });
    fireEvent.click(screen.getByTestId('todo-due'));
    fireEvent.click(screen.getByTestId('date-today'));
    fireEvent.click(screen.getByTestId('todo-add'));
    await settle();
    expect(screen.getByTestId('todo-input')).toHaveValue('Report');
    expect(screen.getByTestId('todo-due')).toHaveAttribute('data-value', '2025-06-13');
    expect(useAppStore.getState().toasts.map((toast) => toast.text)).toEqual([
      'Kelbo could not save that. Try again in a moment.',
    ]);
  });

  it('pages 25 open tasks by 20, then shows them all', async () => {
    backEnd(Array.from({ length: 25 }, () => task()));
    await renderView();
    expect(screen.getAllByTestId('task-row')).toHaveLength(20);
    const more = screen.getByTestId('todo-more');
    expect(more).toHaveTextContent('Showing 20 of 25');
    fireEvent.click(within(more).getByRole('button'));
    expect(screen.getAllByTestId('task-row')).toHaveLength(25);
    expect(screen.queryByTestId('todo-more')).toBeNull();
  });

  it('completes a task, moves the focus to the next checkbox and offers Undo', async () => {
    const first = task({ title: 'Attendance', due: '2025-06-13', repeat: 'week' });
    const second = task({ title: 'Grades', due: '2025-06-13' });
    let tasks = [first, second];
    const mock = backEnd(() => tasks, {
      complete_task: () => {
        const done = { ...first, doneAt: 1_749_800_000 };
        const next = task({ title: 'Attendance', due: '2025-06-20', repeat: 'week' });
        tasks = [second, next, done];
        return { task: done, next, noNextQuarter: false };
      },
      reopen_task: () => null,
    });
    await renderView();
    fireEvent.click(screen.getAllByTestId('task-check')[0]);
    await settle();
    expect(mock.argsOf('complete_task')).toEqual([{ id: first.id }]);
    const row = document.querySelector(`[data-testid="todo-group"] [data-task="${second.id}"] [data-testid="task-check"]`);
    expect(row).toHaveFocus();
    const [toast] = useAppStore.getState().toasts;
    expect(toast.text).toBe('Done. Next one is due 20 June.');
    expect(toast.undoTask).toEqual({ action: 'reopen', id: first.id });
    expect(screen.getByTestId('todo-done')).toHaveTextContent('Done1');
    expect(screen.getByTestId('todo-done-toggle')).toHaveAttribute('aria-expanded', 'false');

    tasks = [first, second];
    await act(() => undoToast(toast));
    expect(mock.argsOf('reopen_task')).toEqual([{ id: first.id }]);
    expect(useAppStore.getState().toasts.map((t) => t.text)).toEqual(['Back on your list.']);
  });

  it('says everything is done and lists done tasks newest first in the fold', async () => {
    backEnd([task({ title: 'Older', doneAt: 100 }), task({ title: 'Newer', doneAt: 200 })]);
    await renderView();
    expect(screen.getByText('Everything on your list is done.')).toBeInTheDocument();
    fireEvent.click(screen.getByTestId('todo-done-toggle'));
    expect(rowTitles()).toEqual(['Newer', 'Older']);
    expect(screen.getAllByTestId('task-check')[0]).toHaveAccessibleName('Put Newer back on the list');
  });

  it('puts a cleared or escaped title back without a call, and saves a changed one', async () => {
    const report = task({ title: 'Report', due: '2025-06-20' });
    const mock = backEnd([report], { update_task: (args) => ({ ...report, title: args.title }) });
    await renderView();
    fireEvent.click(screen.getByTestId('task-open'));
    const title = screen.getByTestId('task-title');
    fireEvent.change(title, { target: { value: '   ' } });
    fireEvent.blur(title);
    expect(title).toHaveValue('Report');
    fireEvent.change(title, { target: { value: 'Something else' } });
    fireEvent.keyDown(title, { key: 'Escape' });
    expect(title).toHaveValue('Report');
    fireEvent.blur(title);
    expect(mock.argsOf('update_task')).toHaveLength(0);
    fireEvent.change(title, { target: { value: ' Final report ' } });
    fireEvent.blur(title);
    await settle();
    expect(mock.argsOf('update_task')).toEqual([{ id: report.id, title: 'Final report', due: '2025-06-20', repeat: 'never' }]);
  });

  it('offers a repeat only with a due day and a quarter only with usable quarters', async () => {
    const undated = task({ title: 'Undated' });
    const dated = task({ title: 'Dated', due: '2025-06-20', repeat: 'week' });
    const mock = backEnd([undated, dated], { update_task: () => dated });
    await renderView();
    const [datedRow, undatedRow] = screen.getAllByTestId('task-row'); // undated tasks come last
    fireEvent.click(within(undatedRow).getByTestId('task-open'));
    expect(screen.getByTestId('task-repeat')).toBeDisabled();
    expect(screen.getByText('Pick a due date to make it repeat.')).toBeInTheDocument();
    expect(screen.queryByTestId('task-clear-due')).toBeNull();

    fireEvent.click(within(datedRow).getByTestId('task-open'));
    expect(screen.getAllByTestId('task-details')).toHaveLength(1);
    expect(within(screen.getByTestId('task-repeat')).getByRole('option', { name: 'Every quarter' })).toBeDisabled();
    expect(screen.getByTestId('quarter-note')).toHaveTextContent('Add the quarter dates in Settings first.');
    fireEvent.click(screen.getByTestId('task-clear-due'));
    await settle();
    expect(mock.argsOf('update_task')).toEqual([{ id: dated.id, title: 'Dated', due: null, repeat: 'never' }]);
  });

  it('shows a missing file with its note and only the remove button', async () => {
    const path = '/home/teacher/Documents/Gone.pdf';
    const mock = backEnd([task({ files: [{ path, name: 'Gone.pdf', ext: 'pdf', kind: 'pdf', missing: true }] })], {
      detach_file: () => null,
    });
    await renderView();
    fireEvent.click(screen.getByTestId('task-open'));
    const file = screen.getByTestId('task-file');
    expect(file).toHaveClass('is-missing');
    expect(file).toHaveTextContent("Can't find this file. It may have been moved or deleted.");
    expect(within(file).queryByTestId('task-file-open')).toBeNull();
    expect(within(file).getAllByRole('button')).toHaveLength(1);
    fireEvent.click(screen.getByTestId('task-file-remove'));
    await settle();
    expect(mock.argsOf('detach_file')).toEqual([{ id: expect.any(Number), path }]);
  });

  it('searches for files to attach once the typing pauses and attaches the one picked', async () => {
    const hits: FileHit[] = Array.from({ length: 25 }, (_, i) => fileHit({ path: `/home/teacher/Documents/sheet ${i}.docx` }));
    let reply = findResult({ groups: hits.map((latest) => ({ latest, others: [], sameName: [] })) });
    const report = task({ title: 'Report' });
    const mock = backEnd([report], { find: () => reply, attach_file: () => report });
    await renderView();
    fireEvent.click(screen.getByTestId('task-open'));
    fireEvent.click(screen.getByTestId('task-attach'));
    const search = screen.getByTestId('attach-search');
    expect(search).toHaveFocus();
    fireEvent.change(search, { target: { value: '   ' } });
    await act(() => vi.advanceTimersByTimeAsync(attachSearchDelay * 2));
    expect(mock.argsOf('find')).toHaveLength(0);
    fireEvent.change(search, { target: { value: 'shee' } });
    await act(() => vi.advanceTimersByTimeAsync(attachSearchDelay - 50));
    fireEvent.change(search, { target: { value: ' sheet ' } });
    await act(() => vi.advanceTimersByTimeAsync(attachSearchDelay));
    expect(mock.argsOf('find')).toEqual([{ query: 'sheet', filters: { kinds: [], sources: [] } }]);
    expect(screen.getAllByTestId('attach-option')).toHaveLength(20);

    reply = findResult();
    fireEvent.change(search, { target: { value: 'nothing' } });
    expect(screen.queryByText('Nothing found. Try another word.')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(attachSearchDelay));
    expect(screen.getByText('Nothing found. Try another word.')).toBeInTheDocument();

    reply = findResult({ groups: [{ latest: hits[3], others: [], sameName: [] }] });
    fireEvent.change(search, { target: { value: 'sheet 3' } });
    await act(() => vi.advanceTimersByTimeAsync(attachSearchDelay));
    fireEvent.click(screen.getByTestId('attach-option'));
    await settle();
    expect(mock.argsOf('attach_file')).toEqual([{ id: report.id, path: hits[3].path }]);
    expect(screen.queryByTestId('attach-dialog')).toBeNull();
  });

  it('deletes the open task, closes its details and restores it from the toast', async () => {
    const report = task({ title: 'Report' });
    let tasks = [report];
    const mock = backEnd(() => tasks, {
      delete_task: () => {
        tasks = [];
        return null;
      },
      restore_task: () => {
        tasks = [report];
        return null;
      },
    });
    await renderView();
    fireEvent.click(screen.getByTestId('task-open'));
    fireEvent.click(screen.getByTestId('task-delete'));
    await settle();
    expect(useTaskStore.getState().openId).toBeNull();
    const [toast] = useAppStore.getState().toasts;
    expect(toast.text).toBe('Task deleted.');
    await act(() => undoToast(toast));
    expect(mock.argsOf('restore_task')).toEqual([{ id: report.id }]);
    expect(rowTitles()).toEqual(['Report']);
  });

  it('marks the list as seen once, which takes the sidebar badge away', async () => {
    const mock = backEnd([]);
    await renderView(appInfo({}, { todoSeen: false }));
    await settle();
    expect(mock.argsOf('set_settings')).toHaveLength(1);
    expect((mock.argsOf('set_settings')[0].settings as { todoSeen: boolean }).todoSeen).toBe(true);
  });

  it('shows a failed load with Try again and keeps the add box usable', async () => {
    let fail = true;
    backEnd(() => {
      if (fail) throw { code: 'db', message: 'Kelbo could not read its list right now. Try again in a moment.' };
      return [task({ title: 'Back' })];
    });
    await renderView();
    expect(screen.getByTestId('todo-load-failed')).toHaveTextContent('Kelbo could not read its list right now.');
    expect(screen.getByTestId('todo-input')).toBeEnabled();
    fail = false;
    fireEvent.click(screen.getByTestId('todo-load-failed-retry'));
    await settle();
    expect(screen.queryByTestId('todo-load-failed')).toBeNull();
    expect(rowTitles()).toEqual(['Back']);
  });
});
