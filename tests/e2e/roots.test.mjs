// The root folders of the real program at start: the test roots of KELBO_ROOTS, the XDG user
// folders when the variable is unusable, and the School Files folder made under Documents.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { logLines, program, sandbox, waitFor } from './support/kelbo.mjs';

// Starts the program hidden, without WebDriver, until its test line is logged and `schoolFiles`
// has been made (the set-up makes it after the line); answers the line.
async function startUntil(box, env, schoolFiles) {
  const child = spawn(program, ['--minimized'], {
    env: { ...process.env, ...box.env, KELBO_DEBUG_PORT: '', ...env },
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    return await waitFor('the test line and School Files', () => existsSync(schoolFiles) && logLines(box).find(testLine));
  } finally {
    child.kill();
    await exited;
  }
}

const testLine = (line) => line.includes('[kelbo_lib] test mode: roots ');

describe('root folders at start', () => {
  it('takes the test roots and makes School Files in Documents', async () => {
    const box = sandbox('roots');
    const line = await startUntil(box, {}, join(box.documents, 'School Files'));
    const roots = [box.desktop, box.documents, box.downloads].map((p) => `"${realpathSync(p)}"`).join(', ');
    assert.ok(line.endsWith(`[info] [kelbo_lib] test mode: roots [${roots}], data in ${box.data}`), line);
  });

  it('falls back to the XDG user folders when KELBO_ROOTS has fewer than three entries', async () => {
    const box = sandbox('roots-xdg');
    const home = join(box.root, 'home');
    for (const folder of ['Desktop', 'Docs', 'Pictures']) mkdirSync(join(home, folder), { recursive: true });
    mkdirSync(box.env.XDG_CONFIG_HOME, { recursive: true });
    // Music set to the home folder itself names no folder of its own; Downloads is not set.
    writeFileSync(
      join(box.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
      'XDG_DOCUMENTS_DIR="$HOME/Docs"\nXDG_PICTURES_DIR="$HOME/Pictures"\nXDG_MUSIC_DIR="$HOME/"\n',
    );
    const value = `${box.desktop};;${box.documents}`;
    const line = await startUntil(box, { HOME: home, KELBO_ROOTS: value }, join(home, 'Docs', 'School Files'));

    const lines = logLines(box);
    const error = lines.find((l) => l.includes('[error] [kelbo_lib::paths] '));
    assert.ok(error?.endsWith(`KELBO_ROOTS needs desktop;documents;downloads, got "${value}"`), error);
    assert.ok(lines.indexOf(error) < lines.indexOf(line));
    const roots = ['Desktop', 'Docs', 'Pictures'].map((f) => `"${realpathSync(join(home, f))}"`).join(', ');
    assert.ok(line.endsWith(`test mode: roots [${roots}], data in ${box.data}`), line);
    assert.ok(!existsSync(join(box.documents, 'School Files')));
  });
});
