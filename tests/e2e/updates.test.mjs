// A build without an update address and key (what a plain `cmake` build makes): it asks no one
// for updates, even when the update test asks it to, says so once in its log, and Settings says so
// in place of the switch.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { invoke, logLines, sandbox, skipTour, startWithBridge, waitFor } from './support/kelbo.mjs';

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
