import { journalEntry } from '../test-support/fixtures';
import { filingUndo } from './filingToast';

const notice = (path: string, count = 1) => ({ name: 'quiz.docx', folder: 'School Files > Grade 7', path, count });
const filed = '/home/teacher/Documents/School Files/Grade 7/quiz.docx';

it.each([
  ['one file filed alone: that change', [journalEntry({ id: 4, kind: 'autoSort', dst: filed })], { undoIds: [4] }],
  ['a batch: the whole batch', [journalEntry({ id: 5, kind: 'autoSort', dst: filed, batch: 'kelbo-1-0' })], { undoBatch: 'kelbo-1-0' }],
  ['the newest change to that place, not an older one taken back', [
    journalEntry({ id: 9, kind: 'autoSort', dst: filed }),
    journalEntry({ id: 2, kind: 'autoSort', dst: filed, status: 'undone' }),
  ], { undoIds: [9] }],
  ['a move by hand to the same place is no filing', [journalEntry({ id: 6, kind: 'move', dst: filed })], {}],
  ['a filing that failed', [journalEntry({ id: 7, kind: 'autoSort', dst: filed, status: 'failed' })], {}],
  ['a file already in its folder was not moved', [], {}],
])('%s', (_, journal, change) => {
  expect(filingUndo(notice(filed), journal)).toEqual(change);
});
