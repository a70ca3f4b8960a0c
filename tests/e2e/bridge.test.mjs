// The page's bridge to the back end in the real program: commands, refusals, events, the window's
// commands, a second launch and a restart.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  invoke,
  kelboPids,
  logLines,
  patience,
  program,
  sandbox,
  screenshot,
  startWithBridge,
  visibleWindowId,
  waitFor,
} from './support/kelbo.mjs';

describe('bridge', () => {
  const box = sandbox('bridge');
  let kelbo;

  before(async () => {
    kelbo = await startWithBridge(box);
  });
  after(async () => kelbo?.stop());

  it('answers a command called from the page', async () => {
    const answer = await invoke(kelbo.driver, 'renderer_log', { level: 'warn', message: 'from the\npage' });
    assert.deepEqual(answer, { ok: true, value: null });
    await waitFor('the log line', () => logLines(box).some((l) => l.endsWith('[warning] [kelbo_lib::commands] renderer: from the page')));
  });

  it('answers the start-up summary and keeps settings', async () => {
    const info = await invoke(kelbo.driver, 'get_app_info');
    assert.equal(info.ok, true);
    assert.equal(info.value.testMode, true);
    assert.deepEqual(info.value.roots, [box.desktop, box.documents, box.downloads]);
    assert.deepEqual(info.value.removableRoots, [box.desktop]);
    assert.equal(info.value.schoolFiles, join(box.documents, 'School Files'));
    assert.equal(info.value.sortedThisWeek, 0);

    const saved = await invoke(kelbo.driver, 'set_settings', { settings: { ...info.value.settings, tourDone: true } });
    assert.equal(saved.ok, true);
    assert.equal(saved.value.tourDone, true);
    assert.deepEqual((await invoke(kelbo.driver, 'get_settings')).value, saved.value);
    // Test mode leaves start at login alone.
    assert.equal(existsSync(join(box.env.XDG_CONFIG_HOME, 'autostart')), false);
    const refused = await invoke(kelbo.driver, 'set_settings', { settings: { tourDone: 'yes' } });
    assert.equal(refused.type, 'string');
  });

  it('rejects with plain text when the shell refuses', async () => {
    const cases = [
      ['Renderer_log', {}, 'Command Renderer_log not found'],
      ['plugin:window|hide', { label: 'main' }, 'Command plugin:window|hide not allowed by ACL'],
      ['plugin:opener|open_url', { url: 'https://example.com' }, 'Command plugin:opener|open_url not allowed by ACL'],
    ];
    for (const [command, args, text] of cases) {
      assert.deepEqual(await invoke(kelbo.driver, command, args), { ok: false, error: text, type: 'string' });
    }
    const missing = await invoke(kelbo.driver, 'renderer_log', { level: 'warn' });
    assert.equal(missing.type, 'string');
    assert.match(missing.error, /renderer_log.*message/);
  });

  it('refuses calls too large or too deep to read, and goes on serving', async () => {
    const { driver } = kelbo;
    const refused = (made) =>
      driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         ${made}.then((value) => done({ value }), (error) => done({ error: error instanceof Error ? error.message : error }));`,
      );
    const unreadable = { error: 'The shell could not read that call' };
    // 80,000 levels of arrays, which the page's own JSON cannot even write: a hostile page sends
    // the text itself. Read whole, it ran the UI thread out of stack.
    assert.deepEqual(
      await refused(`(() => {
        const write = JSON.stringify;
        JSON.stringify = () => '{"command":"find","args":{"query":"x","filters":' + '['.repeat(80000) + ']'.repeat(80000) + '}}';
        try { return window.__KELBO_SHELL__.invoke('find'); } finally { JSON.stringify = write; }
      })()`),
      unreadable,
    );
    // A query of 4 MiB: with the rest of the call, just more than a call may be. (Much larger
    // calls are refused the same way, by their size alone, but only after the web process has
    // written them out, which on a busy machine takes minutes.)
    assert.deepEqual(
      await refused(`window.__KELBO_SHELL__.invoke('find', { query: 'x'.repeat(4 * 1024 * 1024), filters: {} })`),
      unreadable,
    );
    // A message that is not a call at all, posted past the bridge.
    assert.deepEqual(await refused(`window.webkit.messageHandlers.kelbo.postMessage('find')`), unreadable);
    await waitFor('the log lines', () => {
      const lines = logLines(box);
      return (
        lines.some((l) => l.endsWith('[warning] [kelbo_lib] bridge: refused a call nested deeper than 32 levels')) &&
        lines.some((l) => /\[warning\] \[kelbo_lib\] bridge: refused a call of \d+ bytes \(at most 4194304\)$/.test(l)) &&
        lines.some((l) => l.endsWith('[warning] [kelbo_lib] bridge: refused a message that is not a call'))
      );
    });
    assert.equal((await invoke(driver, 'index_status')).ok, true);
  });

  it('runs the granted window commands', async () => {
    assert.deepEqual(await invoke(kelbo.driver, 'plugin:window|is_maximized', { label: 'main' }), { ok: true, value: false });
    assert.deepEqual(await invoke(kelbo.driver, 'plugin:window|set_focus', { label: 'main' }), { ok: true, value: null });
  });

  it('opens the native folder picker over the window; a cancel answers null', async () => {
    const { driver } = kelbo;
    await driver.executeScript(`
      window.__picked = 'pending';
      window.__KELBO_SHELL__.invoke('plugin:dialog|open', {
        options: { directory: true, multiple: false, title: 'Choose a folder for Kelbo to look in' },
      }).then((value) => { window.__picked = value; }, (error) => { window.__picked = 'refused: ' + error; });`);
    const picker = await waitFor('the picker', () => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Choose a folder for Kelbo to look in$'], {
          encoding: 'utf8',
        }).trim();
      } catch {
        return false;
      }
    });
    screenshot('folder-picker');
    // Without a window manager the keyboard follows the pointer.
    execFileSync('xdotool', ['mousemove', '--window', picker.split('\n')[0], '300', '300']);
    execFileSync('xdotool', ['key', 'Escape']);
    assert.equal(await waitFor('the answer', () => driver.executeScript('return window.__picked !== "pending"')), true);
    assert.equal(await driver.executeScript('return window.__picked'), null);
  });

  it('rejects with the error reply object when a command fails', async () => {
    // Another program takes the journal away under the running Kelbo: its count cannot be read.
    execFileSync('sqlite3', [join(box.data, 'kelbo.sqlite'), 'DROP TABLE ops']);
    const answer = await invoke(kelbo.driver, 'get_app_info');
    assert.deepEqual(answer, {
      ok: false,
      type: 'object',
      error: { code: 'db', message: 'Kelbo could not read its list right now. Try again in a moment.' },
    });
    await waitFor('the failure line', () =>
      logLines(box).some((l) => l.endsWith('get_app_info: Kelbo could not read its list right now. Try again in a moment. (Db)')),
    );
  });

  it('delivers events to the page listeners until they unlisten', async () => {
    // Events reach the page in the order they were sent: once a later marker event has arrived
    // at a second listener, the event sent after the unlisten would have arrived too.
    const seen = await kelbo.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const shell = window.__KELBO_SHELL__;
      const seen = [];
      const arrived = (list, count) => new Promise((resolve) => {
        const look = () => (list.length >= count ? resolve() : setTimeout(look, 10));
        look();
      });
      const marks = [];
      Promise.all([
        shell.listen('kelbo://test', (payload) => seen.push(payload)),
        shell.listen('kelbo://test-mark', (payload) => marks.push(payload)),
      ]).then(async ([unlisten]) => {
        await shell.invoke('plugin:event|emit', { event: 'kelbo://test', payload: { n: 1 } });
        await arrived(seen, 1);
        await unlisten();
        await shell.invoke('plugin:event|emit', { event: 'kelbo://test', payload: { n: 2 } });
        await shell.invoke('plugin:event|emit', { event: 'kelbo://test-mark', payload: { n: 3 } });
        await arrived(marks, 1);
        done(seen);
      });`);
    assert.deepEqual(seen, [{ n: 1 }]);
  });
});

describe('second launch and restart', () => {
  const box = sandbox('restart');
  let kelbo;

  before(async () => {
    kelbo = await startWithBridge(box);
  });
  after(async () => {
    await kelbo?.stop();
    for (const pid of kelboPids(box)) process.kill(pid);
  });

  const launchAgain = (file, env = {}) =>
    spawnSync(program, ['--move-to-kelbo', file, 'relative.docx'], {
      env: { ...process.env, ...box.env, ...env },
      timeout: patience,
    });

  it('hands a later launch to the running instance', async () => {
    const file = join(box.desktop, 'lesson.docx');
    writeFileSync(file, 'x');
    // A launch from a place without a display (a script, a terminal) is handed over all the same.
    const later = launchAgain(file, { DISPLAY: '' });
    assert.equal(later.status, 0, String(later.stderr));
    await waitFor('the path to arrive', () => logLines(box).some((l) => l.endsWith(`Move to Kelbo: queued ${file}`)));
    assert.equal(kelboPids(box).length, 1);
  });

  it('restarts from the page and serves the page again', async () => {
    const loads = () => logLines(box).filter((l) => l.endsWith('page loaded: kelbo://localhost/index.html')).length;
    const before = loads();
    const [oldPid] = kelboPids(box);
    // The restarted window keeps the size and the place the user gave this one.
    await kelbo.driver.manage().window().setRect({ x: 60, y: 40, width: 1000, height: 700 });
    await waitFor('the new size', async () => (await kelbo.driver.executeScript('return innerWidth')) === 1000);
    // The call is never answered, and the WebDriver session ends with the program that took it.
    await kelbo.driver.executeScript('window.__KELBO_SHELL__.invoke("restart_app", {}); return null').catch(() => {});
    await waitFor('the restart', () => logLines(box).some((l) => l.endsWith('restart: started Kelbo again')));
    await waitFor('the page to load again', () => loads() > before);
    await waitFor('the old process to end', () => !kelboPids(box).includes(oldPid));
    const [newPid] = kelboPids(box);
    assert.equal(kelboPids(box).length, 1);
    const geometry = await waitFor('the restarted window', () => {
      const id = visibleWindowId(newPid);
      return id && execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' });
    });
    assert.match(geometry, /^X=60$/m);
    assert.match(geometry, /^Y=40$/m);
    assert.match(geometry, /^WIDTH=1000$/m);
    assert.match(geometry, /^HEIGHT=700$/m);
    screenshot('restarted');
    const file = join(box.documents, 'after-restart.pdf');
    writeFileSync(file, 'x');
    assert.equal(launchAgain(file).status, 0);
    await waitFor('the restarted instance to take the path', () =>
      logLines(box).some((l) => l.endsWith(`Move to Kelbo: queued ${file}`)),
    );
  });
});

describe('restart after a start at login', () => {
  const box = sandbox('restart-shown');
  let kelbo;

  before(async () => {
    // The start-at-login entry's command line: the window starts hidden.
    kelbo = await startWithBridge(box, { args: ['--minimized'] });
  });
  after(async () => {
    await kelbo?.stop();
    for (const pid of kelboPids(box)) process.kill(pid);
  });

  it('comes back with the window the user had opened', async () => {
    const [oldPid] = kelboPids(box);
    assert.equal(visibleWindowId(oldPid), null);
    // The user opens Kelbo again: the launch brings the hidden window forward.
    assert.equal(spawnSync(program, [], { env: { ...process.env, ...box.env }, timeout: patience }).status, 0);
    await waitFor('the window on screen', () => visibleWindowId(oldPid));
    await kelbo.driver.executeScript('window.__KELBO_SHELL__.invoke("restart_app", {}); return null').catch(() => {});
    await waitFor('the restart', () => logLines(box).some((l) => l.endsWith('restart: started Kelbo again')));
    await waitFor('the old process to end', () => !kelboPids(box).includes(oldPid));
    const newPid = await waitFor('the restarted process', () => kelboPids(box).find((pid) => pid !== oldPid));
    await waitFor('the restarted window on screen', () => visibleWindowId(newPid));
    screenshot('restarted-after-login-start');
  });
});
