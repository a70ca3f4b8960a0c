// A template used in the real program, with its clock pinned to a known day: the click on Find's
// shelf makes the dated copy in its School Files month folder, the toast says so, Activity lists
// the copy, and its Undo sends the copy to the Trash while the master stays.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { invoke, logLines, pageScreenshot, pinnedClock, sandbox, skipTour, startWithBridge, waitFor } from './support/kelbo.mjs';

const byTestId = (id) => By.css(`[data-testid="${id}"]`);
const openedLine = /\[warning\] \[kelbo_lib::commands\] use_template: the copy could not be opened \(.+\)$/;

describe('using a template', () => {
  const box = sandbox('templates');
  let kelbo;
  let master;

  before(async () => {
    mkdirSync(join(box.documents, 'Forms'));
    writeFileSync(join(box.documents, 'Forms/Form 137.DOCX'), 'the master form');
    kelbo = await startWithBridge(box, { env: pinnedClock('2025-06-14 10:00:00') });
    await skipTour(kelbo.driver);
    master = join(realpathSync(box.documents), 'Forms/Form 137.DOCX');
    const added = await invoke(kelbo.driver, 'add_template', { path: master });
    assert.equal(added.ok, true, JSON.stringify(added));
  });
  after(async () => kelbo?.stop());

  it('makes the dated copy in the month folder from a click on the shelf', async () => {
    const { driver } = kelbo;
    // Find loads the shelf each time it is shown.
    await driver.findElement(byTestId('nav-settings')).click();
    await driver.findElement(byTestId('nav-find')).click();
    const button = await waitFor('the shelf button', async () => {
      const found = await driver.findElements(By.css('[data-testid="templates"] button'));
      return found[0] ?? false;
    });
    assert.equal(await button.getAttribute('title'), 'Make a fresh copy of Form 137');
    await button.click();

    const copy = join(realpathSync(box.documents), 'School Files/Word/2025-06/Form 137 2025-06-14.docx');
    const toast = await waitFor('the toast', async () => {
      const texts = await driver.executeScript(`return [...document.querySelectorAll('.toast-text')].map((t) => t.textContent)`);
      return texts.find((text) => text.includes('A fresh copy of Form 137 is in School Files.')) ?? false;
    });
    // Under Xvfb no program may be there for Word files: then the toast says so, and the log too.
    const notOpened = logLines(box).some((line) => openedLine.test(line));
    assert.ok(toast.includes('Kelbo could not open it; open it from Find.') === notOpened, toast);
    assert.equal(readFileSync(copy, 'utf8'), 'the master form');
    await pageScreenshot(driver, 'template-copied');

    const activity = await invoke(driver, 'list_activity');
    const entry = activity.value.find((op) => op.kind === 'copy');
    assert.deepEqual(
      { src: entry.src, dst: entry.dst, status: entry.status, automatic: entry.automatic, batch: entry.batch },
      { src: master, dst: copy, status: 'done', automatic: false, batch: null },
    );

    // A second click the same day makes its own copy beside the first.
    await button.click();
    await waitFor('the second copy', () => existsSync(copy.replace('.docx', ' (2).docx')));
  });

  it('lists the copy in Activity and undoes it there', async () => {
    const { driver } = kelbo;
    await driver.findElement(byTestId('nav-activity')).click();
    const rows = await waitFor('the copies in Activity', async () => {
      const found = await driver.findElements(byTestId('activity-row'));
      const texts = await Promise.all(found.map((row) => row.getAttribute('textContent')));
      return texts.filter((text) => text.includes('from template Form 137')).length === 2 ? found : false;
    });
    const first = rows[rows.length - 1];
    assert.match(await first.getAttribute('textContent'), /New copy Form 137 2025-06-14\.docx/);
    await first.findElement(byTestId('undo')).click();

    const copy = join(realpathSync(box.documents), 'School Files/Word/2025-06/Form 137 2025-06-14.docx');
    await waitFor('the copy to leave', () => !existsSync(copy));
    const trashed = join(box.env.XDG_DATA_HOME, 'Trash/files/Form 137 2025-06-14.docx');
    assert.equal(existsSync(trashed), true, 'the copy is in the Trash');
    assert.equal(readFileSync(master, 'utf8'), 'the master form');
    const activity = await invoke(driver, 'list_activity');
    assert.deepEqual(
      activity.value.filter((op) => op.kind === 'copy').map((op) => op.status),
      ['done', 'undone'],
    );
    await pageScreenshot(driver, 'template-copy-undone');
  });
});
