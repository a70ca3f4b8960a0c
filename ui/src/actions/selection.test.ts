import { fileHit, findResult } from '../test-support/fixtures';
import { movesOldFiles, selectedFiles } from './selection';

it('finds the selected hits across the lists, once each, in the order they are met', () => {
  const pinned = fileHit({ path: '/d/pinned.docx', pinned: true });
  const latest = fileHit({ path: '/d/latest.docx' });
  const other = fileHit({ path: '/d/other.docx' });
  const same = fileHit({ path: '/e/latest.docx' });
  const result = findResult({
    pinned: [pinned],
    recent: [pinned],
    groups: [{ latest, others: [other], sameName: [same] }],
  });
  const files = selectedFiles(result, [same.path, latest.path, pinned.path, '/gone.docx']);
  expect(files.map((file) => file.path)).toEqual([pinned.path, latest.path, same.path]);
  expect(selectedFiles(null, [pinned.path])).toEqual([]);
});

it.each([
  ['a download of yesterday', [86_400], false],
  ['a download of exactly a week ago', [604_800], false],
  ['a download of a week and a second ago', [604_801], true],
  ['a file that was never downloaded', [null], true],
  ['one old among fresh ones', [10, null], true],
])('warns about Word for %s', (_, ages, expected) => {
  const now = 1_800_000_000;
  const files = ages.map((age) => fileHit({ downloadedAt: age === null ? null : now - age }));
  expect(movesOldFiles(files, now)).toBe(expected);
});
