// The file index of the real program: the start-up scan indexes temp roots with a few hundred
// files (the page reads the count through index_status), and the watchers see a later change.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, logLines, sandbox, startWithBridge, waitFor } from './support/kelbo.mjs';

// Files in nested folders of every root; the ones under node_modules are never indexed.
function writeFiles(box, count) {
  const roots = [box.desktop, box.documents, box.downloads];
  for (let i = 0; i < count; i++) {
    const folder = join(roots[i % 3], `Grade ${i % 6}`, `Week ${i % 4}`);
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `lesson ${i}.txt`), `lesson number ${i}`);
  }
  const skipped = join(box.documents, 'site', 'node_modules');
  mkdirSync(skipped, { recursive: true });
  for (let i = 0; i < 20; i++) writeFileSync(join(skipped, `module ${i}.txt`), 'skipped');
}

describe('file index', () => {
  const box = sandbox('index');
  let kelbo;

  before(async () => {
    writeFiles(box, 300);
    kelbo = await startWithBridge(box);
  });
  after(async () => kelbo?.stop());

  it('scans the roots at start and reports the count through index_status', async () => {
    const status = await waitFor(
      'the scan to end',
      async () => {
        const { value } = await invoke(kelbo.driver, 'index_status');
        return value?.scanning === false && value.files > 0 ? value : null;
      },
      { interval: 250 },
    );
    assert.deepEqual(status, { scanning: false, scanned: 300, total: 300, files: 300 });
    const lines = logLines(box);
    for (const root of [box.desktop, box.documents, box.downloads])
      assert.ok(lines.some((l) => l.endsWith(`[kelbo_lib::worker] watching ${root}`)), `watching ${root}`);
    assert.ok(lines.some((l) => l.endsWith('[kelbo_lib::worker] initial scan done: 300 files')));
  });

  it('sees a file made after the start', async () => {
    const later = join(box.documents, 'Grade 1', 'made later.txt');
    writeFileSync(later, 'later');
    await waitFor('the worker to take the change', () =>
      logLines(box).some((l) => l.endsWith(`[kelbo_lib::worker] index change ${later}`)),
    );
  });
});
