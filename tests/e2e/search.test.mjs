// Search, pins and preview in the real program, called from the page: the dispatcher's rows, the
// shared state, and a PDF read through the separate document reader.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, sandbox, startKelbo, waitFor } from './support/kelbo.mjs';

// A one-page PDF whose page shows `text`, with a correct cross-reference table.
function pdfWith(text) {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const stream = `BT /F1 12 Tf 72 720 Td (${text}) Tj ET`;
  objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  let pdf = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const offset = pdf.length;
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return pdf;
}

describe('search, pins and preview', () => {
  const box = sandbox('search');
  let kelbo;

  // Two files named for the word search, there before the start-up scan.
  const pdf = join(box.documents, 'Plan for Monday.pdf');
  const planNotes = join(box.documents, 'Plan notes.txt');

  before(async () => {
    writeFileSync(pdf, pdfWith('Spelling test on Monday'));
    writeFileSync(planNotes, 'Spelling test on Monday');
    kelbo = await startKelbo(box);
    await waitFor('the bridge', () => kelbo.driver.executeScript('return typeof window.__KELBO_SHELL__ === "object"'));
  });
  after(async () => kelbo?.stop());

  it('previews text, a PDF through the reader, and a picture without reading it', async () => {
    writeFileSync(join(box.documents, 'Notes.txt'), 'Lesson\t plan  \r\n\r\nweek   two\r\n');
    writeFileSync(join(box.documents, 'Lesson.pdf'), pdfWith('Photosynthesis for grade five'));
    writeFileSync(join(box.documents, 'Photo.jpg'), 'not a picture');

    const notes = await invoke(kelbo.driver, 'preview', { path: join(box.documents, 'Notes.txt') });
    assert.equal(notes.ok, true, JSON.stringify(notes));
    assert.equal(notes.value.kind, 'text');
    assert.equal(notes.value.text, 'Lesson plan\n\nweek two');
    assert.equal(notes.value.parent, realpathSync(box.documents));

    const pdf = await invoke(kelbo.driver, 'preview', { path: join(box.documents, 'Lesson.pdf') });
    assert.equal(pdf.value.kind, 'text', JSON.stringify(pdf));
    assert.match(pdf.value.text, /Photosynthesis for grade five/);

    const photo = await invoke(kelbo.driver, 'preview', { path: join(box.documents, 'Photo.jpg') });
    assert.equal(photo.value.kind, 'image');
    assert.equal(photo.value.text, null);
  });

  it('refuses a file outside the folders Kelbo works in', async () => {
    mkdirSync(join(box.root, 'Elsewhere'), { recursive: true });
    writeFileSync(join(box.root, 'Elsewhere', 'secret.txt'), 'secret');
    const answer = await invoke(kelbo.driver, 'preview', { path: join(box.root, 'Elsewhere', 'secret.txt') });
    assert.equal(answer.ok, false);
    assert.equal(answer.error.code, 'outsideRoots');
    const pin = await invoke(kelbo.driver, 'set_pinned', { path: join(box.root, 'Elsewhere', 'secret.txt'), pinned: true });
    assert.equal(pin.error.code, 'outsideRoots');
  });

  it('lists a pin whose file is gone in the home view until it is forgotten', async () => {
    const gone = join(box.documents, 'Gone.docx');
    assert.deepEqual(await invoke(kelbo.driver, 'set_pinned', { path: gone, pinned: true }), { ok: true, value: null });
    const home = await invoke(kelbo.driver, 'find', { query: '', filters: {} });
    assert.equal(home.ok, true, JSON.stringify(home));
    assert.deepEqual(home.value.groups, []);
    const stored = join(realpathSync(box.documents), 'Gone.docx');
    assert.deepEqual(home.value.orphanPins, [stored]);
    assert.equal(typeof home.value.index.scanning, 'boolean');

    assert.deepEqual(await invoke(kelbo.driver, 'forget_pin', { path: stored }), { ok: true, value: null });
    const after = await invoke(kelbo.driver, 'find', { query: '', filters: {} });
    assert.deepEqual(after.value.orphanPins, []);
  });

  it('searches with words and filters, and refuses filters of the wrong shape', async () => {
    const found = async (query, filters) => {
      const answer = await invoke(kelbo.driver, 'find', { query, filters });
      assert.equal(answer.ok, true, JSON.stringify(answer));
      return answer.value.groups.map((group) => group.latest.path);
    };
    await waitFor(
      'both files in the index',
      async () => {
        const paths = await found('plan', {});
        return [pdf, planNotes].every((path) => paths.includes(realpathSync(path)));
      },
    );
    // Both match the word; the kind filter keeps the PDF only.
    assert.deepEqual(await found('plan', { kinds: ['pdf'] }), [realpathSync(pdf)]);
    // Text that would change an SQL statement is searched for as words, and changes nothing.
    assert.deepEqual(await found('"; DROP TABLE files; --', { kinds: ['pdf'] }), []);
    assert.deepEqual(await found('plan', { kinds: ['pdf'] }), [realpathSync(pdf)]);
    const refused = await invoke(kelbo.driver, 'find', { query: 'plan', filters: { from: 'yesterday' } });
    assert.equal(refused.ok, false);
    assert.equal(refused.type, 'string');
  });
});
