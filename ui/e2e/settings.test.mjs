// The Settings view, the update banner and the template shelf in Chromium with the substitute
// back end. Screenshots go to ui/test-results.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { pageErrors, screenshot, useBrowser } from './support/browser.mjs';
import { appInfo, mockSource } from './support/mock.mjs';

const openPage = useBrowser();

const home = '/home/teacher';
const browsers = [
  { browser: 'Chrome', profile: 'Default', ok: true, asks: false, folder: null, advice: 'Saves to Downloads. Nothing to change.' },
  {
    browser: 'Chrome',
    profile: 'Work',
    ok: false,
    asks: true,
    folder: null,
    advice: 'Asks where to save each file. In Chrome, open Settings > Downloads and turn that off, with the location set to Downloads.',
  },
  {
    browser: 'Firefox',
    profile: 'default-release',
    ok: false,
    asks: false,
    folder: `${home}/Desktop`,
    advice: `Saves to ${home}/Desktop. In Firefox, open Settings > General > Files and Applications and change the location to Downloads.`,
  },
];
const templates = [
  { id: 1, path: `${home}/Documents/Forms/Form 137.docx`, name: 'Form 137', missing: false },
  { id: 2, path: `${home}/Documents/Lesson plan.docx`, name: 'Lesson plan', missing: true },
];
const update = { version: '0.5.0', notes: 'Faster search', cannotInstall: null };

async function open(options = {}) {
  const info = appInfo({ tourDone: true });
  const opened = await openPage({
    mockSource: mockSource({ info, browsers, templates, update, ...options }),
  });
  await opened.page.getByTestId('find-view').waitFor();
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}

describe('Settings, the update banner and the template shelf', () => {
  it('shows the banner, the browser notice and the shelf on Find', async () => {
    const { page, messages } = await open();
    await page.getByTestId('update-banner').waitFor();
    assert.equal(await page.getByRole('heading', { name: 'Kelbo 0.5.0 is ready' }).isVisible(), true);
    assert.equal(
      await page.getByTestId('browser-notice').locator('.notice-text').textContent(),
      'Chrome and Firefox save some downloads outside Downloads, so Recent downloads may miss them.',
    );
    const shelf = page.getByTestId('templates');
    await shelf.waitFor();
    assert.equal(await shelf.getByRole('button', { name: 'Lesson plan' }).isDisabled(), true);
    assert.deepEqual(pageErrors(messages), []);
    await screenshot(page, 'find-banner-shelf-notice');
  });

  it('leads from the notice to the Browsers card, and Later moves the update into General', async () => {
    const { page, messages } = await open();
    await page.getByTestId('browser-notice').getByRole('button', { name: 'How to fix' }).click();
    await page.getByTestId('settings-view').waitFor();
    await page.waitForFunction(() => document.activeElement?.id === 'browsers-title');
    const labels = await page.getByTestId('browser-row').locator('.toggle-text > span:first-child').allTextContents();
    assert.deepEqual(labels, ['Chrome (Default)', 'Chrome (Work)', 'Firefox']);
    await page.getByTestId('update-later').click();
    await page.getByTestId('settings-update').waitFor();
    assert.equal(await page.getByTestId('update-banner').count(), 0);
    await page.getByTestId('main').evaluate((main) => main.scrollTo({ top: 0 }));
    assert.deepEqual(pageErrors(messages), []);
    await screenshot(page, 'settings-top');
    await page.getByTestId('add-folder').scrollIntoViewIfNeeded();
    await screenshot(page, 'settings-folders');
  });

  it('saves a switch at once', async () => {
    const { page } = await open({ update: null });
    await page.getByTestId('nav-settings').click();
    await page.getByText('Check for new versions').click();
    const saved = await page.evaluate(() =>
      window.__kelboTest.calls.filter((c) => c.command === 'set_settings').map((c) => c.args.settings.checkUpdates),
    );
    assert.deepEqual(saved, [false]);
    assert.equal(await page.getByTestId('check-updates').isChecked(), false);
  });
});
