// Updates in the real program. A build without an update address and key (what a plain `cmake`
// build makes) asks no one for updates, even when the update test asks it to, says so once in its
// log, and Settings says so in place of the switch.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { buildDir, invoke, logLines, patience, sandbox, skipTour, startWithBridge, waitFor } from './support/kelbo.mjs';
import { makeCertificates, makeReleaseKey, standInManifest, startServer } from './support/updates.mjs';

describe('a build without update settings', () => {
  const box = sandbox('no-updates');
  let kelbo;

  before(async () => {
    kelbo = await startWithBridge(box, { env: { KELBO_UPDATE_VERIFY: '1' } });
  });
  after(async () => kelbo?.stop());

  it('asks no one for updates and says so once', async (t) => {
    const info = await invoke(kelbo.driver, 'get_app_info');
    if (info.value.checksForUpdates === true) {
      t.skip('this program was built with an update address and key');
      return;
    }
    assert.deepEqual(await invoke(kelbo.driver, 'check_update'), { ok: true, value: null });
    const installed = await invoke(kelbo.driver, 'install_update');
    assert.deepEqual(installed.error, { code: 'validation', message: 'This copy of Kelbo does not check for new versions.' });
    const lines = logLines(box);
    assert.equal(lines.filter((line) => line.includes('never checks for new versions')).length, 1);
    assert.deepEqual(lines.filter((line) => /update (check|download):/.test(line)), []);

    const driver = kelbo.driver;
    await skipTour(driver);
    await driver.findElement(By.css('[data-testid="nav-settings"]')).click();
    const row = await waitFor('the update row', async () => (await driver.findElements(By.css('[data-testid="no-update-checks"]')))[0]);
    assert.match(await driver.executeScript('return arguments[0].textContent', row), /This copy of Kelbo does not check for new versions\./);
    assert.equal((await driver.findElements(By.css('[data-testid="check-updates"]'))).length, 0);
  });
});

// Downloads that wait on a server that stopped sending: they wait on threads of their own, so a
// quick command is answered meanwhile, and one download runs at a time (a later one waits for the
// earlier one and its install, whose package its own start would otherwise sweep away). A test
// build of the program, which takes the update address, key and authority from the environment;
// test mode never installs.
describe('update downloads that wait on a stalled server', () => {
  const box = sandbox('stalled-updates');
  const builds = existsSync(join(buildDir, 'tests/test-builds.json'))
    ? JSON.parse(readFileSync(join(buildDir, 'tests/test-builds.json'), 'utf8'))
    : null;
  let server;
  let kelbo;

  before(async () => {
    if (!builds) return;
    const publicKey = makeReleaseKey(box.root);
    makeCertificates(box.root);
    server = await startServer(box.root, box.root);
    server.manifest = JSON.stringify(standInManifest(box.root, builds.current.version, `${server.origin}/stalled.deb`));
    kelbo = await startWithBridge(box, {
      binary: builds.current.program,
      env: {
        KELBO_UPDATE_VERIFY: '1',
        KELBO_TEST_UPDATE_ENDPOINT: `${server.origin}/latest.json`,
        KELBO_TEST_UPDATE_PUBKEY: publicKey,
        KELBO_TEST_UPDATE_CA: join(box.root, 'ca.pem'),
        // Far beyond the test: the downloads stay stalled until the test cuts them off.
        KELBO_TEST_UPDATE_STALL_MS: String(30 * 60_000),
      },
    });
  });
  after(async () => {
    await kelbo?.stop();
    await server?.close();
  });

  it('holds up no quick command, and fetches one package at a time', { skip: !builds && 'the test builds are missing' }, async () => {
    const driver = kelbo.driver;
    // More installs than there are threads for all the other commands.
    const installs = Math.max(8, availableParallelism()) + 2;
    await driver.executeScript(
      `window.__installs = [];
       for (let i = 0; i < arguments[0]; i++)
         window.__KELBO_SHELL__.invoke('install_update', {}).then(
           (value) => window.__installs.push({ ok: true, value }),
           (error) => window.__installs.push({ ok: false, error }));`,
      installs,
    );
    const answered = () => driver.executeScript('return window.__installs.length');
    await waitFor('a download stalled', () => server.stalled.size > 0, { timeout: patience });
    await waitFor('a second download waiting for it', () =>
      logLines(box).some((line) => line.includes('update: another download is under way, so this one waits for it to end')),
    { timeout: patience });

    const info = await invoke(driver, 'get_app_info');
    assert.equal(info.ok, true, JSON.stringify(info));
    const activity = await invoke(driver, 'list_activity');
    assert.equal(activity.ok, true, JSON.stringify(activity));
    // Answered while the downloads still wait: the first one is stalled, and no install answered.
    assert.equal(server.stalled.size, 1);
    assert.equal(await answered(), 0);
    assert.equal(server.requests.filter((url) => url === '/stalled.deb').length, 1);

    // Cut off, one after another: each install fails as a download that could not be finished.
    server.manifest = JSON.stringify({ ...JSON.parse(server.manifest), url: `${server.origin}/gone.deb` });
    await waitFor('every install answered', async () => {
      server.endStalls();
      return (await answered()) === installs;
    }, { timeout: patience });
    const answers = await driver.executeScript('return window.__installs');
    for (const answer of answers) assert.equal(answer.error?.code, 'network', JSON.stringify(answer));
    assert.equal(server.mostStalled, 1, 'two packages were fetched at once');
    assert.deepEqual(readdirSync(join(box.data, 'updates')), []);
  });
});
