import { act, fireEvent, screen, within } from '@testing-library/react';
import { useFindStore } from '../find/store';
import { useAppStore } from '../frame/appStore';
import type { FileHit, Op } from '../frame/types';
import { fileHit, journalEntry } from '../test-support/fixtures';
import { findBackEnd as backEnd, renderFindView as renderFind } from '../test-support/findView';
import { frames } from '../test-support/frames';
import { removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';

const home = '/home/teacher';
const gradeSeven = `${home}/Documents/School Files/Grade 7`;
const quiz = fileHit({ path: `${home}/Downloads/quiz.docx` });
const plan = fileHit({ path: `${home}/Downloads/plan.pdf`, kind: 'pdf' });
const list = fileHit({ path: `${home}/Downloads/list.xlsx`, kind: 'excel' });
const beta = fileHit({ path: `${home}/Downloads/beta.docx` });

const op = (id: number, changes: Partial<Op> = {}) => journalEntry({ id, src: '', dst: null, ...changes });

async function select(...files: FileHit[]) {
  for (const file of files) fireEvent.click(screen.getByRole('checkbox', { name: `Select ${file.name}` }));
  await act(async () => {});
}

const bar = () => screen.queryByTestId('action-bar');
const barButtons = () => within(screen.getByTestId('action-bar')).getAllByRole('button').map((b) => b.textContent || b.getAttribute('aria-label'));
const toasts = () => useAppStore.getState().toasts.map((toast) => [toast.text, toast.kind, toast.undoIds ?? []]);
const offersActivity = () => useAppStore.getState().toasts.map((toast) => toast.activity === true);
const rowBody = (file: FileHit) =>
  document.querySelector(`[data-testid="file-row"][data-path="${CSS.escape(file.path)}"] .row-body`);

async function settle() {
  await act(async () => {
    await frames(4);
  });
}

beforeEach(() => {
  resetStores();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  removeMock();
});

describe('the bar', () => {
  it('shows for a selection only, with Rename for one file and a hint that names the keys', async () => {
    backEnd([quiz, plan]);
    await renderFind();
    expect(bar()).toBeNull();
    await select(quiz);
    expect(bar()).toHaveRole('toolbar');
    expect(bar()).toHaveAccessibleName('Selected files');
    expect(screen.getByTestId('action-bar-count')).toHaveTextContent(
      '1 file selected. Shift+F10 goes to Move to, Rename, Pin and Trash.',
    );
    expect(barButtons()).toEqual(['Move to...', 'Rename', 'Pin', 'Trash', 'Clear selection']);
    await select(plan);
    expect(screen.getByTestId('action-bar-count')).toHaveTextContent(
      '2 files selected. Shift+F10 goes to Move to, Pin and Trash.',
    );
    expect(barButtons()).toEqual(['Move to...', 'Pin', 'Trash', 'Clear selection']);
  });

  it.each([
    ['Shift+F10', { key: 'F10', shiftKey: true }],
    ['the context-menu key', { key: 'ContextMenu' }],
  ])('%s moves the focus to the first button, but not while a dialog is open', async (_, key) => {
    backEnd([quiz]);
    await renderFind();
    await select(quiz);
    fireEvent.keyDown(window, key);
    expect(screen.getByRole('button', { name: 'Move to...' })).toHaveFocus();
    fireEvent.click(screen.getByRole('button', { name: 'Trash' }));
    const keep = screen.getByRole('button', { name: 'Keep it' });
    expect(keep).toHaveFocus();
    fireEvent.keyDown(window, key);
    expect(keep).toHaveFocus();
  });

  it('Clear selection clears it and focuses the first selected row', async () => {
    backEnd([quiz, plan]);
    await renderFind();
    await select(plan, quiz);
    fireEvent.click(screen.getByRole('button', { name: 'Clear selection' }));
    await settle();
    expect(bar()).toBeNull();
    expect(rowBody(plan)).toHaveFocus();
  });
});

describe('Move to', () => {
  const destinations = [
    { path: gradeSeven, label: 'School Files > Grade 7', recent: false },
    { path: `${home}/Documents`, label: 'Documents', recent: false },
  ];

  async function moveTo(folderLabel: string) {
    fireEvent.click(screen.getByRole('button', { name: 'Move to...' }));
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: folderLabel }));
    await act(async () => void fireEvent.click(screen.getByTestId('move-confirm')));
    await settle();
  }

  it('moves two files, says where, offers Undo over their moves with the web-stamp note, and focuses the first', async () => {
    const movedQuiz = fileHit({ path: `${gradeSeven}/quiz.docx` });
    const movedPlan = fileHit({ path: `${gradeSeven}/plan.pdf` });
    const { mock, show } = backEnd([quiz, plan, list], {
      list_destinations: () => destinations,
      move_files: () => {
        show([movedQuiz, movedPlan, list]);
        return { batch: 'move-1-0', moved: [movedQuiz.path, movedPlan.path], failed: [] };
      },
      list_activity: () => [
        op(12, { dst: movedPlan.path, stampLost: true, batch: 'move-1-0' }),
        op(11, { dst: movedQuiz.path, batch: 'move-1-0' }),
        op(10, { dst: `${gradeSeven}/older.docx` }),
      ],
    });
    await renderFind();
    await select(quiz, plan);
    fireEvent.click(screen.getByRole('button', { name: 'Move to...' }));
    await act(async () => {});
    expect(screen.getByRole('dialog')).toHaveAccessibleName('Move 2 files to');
    fireEvent.click(screen.getByRole('button', { name: 'School Files > Grade 7' }));
    await act(async () => void fireEvent.click(screen.getByTestId('move-confirm')));
    await settle();
    expect(mock.argsOf('move_files')).toEqual([{ paths: [quiz.path, plan.path], destination: gradeSeven }]);
    expect(screen.queryByTestId('folder-picker')).toBeNull();
    expect(useFindStore.getState().selected).toEqual([]);
    expect(toasts()).toEqual([
      [
        'Moved 2 files to School Files > Grade 7. Your computer will no longer mark 1 of them as from the internet.',
        'info',
        [12, 11],
      ],
    ]);
    // The lists were refreshed before Activity was read for the Undo.
    const commands = mock.calls.map((call) => call.command);
    expect(commands.lastIndexOf('find')).toBeLessThan(commands.indexOf('list_activity'));
    expect(rowBody(movedQuiz)).toHaveFocus();
  });

  it('moves one downloaded file that loses its mark', async () => {
    const moved = `${home}/Documents/quiz.docx`;
    backEnd([quiz, plan], {
      list_destinations: () => destinations,
      move_files: () => ({ batch: null, moved: [moved], failed: [] }),
      list_activity: () => [op(3, { dst: moved, stampLost: true })],
    });
    await renderFind();
    await select(quiz);
    await moveTo('Documents');
    expect(toasts()).toEqual([['Moved to Documents. Your computer will no longer mark it as from the internet.', 'info', [3]]]);
  });

  it('offers no Undo and no note when Activity cannot be read after the move', async () => {
    backEnd([quiz], {
      list_destinations: () => destinations,
      move_files: () => ({ batch: null, moved: [`${home}/Documents/quiz.docx`], failed: [] }),
      list_activity: () => Promise.reject({ code: 'db', message: '' }),
    });
    await renderFind();
    await select(quiz);
    await moveTo('Documents');
    expect(toasts()).toEqual([['Moved to Documents.', 'info', []]]);
  });

  it('tells what moved, with Undo, how many stayed and why each did, and offers Activity, which lists one of them', async () => {
    const movedQuiz = fileHit({ path: `${gradeSeven}/quiz.docx` });
    const movedList = fileHit({ path: `${gradeSeven}/list.xlsx` });
    const { show } = backEnd([quiz, beta, plan, list], {
      list_destinations: () => destinations,
      move_files: () => {
        show([movedQuiz, plan, movedList]);
        return {
          batch: 'move-1-0',
          moved: [movedQuiz.path, movedList.path],
          failed: [
            { name: 'beta.docx', message: 'That file is no longer there. Search for it in Find.' },
            { name: 'plan.pdf', message: 'That file is open in another program. Close it there, then try again.' },
          ],
        };
      },
      // beta.docx was gone before its move was tried, so only plan.pdf has an entry.
      list_activity: () => [
        op(13, { dst: movedList.path, batch: 'move-1-0' }),
        op(12, { status: 'failed', src: plan.path, dst: `${gradeSeven}/plan.pdf`, batch: 'move-1-0' }),
        op(11, { dst: movedQuiz.path, batch: 'move-1-0' }),
      ],
    });
    await renderFind();
    await select(quiz, beta, plan, list);
    await moveTo('School Files > Grade 7');
    expect(toasts()).toEqual([
      [
        'Moved 2 of 4 files to School Files > Grade 7. 2 files stayed where they were. beta.docx: That file is no longer there. Search for it in Find. plan.pdf: That file is open in another program. Close it there, then try again.',
        'error',
        [13, 11],
      ],
    ]);
    expect(offersActivity()).toEqual([true]);
    expect(useFindStore.getState().selected).toEqual([]);
    expect(rowBody(movedQuiz)).toHaveFocus();
  });

  it('offers no Activity when the file that stayed was refused before its move was tried', async () => {
    const movedQuiz = fileHit({ path: `${gradeSeven}/quiz.docx` });
    const { show } = backEnd([quiz, beta], {
      list_destinations: () => destinations,
      move_files: () => {
        show([movedQuiz]);
        return {
          batch: 'move-1-0',
          moved: [movedQuiz.path],
          failed: [{ name: 'beta.docx', message: 'That file is no longer there. Search for it in Find.' }],
        };
      },
      list_activity: () => [op(11, { dst: movedQuiz.path, batch: 'move-1-0' })],
    });
    await renderFind();
    await select(quiz, beta);
    await moveTo('School Files > Grade 7');
    expect(toasts()).toEqual([
      [
        'Moved 1 of 2 files to School Files > Grade 7. beta.docx: That file is no longer there. Search for it in Find.',
        'error',
        [11],
      ],
    ]);
    expect(offersActivity()).toEqual([false]);
  });

  it('keeps the selection when no file moved and names every file that stayed', async () => {
    const { mock } = backEnd([quiz, plan], {
      list_destinations: () => destinations,
      move_files: () => ({
        batch: null,
        moved: [],
        failed: [
          { name: 'plan.pdf', message: 'That file is no longer there. Search for it in Find.' },
          { name: 'quiz.docx', message: 'That file is no longer there. Search for it in Find.' },
        ],
      }),
    });
    await renderFind();
    await select(plan, quiz);
    const before = mock.argsOf('find').length;
    await moveTo('Documents');
    expect(toasts()).toEqual([
      ['2 files stayed where they were. plan.pdf and quiz.docx: That file is no longer there. Search for it in Find.', 'error', []],
    ]);
    expect(mock.argsOf('find').length).toBe(before + 1);
    expect(useFindStore.getState().selected).toEqual([plan.path, quiz.path]);
    expect(rowBody(plan)).toHaveFocus();
  });

  it('keeps the selection after a failed move, refreshes and focuses the first selected row', async () => {
    const { mock } = backEnd([quiz, plan], {
      list_destinations: () => destinations,
      move_files: () => Promise.reject({ code: 'inUse', message: '', path: plan.path }),
    });
    await renderFind();
    await select(plan, quiz);
    const before = mock.argsOf('find').length;
    await moveTo('Documents');
    expect(toasts()).toEqual([['That file is open in another program. Close it there, then try again.', 'error', []]]);
    expect(mock.argsOf('find').length).toBe(before + 1);
    expect(useFindStore.getState().selected).toEqual([plan.path, quiz.path]);
    expect(rowBody(plan)).toHaveFocus();
  });
});

describe('Pin', () => {
  it('pins each selected file, clears the selection and says so', async () => {
    const { mock } = backEnd([quiz, plan], { set_pinned: () => null });
    await renderFind();
    await select(plan, quiz);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Pin' })));
    await settle();
    expect(mock.argsOf('set_pinned')).toEqual([
      { path: plan.path, pinned: true },
      { path: quiz.path, pinned: true },
    ]);
    expect(useFindStore.getState().selected).toEqual([]);
    expect(toasts()).toEqual([['Pinned to the top of Find.', 'info', []]]);
    expect(rowBody(plan)).toHaveFocus();
  });

  it('stops at the first failure and keeps the selection', async () => {
    const { mock } = backEnd([quiz, plan, list], {
      set_pinned: (args) => (args.path === plan.path ? Promise.reject({ code: 'db', message: '' }) : null),
    });
    await renderFind();
    await select(quiz, plan, list);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Pin' })));
    await settle();
    expect(mock.argsOf('set_pinned').map((args) => args.path)).toEqual([quiz.path, plan.path]);
    expect(toasts()).toEqual([['Kelbo could not read its list right now. Try again in a moment.', 'error', []]]);
    expect(useFindStore.getState().selected).toEqual([quiz.path, plan.path, list.path]);
  });
});

describe('Trash', () => {
  const seven = Array.from({ length: 7 }, (_, i) => fileHit({ path: `${home}/Desktop/old ${i + 1}.docx` }));

  it('asks first: five names, the rest counted, and closes on Keep them', async () => {
    const { mock } = backEnd(seven);
    await renderFind();
    await select(...seven);
    fireEvent.click(screen.getByRole('button', { name: 'Trash' }));
    const dialog = screen.getByTestId('recycle-confirm');
    expect(dialog).toHaveAccessibleName('Move 7 files to the Trash?');
    expect(within(within(dialog).getByRole('list', { name: 'Files' })).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'old 1.docx',
      'old 2.docx',
      'old 3.docx',
      'old 4.docx',
      'old 5.docx',
      'and 2 more',
    ]);
    expect(dialog).toHaveTextContent(
      'Files on this computer go to the Trash, so you can bring them back from Activity or from the Trash. A file on a flash drive or a network folder stays where it is.',
    );
    fireEvent.click(within(dialog).getByRole('button', { name: 'Keep them' }));
    expect(screen.queryByTestId('recycle-confirm')).toBeNull();
    expect(mock.argsOf('recycle_files')).toEqual([]);
  });

  it('speaks of one file in the singular', async () => {
    backEnd([quiz]);
    await renderFind();
    await select(quiz);
    fireEvent.click(screen.getByRole('button', { name: 'Trash' }));
    const dialog = screen.getByTestId('recycle-confirm');
    expect(dialog).toHaveAccessibleName('Move this file to the Trash?');
    expect(dialog).toHaveTextContent('A file on this computer goes to the Trash, so you can bring it back');
    expect(within(dialog).getByRole('button', { name: 'Keep it' })).toBeInTheDocument();
  });

  const recycled = (file: FileHit, id: number, changes: Partial<Op> = {}) =>
    op(id, { kind: 'recycle', src: file.path, dst: file.path, batch: 'recycle-1-0', ...changes });
  const openInWord = 'That file is open in another program. Close it there, then try again.';
  const gone = 'That file is no longer there. Search for it in Find.';
  // Files gone from the disk before the trip: the reply names them, but no entry of theirs is written.
  const goneMeanwhile = (...files: FileHit[]) => files.map((file) => ({ name: file.name, message: gone }));

  it.each([
    ['all sent', [quiz, plan], (f: FileHit[]) => [recycled(f[0], 1), recycled(f[1], 2)], [], ['2 files moved to the Trash.', 'info', [1, 2]], false],
    ['one sent', [quiz], (f: FileHit[]) => [recycled(f[0], 1, { batch: null })], [], ['Moved to the Trash.', 'info', [1]], false],
    [
      'one of three failed',
      [quiz, plan, list],
      (f: FileHit[]) => [recycled(f[0], 1), recycled(f[1], 2, { status: 'failed', dst: null, message: openInWord }), recycled(f[2], 3)],
      [],
      [`Moved 2 of 3 to the Trash. plan.pdf: ${openInWord}`, 'error', [1, 3]],
      true,
    ],
    [
      'two of four gone from the disk meanwhile',
      [quiz, beta, plan, list],
      (f: FileHit[]) => [recycled(f[0], 1), recycled(f[2], 3)],
      goneMeanwhile(beta, list),
      [`Moved 2 of 4 to the Trash. 2 files did not go to the Trash. beta.docx and list.xlsx: ${gone}`, 'error', [1, 3]],
      false,
    ],
    [
      'all gone from the disk meanwhile',
      [quiz, plan],
      () => [],
      goneMeanwhile(quiz, plan),
      [`2 files did not go to the Trash. quiz.docx and plan.pdf: ${gone}`, 'error', []],
      false,
    ],
  ])('%s', async (_, files, reply, failed, expected, listed) => {
    const { mock, show } = backEnd([...files], {
      recycle_files: () => {
        const entries = reply(files);
        show(files.filter((file) => entries.some((entry) => entry.status === 'failed' && entry.src === file.path)));
        return { entries, failed };
      },
    });
    await renderFind();
    await select(...files);
    fireEvent.click(screen.getByRole('button', { name: 'Trash' }));
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Move to Trash' })));
    await settle();
    expect(mock.argsOf('recycle_files')).toEqual([{ paths: files.map((file) => file.path) }]);
    expect(screen.queryByTestId('recycle-confirm')).toBeNull();
    expect(useFindStore.getState().selected).toEqual([]);
    expect(toasts()).toEqual([expected]);
    // Activity lists a file that was tried and did not go, never one gone before it was tried.
    expect(offersActivity()).toEqual([listed]);
  });

  it('tells a file refused before its entry apart from those that went, with Undo over those', async () => {
    const outside = 'Kelbo only changes files in the folders it looks in. Check Settings.';
    backEnd([quiz, plan, list], {
      recycle_files: () => ({ entries: [recycled(quiz, 1), recycled(list, 3)], failed: [{ name: 'plan.pdf', message: outside }] }),
    });
    await renderFind();
    await select(quiz, plan, list);
    fireEvent.click(screen.getByRole('button', { name: 'Trash' }));
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Move to Trash' })));
    await settle();
    expect(toasts()).toEqual([[`Moved 2 of 3 to the Trash. plan.pdf: ${outside}`, 'error', [1, 3]]]);
    expect(offersActivity()).toEqual([false]);
  });

  it('focuses the file that stayed when no neighbour is left', async () => {
    backEnd([quiz, plan], {
      recycle_files: () => ({
        entries: [recycled(quiz, 1), recycled(plan, 2, { status: 'failed', dst: null, message: openInWord })],
        failed: [],
      }),
    });
    await renderFind();
    await select(quiz, plan);
    fireEvent.click(screen.getByRole('button', { name: 'Trash' }));
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Move to Trash' })));
    await settle();
    // Both rows were selected, so there is no neighbour: the row of the file that stayed takes it.
    expect(rowBody(plan)).toHaveFocus();
  });

  it('a failed call keeps the selection and shows the error', async () => {
    backEnd([quiz], {
      recycle_files: () => Promise.reject({ code: 'outsideRoots', message: '' }),
    });
    await renderFind();
    await select(quiz);
    fireEvent.click(screen.getByRole('button', { name: 'Trash' }));
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Move to Trash' })));
    await settle();
    expect(toasts()).toEqual([['Kelbo only changes files in the folders it looks in. Check Settings.', 'error', []]]);
    expect(useFindStore.getState().selected).toEqual([quiz.path]);
    expect(rowBody(quiz)).toHaveFocus();
  });
});
