// Links and pipes in the watched folders, in the real program: a link is never followed (the
// watcher, the index and the preview take it as the start-up walk does), and a named pipe is
// never opened for reading, so it cannot stall the commands.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, sandbox, startWithBridge, waitFor } from './support/kelbo.mjs';

async function findText(driver, query) {
  const found = await invoke(driver, 'find', { query, filters: {} });
  assert.equal(found.ok, true, JSON.stringify(found));
  return JSON.stringify(found.value);
}

describe('links and pipes in the folders', () => {
  const box = sandbox('special');
  let kelbo;

  before(async () => {
    kelbo = await startWithBridge(box);
  });
  after(async () => kelbo?.stop());

  it('indexes no link that appears while Kelbo runs, and previews none through it', async () => {
    // Private text outside the folders, and links to it made while Kelbo watches.
    const outside = join(box.root, 'outside');
    mkdirSync(outside);
    writeFileSync(join(outside, 'secret.txt'), 'zanzibarquokka private words');
    mkdirSync(join(outside, 'folder'));
    writeFileSync(join(outside, 'folder', 'deep.txt'), 'zanzibarquokka deeper words');
    writeFileSync(join(box.documents, 'Notes.txt'), 'wombatlesson notes inside');
    symlinkSync(join(outside, 'secret.txt'), join(box.desktop, 'x.txt'));
    symlinkSync(join(outside, 'folder'), join(box.desktop, 'linked folder'));
    symlinkSync(join(box.documents, 'Notes.txt'), join(box.desktop, 'notes link.txt'));
    // The watcher reports changes in the order they happened and the worker takes them in that
    // order: once this file is searchable, the links above have been looked at.
    writeFileSync(join(box.desktop, 'sentinel.txt'), 'pelicanmarker');
    await waitFor('the later file in the index', async () => (await findText(kelbo.driver, 'pelicanmarker')).includes('sentinel.txt'));

    const secret = await findText(kelbo.driver, 'zanzibarquokka');
    assert.ok(!secret.includes('secret.txt') && !secret.includes('x.txt') && !secret.includes('deep.txt'), secret);
    assert.ok(!secret.includes('private words'), secret);
    const byName = await findText(kelbo.driver, 'notes');
    assert.ok(!byName.includes('notes link.txt'), byName);

    // A link to a file inside the folders shows its details; its target's text is not read
    // through it. A link leading outside is refused.
    const inside = await invoke(kelbo.driver, 'preview', { path: join(box.desktop, 'notes link.txt') });
    assert.equal(inside.ok, true, JSON.stringify(inside));
    assert.equal(inside.value.kind, 'details');
    assert.equal(inside.value.text, null);
    const out = await invoke(kelbo.driver, 'preview', { path: join(box.desktop, 'x.txt') });
    assert.equal(out.ok, false, JSON.stringify(out));
  });

  it('answers eight previews of a named pipe at once, and find answers afterwards', async () => {
    const pipe = join(box.documents, 'pipe.txt');
    execFileSync('mkfifo', [pipe]);
    // As many as the worker threads: a preview that opened the pipe would hold its thread until
    // someone writes into it, and then nothing else would be answered.
    const answers = await kelbo.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const path = arguments[0];
       Promise.all(Array.from({ length: 8 }, () => window.__KELBO_SHELL__.invoke('preview', { path }).then(
         (value) => ({ ok: true, value }), (error) => ({ ok: false, error })))).then(done);`,
      pipe,
    );
    assert.equal(answers.length, 8);
    for (const answer of answers) {
      assert.equal(answer.ok, true, JSON.stringify(answer));
      assert.equal(answer.value.kind, 'details');
      assert.equal(answer.value.text, null);
    }
    const found = await invoke(kelbo.driver, 'find', { query: 'wombatlesson', filters: {} });
    assert.equal(found.ok, true, JSON.stringify(found));
    assert.ok(JSON.stringify(found.value).includes('Notes.txt'));
  });
});
