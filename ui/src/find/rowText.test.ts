import type { FileHit } from '../frame/types';
import { fileHit } from '../test-support/fixtures';
import { copiesLabel, originLine, sameNameLabel, sizeText, snippetHtml } from './rowText';

const open = '\uE000';
const close = '\uE001';

describe('snippetHtml', () => {
  it.each([
    [`a <script>alert(1)</script> ${open}quiz${close}`, 'a &lt;script&gt;alert(1)&lt;/script&gt; <mark>quiz</mark>'],
    [`x < y ${open}photo${close}synthesis & ${open}light${close}`, 'x &lt; y <mark>photo</mark>synthesis &amp; <mark>light</mark>'],
    [`a stray ${open}marker and ${open}one${close}`, 'a stray marker and <mark>one</mark>'],
    [`${close}closed${open}`, 'closed'],
    ['&lt; already escaped', '&amp;lt; already escaped'],
  ])('%j', (snippet, html) => {
    expect(snippetHtml(snippet)).toBe(html);
  });
});

describe('sizeText', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1_048_575, '1024 KB'],
    [1_572_864, '1.5 MB'],
    [1_073_741_823, '1024.0 MB'],
    [5 * 1_073_741_824, '5.0 GB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe('originLine', () => {
  const now = new Date(2026, 5, 10, 18, 0);
  const yesterday = Math.floor(new Date(2026, 5, 9, 9, 0).getTime() / 1000);
  const today1505 = Math.floor(new Date(2026, 5, 10, 15, 5).getTime() / 1000);
  it.each<[Partial<FileHit>, string]>([
    [{ downloadedAt: yesterday, originLabel: 'Messenger' }, 'from Messenger, yesterday'],
    [{ downloadedAt: yesterday, originLabel: 'Unknown source' }, 'downloaded, yesterday'],
    [{ downloadedAt: yesterday, originLabel: null }, 'downloaded, yesterday'],
    [{ downloadedAt: null, originLabel: null, modified: today1505 }, 'edited today 3:05 PM'],
  ])('%j reads %s', (changes, line) => {
    expect(originLine(fileHit(changes), now)).toBe(line);
  });
});

it('counts copies and files of the same name', () => {
  expect([copiesLabel(1), copiesLabel(3)]).toEqual(['1 other copy', '3 other copies']);
  expect([sameNameLabel(1), sameNameLabel(2)]).toEqual([
    '1 other file with the same name',
    '2 other files with the same name',
  ]);
});
