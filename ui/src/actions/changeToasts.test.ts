import type { ItemFailure, Op } from '../frame/types';
import { journalEntry } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import {
  moveFailureText,
  movedOpsForUndo,
  readMoveJournal,
  recycleFailureText,
  recycleStayedListed,
  stampLostNote,
} from './changeToasts';

const op = (changes: Partial<Op> = {}) =>
  journalEntry({ kind: 'recycle', src: '/home/teacher/Desktop/quiz.docx', dst: '/home/teacher/Desktop/quiz.docx', ...changes });

afterEach(() => {
  removeMock();
  vi.restoreAllMocks();
});

describe('recycleFailureText', () => {
  const fallback =
    'Your computer could not move it to the Trash. Open the Trash to check, or delete it in your file manager if you are sure.';
  const inUse = 'That file is open in another program. Close it there, then try again.';
  it.each([
    ['nothing failed', [op(), op()], null],
    ['an empty reply', [], null],
    [
      'one of three failed',
      [op(), op({ status: 'failed', src: '/home/teacher/Desktop/plan.pdf', message: inUse }), op()],
      `Moved 2 of 3 to the Trash. plan.pdf: ${inUse}`,
    ],
    [
      'the only file failed with a technical message',
      [op({ status: 'failed', src: 'C:\\Users\\t\\a.docx', message: 'failed (os error 5)' })],
      `a.docx: ${fallback}`,
    ],
    ['a failure without a name or message', [op({ status: 'failed', src: '', message: null })], `That file: ${fallback}`],
    [
      'every failure is named with its reason, and how many did not go',
      [op({ status: 'failed', src: '/d/first.pdf', message: 'One.' }), op({ status: 'failed', src: '/d/second.pdf', message: 'Two.' })],
      '2 files did not go to the Trash. first.pdf: One. second.pdf: Two.',
    ],
    [
      'two of four failed',
      [op(), op({ status: 'failed', src: '/d/beta.docx', message: inUse }), op(), op({ status: 'failed', src: '/d/c.pdf', message: 'Two.' })],
      `Moved 2 of 4 to the Trash. 2 files did not go to the Trash. beta.docx: ${inUse} c.pdf: Two.`,
    ],
    [
      'files with one reason are named together before it, in the order of the first',
      [
        op({ status: 'failed', src: '/d/a.docx', message: inUse }),
        op({ status: 'failed', src: '/d/b.pdf', message: 'failed (os error 5)' }),
        op({ status: 'failed', src: '/d/c.xlsx', message: inUse }),
        op({ status: 'failed', src: '/d/d.txt', message: inUse }),
        op({ status: 'failed', src: '/d/e.txt', message: null }),
      ],
      `5 files did not go to the Trash. a.docx, c.xlsx and d.txt: ${inUse} b.pdf and e.txt: ${fallback}`,
    ],
  ])('%s', (_, entries, expected) => {
    expect(recycleFailureText({ entries, failed: [] })).toBe(expected);
  });

  const outside = 'Kelbo only changes files in the folders it looks in. Check Settings.';
  const gone = 'That file is no longer there. Search for it in Find.';
  it.each([
    ['a file refused before its entry, after two that went', [op(), op()], [{ name: 'notes.txt', message: outside }], `Moved 2 of 3 to the Trash. notes.txt: ${outside}`],
    ['only a refused file', [], [{ name: 'notes.txt', message: outside }], `notes.txt: ${outside}`],
    [
      'a failed entry is named before a refused file',
      [op({ status: 'failed', src: '/d/first.pdf', message: 'One.' })],
      [{ name: 'second.pdf', message: 'Two.' }],
      '2 files did not go to the Trash. first.pdf: One. second.pdf: Two.',
    ],
    [
      'two of four gone from the disk meanwhile',
      [op(), op()],
      [
        { name: 'beta.docx', message: gone },
        { name: 'list.xlsx', message: gone },
      ],
      `Moved 2 of 4 to the Trash. 2 files did not go to the Trash. beta.docx and list.xlsx: ${gone}`,
    ],
  ])('%s', (_, entries: Op[], failed: ItemFailure[], expected) => {
    expect(recycleFailureText({ entries, failed })).toBe(expected);
  });
});

describe('moveFailureText', () => {
  const gone = 'That file is no longer there. Search for it in Find.';
  it.each([
    ['nothing stayed', ['/d/a.docx'], [], null],
    ['one of three stayed', ['/d/a.docx', '/d/c.docx'], [{ name: 'b.docx', message: gone }], `Moved 2 of 3 files to School Files > Grade 5. b.docx: ${gone}`],
    ['the only file stayed', [], [{ name: 'b.docx', message: gone }], `b.docx: ${gone}`],
    [
      'two of four stayed',
      ['/d/a.docx', '/d/c.docx'],
      [{ name: 'beta.docx', message: gone }, { name: 'd.docx', message: 'Two.' }],
      `Moved 2 of 4 files to School Files > Grade 5. 2 files stayed where they were. beta.docx: ${gone} d.docx: Two.`,
    ],
    [
      'none of three moved',
      [],
      [{ name: 'a.docx', message: gone }, { name: 'b.docx', message: gone }, { name: 'c.docx', message: gone }],
      `3 files stayed where they were. a.docx, b.docx and c.docx: ${gone}`,
    ],
    [
      'a reason that is no clean sentence',
      ['/d/a.docx'],
      [{ name: '', message: 'failed (os error 5)' }],
      'Moved 1 of 2 files to School Files > Grade 5. That file: It is still where it was. Try again from Find.',
    ],
  ])('%s', (_, moved: string[], failed: ItemFailure[], expected) => {
    expect(moveFailureText({ batch: null, moved, failed }, 'School Files > Grade 5')).toBe(expected);
  });
});

describe('stampLostNote', () => {
  it.each([
    [[op({ stampLost: false })], ''],
    [[], ''],
    [[op({ stampLost: true })], ' Your computer will no longer mark it as from the internet.'],
    [[op({ stampLost: true }), op({ stampLost: true })], ' Your computer will no longer mark them as from the internet.'],
    [[op({ stampLost: true }), op({ stampLost: false })], ' Your computer will no longer mark 1 of them as from the internet.'],
  ])('%#', (entries, expected) => {
    expect(stampLostNote(entries)).toBe(expected);
  });
});

describe('movedOpsForUndo', () => {
  it('keeps the done moves to the given paths, in the order of the list', async () => {
    const a = '/home/teacher/Documents/School Files/a.docx';
    const b = '/home/teacher/Documents/School Files/b.docx';
    const kept = [op({ id: 9, kind: 'move', dst: b }), op({ id: 7, kind: 'move', dst: a })];
    installMock({
      list_activity: () => [
        kept[0],
        op({ id: 8, kind: 'move', dst: '/elsewhere/c.docx' }),
        op({ id: 6, kind: 'move', dst: a, status: 'undone' }),
        op({ id: 5, kind: 'rename', dst: a }),
        op({ id: 4, kind: 'move', dst: null }),
        kept[1],
      ],
    });
    expect((await movedOpsForUndo([a, b])).map((entry) => entry.id)).toEqual([9, 7]);
  });

  it('gives none, with a warning and a log line, when Activity cannot be read', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const mock = installMock({ list_activity: () => Promise.reject({ code: 'db', message: '' }), renderer_log: () => null });
    expect(await movedOpsForUndo(['/x'])).toEqual([]);
    expect(warn).toHaveBeenCalledWith('Kelbo: could not read Activity for Undo', 'db');
    expect(mock.argsOf('renderer_log')).toEqual([
      { level: 'warn', message: 'Kelbo could not read its list right now. Try again in a moment.' },
    ]);
  });
});

describe('where Activity lists the files that stayed', () => {
  it.each([
    ['all went', [op(), op()], [], false],
    ['a tried file did not go', [op(), op({ status: 'failed' })], [], true],
    // Refused before its entry was written: Activity does not list it.
    ['only a refused file did not go', [op()], [{ name: 'notes.txt', message: 'No.' }], false],
  ])('a trip to the Trash where %s', (_, entries: Op[], failed: ItemFailure[], listed) => {
    expect(recycleStayedListed({ entries, failed })).toBe(listed);
  });

  const moved = '/home/teacher/Documents/School Files/a.docx';
  const journal = [
    op({ id: 9, kind: 'move', dst: moved, batch: 'move-1-1' }),
    op({ id: 8, kind: 'move', src: '/d/b.docx', dst: '/s/b.docx', status: 'failed', batch: 'move-1-1' }),
    op({ id: 7, kind: 'move', src: '/d/c.docx', dst: '/s/c.docx', status: 'failed', batch: 'move-1-0' }),
  ];

  it.each([
    ['a file of the batch failed when it was tried', 'move-1-1', true],
    // The files that stayed were refused before they were tried (gone, say): no entry of theirs.
    ['only an older batch has a failed entry', 'move-1-2', false],
    ['there is no batch', null, false],
  ])('a move where %s', async (_, batch, listed) => {
    installMock({ list_activity: () => journal });
    const read = await readMoveJournal({ batch, moved: [moved], failed: [{ name: 'b.docx', message: 'No.' }] });
    expect(read.moved.map((entry) => entry.id)).toEqual([9]);
    expect(read.stayedListed).toBe(listed);
  });
});
