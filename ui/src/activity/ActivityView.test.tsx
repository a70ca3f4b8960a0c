import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import type { Op } from '../frame/types';
import { appInfo, findResult, journalEntry } from '../test-support/fixtures';
import { frames } from '../test-support/frames';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';
import { ActivityView } from './ActivityView';
import { recycleLostMessage } from './opText';

type Handlers = Record<string, (args: Record<string, unknown>) => unknown>;

const home = '/home/teacher';
const now = new Date(2026, 5, 10, 15);
const today = Math.floor(now.getTime() / 1000) - 3600;
const yesterday = today - 86_400;
let nextId = 1000;

const op = (changes: Partial<Op> = {}) => journalEntry({ id: nextId--, createdAt: today, ...changes });

function backEnd(entries: Op[] | (() => Op[] | Promise<Op[]>), handlers: Handlers = {}) {
  return installMock({
    list_activity: () => (typeof entries === 'function' ? entries() : entries),
    find: () => findResult(),
    renderer_log: () => null,
    ...handlers,
  });
}

async function renderView() {
  const info = appInfo({}, { tourDone: true });
  useAppStore.setState({ info, view: 'activity' });
  render(
    <main data-testid="main">
      <ActivityView info={info} />
    </main>,
  );
  await act(async () => {});
}

const toasts = () => useAppStore.getState().toasts.map((toast) => [toast.text, toast.kind]);
const rowTexts = () => screen.queryAllByTestId('activity-row').map((row) => row.querySelector('.activity-text')?.textContent);

beforeEach(() => {
  resetStores();
  vi.useFakeTimers({ now, shouldAdvanceTime: true });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeMock();
});

describe('the list', () => {
  it('shows placeholder rows while loading, then the entries by day', async () => {
    let answer: (entries: Op[]) => void = () => {};
    backEnd(() => new Promise<Op[]>((resolve) => (answer = resolve)));
    await renderView();
    expect(screen.getByRole('status', { name: 'Loading activity...' })).toBeInTheDocument();
    await act(async () => answer([op({ kind: 'rename', src: `${home}/Desktop/a.docx`, dst: `${home}/Desktop/b.docx` }), op({ createdAt: yesterday })]));
    expect(screen.queryByRole('status', { name: 'Loading activity...' })).toBeNull();
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual(['Today', 'Yesterday']);
    expect(rowTexts()).toEqual(['Renamed a.docxnow b.docx · today 2:00 PM', 'Moved quiz.docxin Downloads to School Files > Grade 7 · yesterday']);
  });

  it('says when nothing happened yet', async () => {
    backEnd([]);
    await renderView();
    expect(screen.getByText('Nothing yet')).toBeInTheDocument();
    expect(screen.getByTestId('activity-view')).toHaveTextContent('When Kelbo files something or you move a file, it shows up here.');
  });

  it('shows a failed load with Try again, and keeps the list it had', async () => {
    let fail = true;
    const mock = backEnd(() => (fail ? Promise.reject({ code: 'db', message: '' }) : [op()]));
    await renderView();
    const notice = screen.getByTestId('activity-load-failed');
    expect(notice).toHaveTextContent('Kelbo could not read its list right now. Try again in a moment.');
    expect(mock.argsOf('renderer_log')).toEqual([{ level: 'error', message: 'Kelbo could not read its list right now. Try again in a moment.' }]);
    fail = false;
    await act(async () => void fireEvent.click(within(notice).getByRole('button', { name: 'Try again' })));
    expect(screen.queryByTestId('activity-load-failed')).toBeNull();
    expect(rowTexts()).toHaveLength(1);
  });

  it.each([
    ['3 singles and 2 batches today, 4 yesterday', [3, 2, 4, 20], 10, 'Showing 10 of 29', 'Show 19 more'],
    ['40 today', [40, 0, 0, 0], 30, 'Showing 30 of 40', 'Show 10 more'],
    ['100 today', [100, 0, 0, 0], 30, 'Showing 30 of 100', 'Show 20 more'],
  ])('sizes the first page by today and yesterday: %s', async (_, [singles, batches, older, oldest], first, showing, more) => {
    const entries = [
      ...Array.from({ length: singles }, () => op()),
      ...Array.from({ length: batches }, (__, i) => [op({ batch: `move-1-${i}` }), op({ batch: `move-1-${i}` })]).flat(),
      ...Array.from({ length: older }, () => op({ createdAt: yesterday })),
      ...Array.from({ length: oldest }, () => op({ createdAt: today - 30 * 86_400 })),
    ];
    backEnd(entries);
    await renderView();
    const shown = screen.getAllByTestId(/^activity-(row|batch)$/).length;
    expect(shown).toBe(first);
    const paging = screen.getByTestId('activity-more');
    expect(paging).toHaveTextContent(showing);
    expect(within(paging).getByRole('button')).toHaveTextContent(more);
  });
});

describe('an entry', () => {
  it('offers Undo and Show in folder when done, and shows what an undone one is', async () => {
    const mock = backEnd([op({ id: 5 }), op({ id: 4, status: 'undone' }), op({ id: 3, kind: 'recycle' })], { reveal_path: () => null });
    await renderView();
    const [done, undone, recycled] = screen.getAllByTestId('activity-row');
    fireEvent.click(within(done).getByRole('button', { name: 'Show quiz.docx in its folder' }));
    expect(mock.argsOf('reveal_path')).toEqual([{ path: `${home}/Documents/School Files/Grade 7/quiz.docx` }]);
    expect(within(done).getByTestId('undo')).toBeInTheDocument();
    expect(done.querySelector('.activity-mark')).toHaveClass('is-filed');
    expect(within(undone).queryByRole('button')).toBeNull();
    expect(undone).toHaveTextContent('Undone');
    expect(undone).toHaveClass('is-muted');
    expect(within(recycled).queryByTestId('activity-show')).toBeNull();
    expect(within(recycled).getByTestId('undo')).toBeInTheDocument();
  });

  it('shows a failure with its state and a way to the file, except a file the computer removed', async () => {
    const mock = backEnd(
      [
        op({ status: 'failed', dst: null, message: 'That file is open in another program.' }),
        op({ kind: 'recycle', status: 'failed', dst: null, message: recycleLostMessage }),
      ],
      { reveal_path: () => Promise.reject({ code: 'notFound', message: '' }) },
    );
    await renderView();
    const [moveFailed, lost] = screen.getAllByTestId('activity-row');
    expect(moveFailed).toHaveTextContent('Could not move quiz.docxThat file is open in another program · today 2:00 PM');
    expect(moveFailed).toHaveTextContent('Not done');
    await act(async () => void fireEvent.click(within(moveFailed).getByTestId('failed-reveal')));
    expect(mock.argsOf('reveal_path')).toEqual([{ path: `${home}/Downloads/quiz.docx` }]);
    expect(toasts()).toEqual([['That file is no longer where it was. Try searching for it.', 'error']]);
    expect(lost).toHaveTextContent('Not done');
    expect(within(lost).queryByTestId('failed-reveal')).toBeNull();
  });
});

describe('a change an exit cut short on a drive that is out', () => {
  const stick = '/media/teacher/STICK';

  it('says what it waits for and offers nothing to do', async () => {
    backEnd([
      op({ status: 'pending', dst: `${stick}/Lessons/quiz.docx`, waitingFor: stick }),
      op({ kind: 'rename', status: 'done', src: `${stick}/a.docx`, dst: `${stick}/A.docx`, waitingFor: stick }),
    ]);
    await renderView();
    for (const row of screen.getAllByTestId('activity-row')) {
      expect(within(row).queryByRole('button')).toBeNull();
      expect(row).toHaveTextContent('Waiting');
      expect(row).toHaveTextContent('Kelbo finishes this change once it can reach STICK again');
    }
    expect(rowTexts()[0]).toContain('quiz.docx is waiting for STICK');
    expect(rowTexts()[1]).toContain('a.docx is waiting for STICK');
  });

  it('stands below the head of its batch, which speaks of the settled files only', async () => {
    backEnd([
      op({ batch: 'move-1-0', status: 'pending', dst: `${stick}/q.docx`, waitingFor: stick }),
      op({ batch: 'move-1-0' }),
      op({ batch: 'move-1-0' }),
    ]);
    await renderView();
    const block = screen.getByTestId('activity-batch');
    expect(block.querySelector('.activity-head')).toHaveTextContent('Moved 2 files');
    const waiting = within(block).getAllByTestId('activity-batch-waiting');
    expect(waiting).toHaveLength(1);
    expect(waiting[0]).toHaveTextContent('quiz.docx is waiting for STICK');
    expect(within(waiting[0]).queryByRole('button')).toBeNull();
    expect(within(block).getByTestId('undo-batch')).toBeInTheDocument();
  });
});

describe('a batch', () => {
  const month = `${home}/Documents/School Files/Word/2026-03`;

  it('with two failed files: its title, the warning mark and the failed rows', async () => {
    backEnd([
      ...Array.from({ length: 3 }, (_, i) => op({ batch: 'move-1-0', dst: `${month}/f${i}.docx` })),
      ...Array.from({ length: 2 }, () => op({ batch: 'move-1-0', status: 'failed', dst: null, message: 'It is open.' })),
    ]);
    await renderView();
    const block = screen.getByTestId('activity-batch');
    expect(block).toHaveAttribute('data-batch', 'move-1-0');
    expect(block.querySelector('.activity-head')).toHaveTextContent('Moved 3 of 5 files to March 2026from Downloads · today 2:00 PM');
    expect(block.querySelector('.activity-head .activity-mark')).toHaveClass('is-warning');
    const failed = within(block).getAllByTestId('activity-batch-failed');
    expect(failed).toHaveLength(2);
    // Inside a batch the reason is whole, with its period, and no time.
    expect(failed[0]).toHaveTextContent('Could not move quiz.docxIt is open.Not done');
    expect(within(block).getByTestId('undo-batch')).toBeInTheDocument();
  });

  it('with one file put back: the still-moved files each have their own Undo, and Undo all stays', async () => {
    backEnd([op({ batch: 'move-1-0', status: 'undone' }), op({ batch: 'move-1-0' }), op({ batch: 'move-1-0' })]);
    await renderView();
    const block = screen.getByTestId('activity-batch');
    expect(block.querySelector('.activity-title')).toHaveTextContent('Put back 1 of 3 files');
    const still = within(block).getAllByTestId('activity-batch-still');
    expect(still).toHaveLength(2);
    expect(still[0]).toHaveTextContent('Moved quiz.docxStill in its new place. Undo it on its own to try again.');
    expect(within(still[0]).getByTestId('undo')).toBeInTheDocument();
    expect(within(block).getByTestId('undo-batch')).toBeInTheDocument();
  });

  it.each([
    ['recycle-1-0', 'recycle', 'Could not move 2 files to the Trash', 'Not done'],
    ['kelbo-1-0', 'autoSort', 'Could not file 2 files', 'Not done'],
  ] as const)('%s that failed whole reads "Not done"', async (batch, kind, title, state) => {
    backEnd([op({ batch, kind, status: 'failed', dst: null }), op({ batch, kind, status: 'failed', dst: null })]);
    await renderView();
    const head = screen.getByTestId('activity-batch').querySelector('.activity-head') as HTMLElement;
    expect(head).toHaveTextContent(title);
    expect(within(head).getByText(state)).toBeInTheDocument();
    expect(within(head).queryByTestId('undo-batch')).toBeNull();
  });

  it('put back whole reads "Undone" and is drawn muted', async () => {
    backEnd([op({ batch: 'move-1-0', status: 'undone' }), op({ batch: 'move-1-0', status: 'undone' })]);
    await renderView();
    const head = screen.getByTestId('activity-batch').querySelector('.activity-head') as HTMLElement;
    expect(head).toHaveTextContent('Put back 2 files');
    expect(head).toHaveTextContent('Undone');
    expect(head).toHaveClass('is-muted');
  });
});

describe('Undo from the view', () => {
  it('undoes one change, says so, reloads the list and Find, and keeps the focus on its row', async () => {
    let status: Op['status'] = 'done';
    const mock = backEnd(() => [op({ id: 7, status })], {
      undo: () => {
        status = 'undone';
        return null;
      },
    });
    await renderView();
    await act(async () => void fireEvent.click(screen.getByTestId('undo')));
    await act(() => frames(4));
    expect(mock.argsOf('undo')).toEqual([{ id: 7 }]);
    expect(toasts()).toEqual([['Put back where it was.', 'info']]);
    expect(mock.calls.map((call) => call.command)).toEqual(['list_activity', 'undo', 'list_activity', 'find']);
    // Its Undo button is gone with the reload; the row itself takes the focus.
    expect(screen.getByTestId('activity-row')).toHaveTextContent('Undone');
    expect(screen.getByTestId('activity-row')).toHaveFocus();
  });

  it('undoes a batch and reports the files that stayed as an error', async () => {
    const mock = backEnd([op({ batch: 'move-1-0' }), op({ batch: 'move-1-0' }), op({ batch: 'move-1-0' })], {
      undo_batch: () => ({ undone: 2, failed: [{ name: 'quiz.docx', message: 'It is open in Word.' }] }),
    });
    await renderView();
    await act(async () => void fireEvent.click(screen.getByTestId('undo-batch')));
    await act(() => frames(4));
    expect(mock.argsOf('undo_batch')).toEqual([{ batch: 'move-1-0' }]);
    expect(toasts()).toEqual([['Put back 2 of 3. quiz.docx: It is open in Word.', 'error']]);
    expect(mock.argsOf('list_activity')).toHaveLength(2);
    expect(screen.getByTestId('undo-batch')).toHaveFocus();
  });

  it('a failed undo shows its error and leaves the list as it was', async () => {
    const mock = backEnd([op({ id: 3 })], { undo: () => Promise.reject({ code: 'validation', message: 'Only completed changes can be undone. Open Activity to check it.' }) });
    await renderView();
    await act(async () => void fireEvent.click(screen.getByTestId('undo')));
    await act(() => frames(4));
    expect(toasts()).toEqual([['Only completed changes can be undone. Open Activity to check it.', 'error']]);
    expect(mock.argsOf('list_activity')).toHaveLength(1);
    expect(screen.getByTestId('undo')).toHaveFocus();
  });
});
