// Files dropped on the real window reach the filing channel, in the order of the drop, and the
// page stays where it is.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { buildDir, logLines, sandbox, startKelbo, visibleWindowId, waitFor } from './support/kelbo.mjs';

function xdotool(...args) {
  execFileSync('xdotool', args.map(String));
}

describe('dropping files on the window', () => {
  const box = sandbox('drop');
  let kelbo;
  let source;

  before(async () => {
    kelbo = await startKelbo(box);
  });
  after(async () => {
    source?.kill();
    await kelbo?.stop();
  });

  it('queues each dropped file for filing and tells the page of the drag', async () => {
    await waitFor('the window on screen', () => visibleWindowId());
    await kelbo.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__drags = [];
      const names = ['kelbo://drag-enter', 'kelbo://drag-over', 'kelbo://drag-drop', 'kelbo://drag-leave'];
      Promise.all(names.map((name) =>
        window.__KELBO_SHELL__.listen(name, (payload) => window.__drags.push([name, payload])))).then(() => done());`);
    const files = [join(box.desktop, 'Grade 5 Math quiz.pdf'), join(box.desktop, 'notes.docx')];
    for (const file of files) writeFileSync(file, 'x');
    // The drag source sits left of the centred window, which spans x 50..1230 on the 1280 screen.
    source = spawn(join(buildDir, 'tests/drag_source'), ['0', '700', ...files], { stdio: 'ignore' });
    await waitFor('the drag source', () => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^drag source$'], { encoding: 'utf8' });
      } catch {
        return false;
      }
    });
    // Small steps with pauses: GTK starts the drag only after the pointer passes its threshold,
    // and a busy machine needs time between the motions.
    xdotool('mousemove', 20, 720);
    await sleep(300);
    xdotool('mousedown', 1);
    await sleep(300);
    for (const [x, y] of [[28, 720], [40, 718], [200, 600], [500, 420], [600, 400], [610, 402]]) {
      xdotool('mousemove', x, y);
      await sleep(300);
    }
    await sleep(500);
    xdotool('mouseup', 1);

    const queued = await waitFor(
      'the drop in the log',
      () => {
        const lines = logLines(box).filter((line) => line.includes('drop: queued '));
        return lines.length >= files.length ? lines : false;
      },
      { timeout: 30000 },
    );
    assert.deepEqual(
      queued.map((line) => line.slice(line.indexOf('drop: queued ') + 'drop: queued '.length)),
      files,
    );
    assert.equal(await kelbo.driver.executeScript('return location.href'), 'kelbo://localhost/index.html');

    const drags = await kelbo.driver.executeScript('return window.__drags');
    const names = drags.map(([name]) => name);
    assert.deepEqual(drags[0], ['kelbo://drag-enter', { paths: files }]);
    assert.deepEqual(drags.at(-1), ['kelbo://drag-drop', { paths: files }]);
    assert.ok(names.includes('kelbo://drag-over'), names.join(', '));
    assert.ok(!names.includes('kelbo://drag-leave'), 'a drop is no leave');
    const over = drags.find(([name]) => name === 'kelbo://drag-over')[1];
    assert.equal(typeof over.position.x, 'number');
  });
});
