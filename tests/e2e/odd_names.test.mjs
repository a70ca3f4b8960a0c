// A file whose name is not UTF-8 (as archives made on other systems leave them), through the real
// bridge: the page gets its path with each odd byte as a lone surrogate, and every action it sends
// back reaches the real file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, sandbox, startWithBridge, waitFor } from './support/kelbo.mjs';

// The name's bytes on disk, and the same name as the page holds it.
const nameBytes = (stem) => Buffer.concat([Buffer.from('caf'), Buffer.from([0xe9]), Buffer.from(` ${stem}.txt`)]);
const pageName = (stem) => `caf\udce9 ${stem}.txt`;
const onDisk = (folder, stem) => Buffer.concat([Buffer.from(`${folder}/`), nameBytes(stem)]);

async function call(kelbo, command, args) {
  const answer = await invoke(kelbo.driver, command, args);
  assert.ok(answer.ok, `${command}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

// A default program for text files that notes the bytes of what it was asked to open.
function installRecordingOpener(box) {
  const record = join(box.root, 'opened.bin');
  const script = join(box.root, 'record-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const applications = join(box.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'kelbo-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test opener\nExec=${script} %f\nMimeType=text/plain;\nNoDisplay=true\n`,
  );
  mkdirSync(box.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(box.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\ntext/plain=kelbo-test-opener.desktop\n');
  return () => (existsSync(record) ? readFileSync(record) : Buffer.alloc(0));
}

describe('a file whose name is not UTF-8', () => {
  const box = sandbox('odd-names');
  const opened = installRecordingOpener(box);
  let kelbo;

  before(async () => {
    writeFileSync(onDisk(box.documents, 'plan'), 'quokkalesson plan for the week');
    kelbo = await startWithBridge(box);
  });
  after(async () => kelbo?.stop());

  it('is found, opened, previewed, moved, renamed, recycled and brought back', async () => {
    const path = join(box.documents, pageName('plan'));
    const found = await waitFor('the file in the index', async () => {
      const result = await call(kelbo, 'find', { query: 'quokkalesson', filters: {} });
      const hits = result.groups.flatMap((group) => [group.latest, ...group.others, ...group.sameName]);
      return hits.find((hit) => hit.path === path) ?? false;
    });
    assert.equal(found.name, pageName('plan'));

    assert.equal(await call(kelbo, 'open_path', { path }), null);
    await waitFor('the file opened', () => opened().includes(Buffer.concat([onDisk(box.documents, 'plan'), Buffer.from('\n')])));

    const preview = await call(kelbo, 'preview', { path });
    assert.equal(preview.kind, 'text');
    assert.equal(preview.text, 'quokkalesson plan for the week');

    const { moved: [moved] } = await call(kelbo, 'move_files', { paths: [path], destination: box.desktop });
    assert.equal(moved, join(box.desktop, pageName('plan')));
    assert.ok(existsSync(onDisk(box.desktop, 'plan')));
    assert.ok(!existsSync(onDisk(box.documents, 'plan')));

    const renamed = await call(kelbo, 'rename_file', { path: moved, newStem: `caf\udce9 notes`, pickFree: false });
    assert.equal(renamed, join(box.desktop, pageName('notes')));
    assert.ok(existsSync(onDisk(box.desktop, 'notes')));

    const { entries: recycled } = await call(kelbo, 'recycle_files', { paths: [renamed] });
    assert.equal(recycled.length, 1, JSON.stringify(recycled));
    assert.equal(recycled[0].src, renamed);
    assert.equal(recycled[0].status, 'done');
    assert.ok(!existsSync(onDisk(box.desktop, 'notes')), 'in the trash');

    assert.equal(await call(kelbo, 'undo', { id: recycled[0].id }), null);
    assert.ok(existsSync(onDisk(box.desktop, 'notes')), 'back from the trash');
    assert.equal(readFileSync(onDisk(box.desktop, 'notes'), 'utf8'), 'quokkalesson plan for the week');

    const activity = await call(kelbo, 'list_activity', {});
    const paths = activity.flatMap((op) => [op.src, op.dst]);
    assert.ok(paths.includes(renamed) && paths.includes(moved), JSON.stringify(activity));
  });
});
