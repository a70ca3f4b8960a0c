// The page and the program outlive each other's troubles: answers that come long after their
// calls, across a reload of the page, and a web process that dies under the window.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  childPids,
  invoke,
  kelboPids,
  logLines,
  patience,
  sandbox,
  screenshot,
  startWithBridge,
  visibleWindowIds,
  waitFor,
} from './support/kelbo.mjs';

const bridgeReady = (driver) =>
  waitFor('the bridge', () => driver.executeScript('return typeof window.__KELBO_SHELL__ === "object"'));

// Starts `count` calls of `command` in the page; each notes how long it waited and how it ended.
const startCalls = (driver, command, count) =>
  driver.executeScript(
    `window.__calls = [];
     for (let i = 0; i < arguments[1]; i++) {
       const made = performance.now();
       window.__KELBO_SHELL__.invoke(arguments[0]).then(
         (value) => window.__calls.push({ waited: performance.now() - made, value }),
         (error) => window.__calls.push({ waited: performance.now() - made, error: String(error) }));
     }
     return null;`,
    command,
    count,
  );

describe('answers that come long after their calls', () => {
  const box = sandbox('late');
  let kelbo;

  before(async () => {
    // Every get_settings call (the page itself never makes one) is answered 20 to 39 seconds late,
    // a second later each time, from a thread of its own.
    kelbo = await startWithBridge(box, { env: { KELBO_TEST_LATE_ANSWER: 'get_settings:20000-39000' } });
  });
  after(async () => kelbo?.stop());

  it('settles each late call in the page that made it while the program goes on', async () => {
    const { driver } = kelbo;
    // Ten late calls, then the page is loaded anew: their answers reach a page that never made them.
    await startCalls(driver, 'get_settings', 10);
    const held = () => logLines(box).filter((line) => line.includes('test mode: the answer of get_settings waits')).length;
    await waitFor('the first ten calls', () => held() === 10);
    await driver.navigate().refresh();
    await bridgeReady(driver);
    // Ten more (held 30 to 39 seconds) from the new page.
    await startCalls(driver, 'get_settings', 10);
    await waitFor('the next ten calls', () => held() === 20);

    // Meanwhile other calls and events come and go at once, as before: a round of them, then the
    // wait for the next late answer, until the last has come.
    const answered = () => driver.executeScript('return window.__calls.length');
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__tests = [];
      window.__KELBO_SHELL__.listen('kelbo://test', (payload) => window.__tests.push(payload)).then(() => done());`);
    for (let round = 0, before = await answered(); before < 10; round += 1, before = await answered()) {
      const info = await invoke(driver, 'get_app_info');
      assert.equal(info.ok, true, JSON.stringify(info));
      assert.deepEqual(await invoke(driver, 'plugin:event|emit', { event: 'kelbo://test', payload: round }), {
        ok: true,
        value: null,
      });
      await waitFor('the event in the page', () => driver.executeScript('return window.__tests.includes(arguments[0])', round));
      assert.equal((await invoke(driver, 'index_status')).ok, true);
      // The answers are held back up to 39 seconds from their calls, on a busy machine longer.
      await waitFor('the next late answer', async () => (await answered()) > before, { timeout: 39_000 + patience });
    }

    const calls = await driver.executeScript('return window.__calls');
    for (const call of calls) {
      assert.equal(call.error, undefined, JSON.stringify(call));
      assert.equal(typeof call.value.tourDone, 'boolean', JSON.stringify(call));
      // Nothing the earlier page asked for (answered 20 to 29 seconds late) settled these.
      assert.ok(call.waited >= 30000, `answered after ${call.waited} ms`);
    }
    // The first page's answers have all come by now (the last at 29 seconds).
    assert.equal(kelboPids(box).length, 1);
    assert.equal((await invoke(driver, 'get_app_info')).ok, true);
    assert.deepEqual(logLines(box).filter((line) => line.includes('panic')), []);
  });
});

// A Kelbo of its own for a describe block, whose page notes each call of `command` in the log
// (its answer is held back by nothing): that shows a page that calls and hears back, and what it
// shows, even once the WebDriver session has gone with the web process.
function watchedPage(name, command) {
  const box = sandbox(name);
  const watched = { box };
  before(async () => {
    watched.kelbo = await startWithBridge(box, { env: { KELBO_TEST_LATE_ANSWER: `${command}:0-0` } });
  });
  after(async () => {
    await watched.kelbo?.stop();
    for (const pid of kelboPids(box)) process.kill(pid);
  });
  watched.calls = () => logLines(box).filter((line) => line.includes(`the answer of ${command} waits`)).length;
  // The page's own web process: a child of the Kelbo this test started.
  watched.killWebProcess = () => {
    const [kelboPid] = kelboPids(box);
    const [webProcess] = childPids(kelboPid, 'WebKitWebProces');
    assert.ok(webProcess, 'the web process is there');
    process.kill(webProcess, 'SIGKILL');
    return webProcess;
  };
  return watched;
}

describe('a web process that dies under the window', () => {
  // The Find view asks for the template shelf once the page has its start-up summary.
  const { box, calls: shelfCalls, killWebProcess } = watchedPage('web-process', 'list_templates');
  const ended = () => logLines(box).filter((line) => line.includes("web process: the page's process ended (it crashed)"));

  it('loads the page again, which calls and hears back as before', async () => {
    const before = await waitFor('the first page at work', () => shelfCalls());
    const killed = killWebProcess();
    await waitFor('the log line', () => ended().length === 1);
    assert.match(ended()[0], /\[error\] \[kelbo_lib\] web process: the page's process ended \(it crashed\); loading the page again$/);
    await waitFor('the new page at work', () => shelfCalls() > before);
    const [kelboPid] = kelboPids(box);
    assert.equal(childPids(kelboPid, 'WebKitWebProces').includes(killed), false);
  });

  it('offers a restart when it dies again within a minute', async () => {
    const [main] = visibleWindowIds();
    killWebProcess();
    await waitFor('the second log line', () => ended().length === 2);
    assert.match(ended()[1], /ended \(it crashed\) again within a minute; offering a restart$/);
    const offer = await waitFor('the box over the window', () => visibleWindowIds().find((id) => id !== main));
    screenshot('web-process-restart-offer');
    const [oldPid] = kelboPids(box);
    const before = shelfCalls();
    // Within the box, Restart Kelbo has the focus; without a window manager the box is given it.
    execFileSync('xdotool', ['windowfocus', '--sync', offer]);
    execFileSync('xdotool', ['key', 'Return']);
    await waitFor('the restart', () => logLines(box).some((l) => l.endsWith('restart: started Kelbo again')));
    await waitFor('the old process to end', () => !kelboPids(box).includes(oldPid));
    await waitFor('the restarted page at work', () => shelfCalls() > before);
  });
});

describe('a page loaded again after its process died', () => {
  // Settings asks for the default subject rules when it is shown; Find never does.
  const page = watchedPage('web-process-view', 'default_subject_rules');

  it('comes back to the view it showed', async () => {
    // The bridge is there before the page has drawn its sidebar: the click waits for the button.
    await waitFor('the Settings button', () =>
      page.kelbo.driver.executeScript(`
        const button = document.querySelector('[data-testid="nav-settings"]');
        button?.click();
        return Boolean(button);`),
    );
    const before = await waitFor('Settings shown', () => page.calls());
    page.killWebProcess();
    await waitFor('Settings shown again', () => page.calls() > before);
  });
});
