// The page and the program outlive each other's troubles: answers that come long after their
// calls, across a reload of the page, and a web process that dies under the window.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { invoke, kelboPids, logLines, sandbox, startWithBridge, waitFor } from './support/kelbo.mjs';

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

    // Meanwhile other calls and events come and go at once, as before.
    let rounds = 0;
    while ((await driver.executeScript('return window.__calls.length')) < 10) {
      const info = await invoke(driver, 'get_app_info');
      assert.equal(info.ok, true, JSON.stringify(info));
      assert.deepEqual(await invoke(driver, 'plugin:event|emit', { event: 'kelbo://test', payload: rounds }), {
        ok: true,
        value: null,
      });
      assert.equal((await invoke(driver, 'index_status')).ok, true);
      rounds += 1;
      assert.ok(rounds < 40, 'the late answers did not come');
      await sleep(1500);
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
    assert.deepEqual(
      logLines(box).filter((line) => line.includes('panic')),
      [],
    );
  });
});
