import type { Op } from '../frame/types';
import { appInfo, journalEntry } from '../test-support/fixtures';
import { activityFirstPage, batchFrom, batchTitle, canShowInFolder, groupBatches, opText } from './opText';

const roots = appInfo().roots;
const home = '/home/teacher';

const op = journalEntry;

describe('opText', () => {
  const technical = 'Error: failed (os error 5)';
  it.each([
    ['a filed file', op({ kind: 'autoSort' }), 'Filed quiz.docx', 'in School Files > Grade 7'],
    ['a move', op(), 'Moved quiz.docx', 'in Downloads to School Files > Grade 7'],
    ['a rename', op({ kind: 'rename', src: `${home}/Desktop/a.docx`, dst: `${home}/Desktop/b.docx` }), 'Renamed a.docx', 'now b.docx'],
    ['a new folder', op({ kind: 'newFolder', src: `${home}/Desktop/Quizzes`, dst: `${home}/Desktop/Quizzes` }), 'New folder Quizzes', 'in Desktop'],
    ['a recycled file', op({ kind: 'recycle', dst: `${home}/Downloads/quiz.docx` }), 'Moved quiz.docx to the Trash', 'in Downloads'],
    ['a template copy', op({ kind: 'copy', src: `${home}/.t/Form 1.docx`, dst: `${home}/Documents/Form 1 2026-03-02.docx` }), 'New copy Form 1 2026-03-02.docx', 'from template Form 1.docx'],
    ['an undone move', op({ status: 'undone' }), 'Moved quiz.docx', 'in Downloads to School Files > Grade 7'],
    ['a failed filing', op({ kind: 'autoSort', status: 'failed', dst: null, message: technical }), 'Could not file quiz.docx', 'It is still where it was. Right-click it in your file manager to try again.'],
    ['a failed move with its reason', op({ status: 'failed', dst: null, message: 'That file is open.' }), 'Could not move quiz.docx', 'That file is open.'],
    ['a failed rename', op({ kind: 'rename', status: 'failed', dst: null }), 'Could not rename quiz.docx', 'It is still where it was. Try again from Find.'],
    ['a failed new folder', op({ kind: 'newFolder', src: `${home}/Desktop/X`, status: 'failed', dst: null }), 'Could not make the folder X', 'Try again from Move to.'],
    ['a failed trip to the bin', op({ kind: 'recycle', status: 'failed', dst: null }), 'Could not send quiz.docx to the Trash', 'Your computer could not move it to the Trash. Try again, or delete it in your file manager if you are sure.'],
    ['a failed copy', op({ kind: 'copy', status: 'failed', dst: null }), 'Could not make a copy of quiz.docx', 'The template was not touched. Try again from Find.'],
  ])('%s', (_, entry, title, detail) => {
    expect(opText(entry, roots)).toEqual({ title, detail });
  });
});

describe('batchTitle', () => {
  const month = `${home}/Documents/School Files/Word/2026-03`;
  const moves = (count: number, changes: Partial<Op> = {}) =>
    Array.from({ length: count }, (_, i) => op({ dst: `${month}/f${i}.docx`, ...changes }));
  const failed = { status: 'failed' as const, dst: null };

  it.each([
    ['five moves into a month folder', 'move-1-0', moves(5), 'Moved 5 files to March 2026'],
    ['two of five failed', 'move-1-0', [...moves(3), ...moves(2, failed)], 'Moved 3 of 5 files to March 2026'],
    ['moves into two folders', 'move-1-0', [op(), ...moves(1)], 'Moved 2 files'],
    ['all moves failed', 'move-1-0', moves(2, failed), 'Could not move 2 files'],
    ['one undone of three', 'move-1-0', [...moves(2), ...moves(1, { status: 'undone' })], 'Put back 1 of 3 files'],
    ['all undone', 'move-1-0', moves(2, { status: 'undone' }), 'Put back 2 files'],
    ['recycled files', 'recycle-1-0', moves(2, { kind: 'recycle' }), 'Moved 2 files to the Trash'],
    ['recycled files of which one failed', 'recycle-1-0', [op({ kind: 'recycle' }), op({ kind: 'recycle', ...failed })], 'Moved 1 of 2 files to the Trash'],
    ['all recycling failed', 'recycle-1-0', moves(1, { kind: 'recycle', ...failed }), 'Could not move 1 file to the Trash'],
    ['filed into two folders', 'kelbo-1-0', [op({ kind: 'autoSort' }), ...moves(2, { kind: 'autoSort' })], 'Filed 3 files into 2 folders'],
    ['filing failed', 'kelbo-1-0', moves(2, { kind: 'autoSort', ...failed }), 'Could not file 2 files'],
    ['an organiser run', 'organize-1-0', [op(), op({ status: 'failed' })], 'Organized 1 of 2 files into 1 folder'],
    ['an organiser run that failed', 'organize-1-0', moves(1, failed), 'Could not organize 1 file'],
    ['a thousand moves', 'move-1-0', moves(1200), 'Moved 1,200 files to March 2026'],
  ])('%s', (_, batch, ops, expected) => {
    expect(batchTitle(batch, ops)).toBe(expected);
  });
});

it.each([
  ['organize-1-0', [op()], 'from the Desktop and Downloads'],
  ['move-1-0', [op(), op()], 'from Downloads'],
  ['move-1-0', [op(), op({ src: `${home}/Desktop/a.docx` })], 'from several folders'],
  ['kelbo-1-0', [op({ src: `${home}/Documents/School Files/Math/x.pdf` })], 'from School Files > Math'],
])('batchFrom %s', (batch, ops, expected) => {
  expect(batchFrom(batch, ops, roots)).toBe(expected);
});

it.each([
  [op(), true],
  [op({ kind: 'autoSort' }), true],
  [op({ kind: 'rename' }), true],
  [op({ kind: 'copy' }), true],
  [op({ kind: 'recycle' }), false],
  [op({ kind: 'newFolder' }), false],
  [op({ status: 'undone' }), false],
  [op({ dst: null }), false],
])('canShowInFolder %#', (entry, expected) => {
  expect(canShowInFolder(entry)).toBe(expected);
});

it('joins only neighbouring entries of one batch', () => {
  const entries = [
    op({ id: 9, batch: 'move-1-0' }),
    op({ id: 8, batch: 'move-1-0' }),
    op({ id: 7 }),
    op({ id: 6, batch: 'move-1-0' }),
    op({ id: 5, batch: 'kelbo-1-1' }),
  ];
  const grouped = groupBatches(entries).map((entry) =>
    entry.type === 'batch' ? [entry.batch, entry.ops.map((o) => o.id)] : ['single', [entry.op.id]],
  );
  expect(grouped).toEqual([
    ['move-1-0', [9, 8]],
    ['single', [7]],
    ['move-1-0', [6]],
    ['kelbo-1-1', [5]],
  ]);
});

it.each([
  [[['Today', 5], ['Yesterday', 4], ['Earlier', 50]], 10],
  [[['Today', 40]], 30],
  [[['Today', 12], ['Yesterday', 3], ['Earlier this week', 9]], 15],
  [[['Earlier', 100]], 10],
] as const)('activityFirstPage %#', (days, expected) => {
  expect(activityFirstPage(days.map(([title, count]) => ({ title, items: Array.from({ length: count }) })))).toBe(expected);
});
