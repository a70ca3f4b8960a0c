// The Settings side of the real program: the browser check over profile files written here, the
// folder and template commands, the update check in test mode, and the page showing them.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { invoke, logLines, pageScreenshot, sandbox, skipTour, startWithBridge, waitFor } from './support/kelbo.mjs';

describe('settings, browsers, templates and updates', () => {
  const box = sandbox('settings');
  let kelbo;

  before(async () => {
    const config = box.env.XDG_CONFIG_HOME;
    mkdirSync(join(config, 'google-chrome/Default'), { recursive: true });
    mkdirSync(join(config, 'google-chrome/Profile 1'), { recursive: true });
    writeFileSync(join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${box.downloads}"\nXDG_DESKTOP_DIR="${box.desktop}"\n`);
    writeFileSync(
      join(config, 'google-chrome/Default/Preferences'),
      JSON.stringify({ download: { default_directory: join(box.root, 'Elsewhere') } }),
    );
    writeFileSync(
      join(config, 'google-chrome/Profile 1/Preferences'),
      JSON.stringify({ profile: { name: 'School' }, download: { default_directory: `${box.downloads}/` } }),
    );
    writeFileSync(join(box.documents, 'Form 137.DOCX'), 'a master file');
    kelbo = await startWithBridge(box);
    await skipTour(kelbo.driver);
  });
  after(async () => kelbo?.stop());

  it('reports each Chrome profile and shows the notice in Find', async () => {
    const reply = await invoke(kelbo.driver, 'browser_check');
    assert.equal(reply.ok, true, JSON.stringify(reply));
    assert.deepEqual(
      reply.value.map((row) => [row.profile, row.ok, row.folder]),
      [
        ['Default', false, join(box.root, 'Elsewhere')],
        ['School', true, null],
      ],
    );
    const notice = await waitFor('the notice', async () => {
      const found = await kelbo.driver.findElements(By.css('[data-testid="browser-notice"]'));
      return found[0];
    });
    assert.match(await kelbo.driver.executeScript('return arguments[0].textContent', notice), /Chrome saves some downloads outside Downloads/);
  });

  it('keeps templates and folder changes, and checks no update in test mode', async () => {
    const documents = realpathSync(box.documents);
    const added = await invoke(kelbo.driver, 'add_template', { path: join(box.documents, 'Form 137.DOCX') });
    assert.equal(added.ok, true, JSON.stringify(added));
    assert.deepEqual(added.value, { id: added.value.id, path: join(documents, 'Form 137.DOCX'), name: 'Form 137', missing: false });
    const listed = await invoke(kelbo.driver, 'list_templates');
    assert.deepEqual(listed.value, [added.value]);

    const lessons = join(box.root, 'Lessons');
    mkdirSync(lessons);
    const saved = await invoke(kelbo.driver, 'add_folder', { path: lessons });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    assert.deepEqual(saved.value.extraFolders, [realpathSync(lessons)]);
    const refused = await invoke(kelbo.driver, 'remove_folder', { path: `${box.documents}/` });
    assert.deepEqual(refused.error, {
      code: 'validation',
      message: 'Documents and Downloads are where filing happens, so they stay. Remove a different folder instead.',
    });

    const update = await invoke(kelbo.driver, 'check_update');
    assert.deepEqual(update, { ok: true, value: null });
    assert.equal(logLines(box).filter((line) => line.includes('check_update') || line.includes('browser_check')).length, 0);
  });

  it('shows the Settings view with the browsers and the template', async () => {
    const driver = kelbo.driver;
    // Find loads the shelf each time it is shown; Settings shows the list as Find last loaded it.
    await driver.findElement(By.css('[data-testid="nav-settings"]')).click();
    await driver.findElement(By.css('[data-testid="nav-find"]')).click();
    await waitFor('the shelf', async () => (await driver.findElements(By.css('[data-testid="templates"]'))).length === 1);
    await driver.findElement(By.css('[data-testid="nav-settings"]')).click();
    await waitFor('the Settings view', async () => (await driver.findElements(By.css('[data-testid="browser-row"]'))).length === 2);
    const labels = await driver.executeScript(
      `return [...document.querySelectorAll('[data-testid="browser-row"] .toggle-text > span:first-child')].map((s) => s.textContent)`,
    );
    assert.deepEqual(labels, ['Chrome (Default)', 'Chrome (School)']);
    const rows = await driver.findElements(By.css('[data-testid="template-row"]'));
    assert.equal(rows.length, 1);
    await driver.executeScript('document.querySelector(\'[data-testid="browsers-card"]\').scrollIntoView()');
    await pageScreenshot(driver, 'settings-view');
  });
});
