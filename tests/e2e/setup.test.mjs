// The set-up of the real program: its steps in order in the log, the main database created,
// reopened and rebuilt, and a start that ends because the data folder cannot be made.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { logLines, patience, program, sandbox, startKelbo, visibleWindowId, waitFor } from './support/kelbo.mjs';

const journalColumns = [
  'batch', 'size', 'recycled_at', 'undone_at', 'undone_to', 'stamp_lost', 'made_copy', 'placeholders', 'undoing',
  'hidden_path', 'drives', 'waiting_for',
];

// The message of each log line ("[time] [level] [target] message"), with its target.
function entries(box) {
  return logLines(box).map((line) => {
    const match = /^\[[^\]]*\] \[(\w+)\] \[([^\]]*)\] (.*)$/.exec(line);
    return match ? { level: match[1], target: match[2], message: match[3] } : { message: line };
  });
}

// Asserts that the messages appear in this order (other lines may come between them).
function assertInOrder(box, expected) {
  const messages = entries(box).map((e) => e.message);
  let from = 0;
  for (const message of expected) {
    const at = messages.indexOf(message, from);
    assert.ok(at >= 0, `"${message}" after line ${from} in:\n${messages.join('\n')}`);
    from = at + 1;
  }
}

async function startAndWaitForPage(box) {
  const kelbo = await startKelbo(box);
  await waitFor('the page root', () =>
    kelbo.driver.executeScript('return document.querySelector("#root > *") !== null'),
  );
  return kelbo;
}

describe('set-up', () => {
  let kelbo;
  after(async () => kelbo?.stop());

  it('runs its steps in order and opens the database once created', async () => {
    const box = sandbox('setup');
    kelbo = await startAndWaitForPage(box);
    await waitFor('the window on screen', () => visibleWindowId());
    assertInOrder(box, [
      ...journalColumns.map((name) => `database: added ops.${name}`),
      'test mode: WebView2 debugging port 9222',
    ]);
    assert.ok(existsSync(join(box.data, 'kelbo.sqlite')));
    assert.ok(existsSync(join(box.data, 'webview')), 'the web view keeps its data in the data folder');
    await kelbo.stop();

    // A second start opens the same file: no migration, no rebuild.
    kelbo = await startAndWaitForPage(box);
    const added = entries(box).filter((e) => e.message.startsWith('database: added ops.'));
    assert.equal(added.length, journalColumns.length);
    assert.equal(entries(box).filter((e) => e.message.includes('rebuilding')).length, 0);
    await kelbo.stop();
    kelbo = undefined;
  });

  it('rebuilds a main database that is not a database and starts', async () => {
    const box = sandbox('setup-rebuild');
    mkdirSync(box.data, { recursive: true });
    writeFileSync(join(box.data, 'kelbo.sqlite'), 'x'.repeat(4096));
    kelbo = await startAndWaitForPage(box);
    const dbPath = join(box.data, 'kelbo.sqlite');
    assertInOrder(box, [
      `database at ${dbPath} is unusable (Kelbo could not read its list right now. Try again in a moment.); rebuilding`,
      'database rebuild: the damaged copy could not be read (file is not a database)',
      'test mode: WebView2 debugging port 9222',
    ]);
    assert.equal(readdirSync(box.data).filter((name) => /^kelbo\.damaged-\d+\.sqlite$/.test(name)).length, 1);
    await kelbo.stop();
    kelbo = undefined;
  });

  it('ends the start with status 1 and no box when the data folder cannot be made', { timeout: patience }, async () => {
    const box = sandbox('setup-no-folder');
    writeFileSync(box.data, 'a file where the data folder belongs');
    const child = spawn(program, [], { env: { ...process.env, ...box.env }, stdio: 'ignore' });
    // A message box would wait for a click: the process ending by itself shows there is none.
    const status = await new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    assert.equal(status, 1);
    const errors = entries(box).filter((e) => e.level === 'error');
    assert.equal(errors.length, 2);
    assert.ok(errors[0].message.startsWith(`Kelbo could not open its database in ${box.data}: `), errors[0].message);
    assert.equal(
      errors[1].message,
      'Kelbo could not open its list of files, so it cannot start. Restart your laptop and open Kelbo again. ' +
        'If this keeps happening, tell Quen.',
    );
  });
});
