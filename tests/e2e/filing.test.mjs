// A file handed to the running program with "Move to Kelbo" is filed into School Files by its
// name, the page tells so, and the Sorted folders view shows it in its folder; the toast of files
// handed over together takes them all back with its Undo.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { kelboPids, logLines, patience, program, sandbox, screenshot, startWithBridge, waitFor } from './support/kelbo.mjs';

describe('Move to Kelbo', () => {
  const box = sandbox('filing');
  let kelbo;

  before(async () => {
    kelbo = await startWithBridge(box);
    await waitFor('the page', () => kelbo.driver.executeScript('return !!document.querySelector("[data-testid=sidebar]")'));
    // The first start opens the walkthrough over the view.
    const skip = await kelbo.driver.wait(until.elementLocated(By.css('[data-testid="tour"] .tour-skip')), 15000);
    await skip.click();
    await kelbo.driver.wait(async () => (await kelbo.driver.findElements(By.css('[data-testid="tour"]'))).length === 0, 5000);
  });
  after(async () => {
    await kelbo?.stop();
    for (const pid of kelboPids(box)) process.kill(pid);
  });

  it('files a handed-over file by grade and subject and shows it in Sorted folders', async () => {
    const file = join(box.downloads, 'Grade 5 Math Quiz.docx');
    writeFileSync(file, 'x');
    const later = spawnSync(program, ['--move-to-kelbo', file], { env: { ...process.env, ...box.env }, timeout: 15000 });
    assert.equal(later.status, 0, String(later.stderr));

    const filed = join(box.documents, 'School Files', 'Grade 5', 'Math', 'Grade 5 Math Quiz.docx');
    await waitFor('the file in School Files', () => existsSync(filed), { timeout: 30000 });
    assert.ok(!existsSync(file));
    await waitFor('the filing log line', () =>
      logLines(box).some((line) => line.endsWith('Move to Kelbo: a Word file is in School Files > Grade 5 > Math')),
    );
    // The filing thread names the file only at debug level.
    const named = logLines(box).filter((line) => line.includes('[kelbo_lib::filing]') && line.includes('Math Quiz'));
    assert.ok(named.every((line) => line.includes('[debug]')), named.join('\n'));

    const toast = await waitFor('the filing toast', async () => {
      const texts = await kelbo.driver.executeScript(
        'return [...document.querySelectorAll("[data-testid=toast] .toast-text")].map((t) => t.textContent)',
      );
      return texts.find((text) => text.startsWith('Filed')) ?? false;
    });
    assert.equal(toast, 'Filed Grade 5 Math Quiz.docx in School Files > Grade 5 > Math.');

    await kelbo.driver.findElement(By.css('[data-testid="nav-folders"]')).click();
    const node = await waitFor('the folder in the list', async () => {
      const found = await kelbo.driver.findElements(By.css('[data-testid="sorted-folder"][data-folder="Grade 5/Math"]'));
      return found[0] ?? false;
    });
    // Named by what it shows, the count spoken out.
    assert.equal(await node.getAttribute('aria-label'), null);
    assert.equal(await kelbo.driver.executeScript('return arguments[0].textContent', node), 'Grade 5 > Math, 1 file');
    // Read from the page: WebDriver's text of an element is empty while it is not drawn.
    const total = await kelbo.driver.executeScript('return document.querySelector("[data-testid=sorted-total]")?.textContent');
    assert.equal(total, '1 file in 2 folders.');
    screenshot('filing-sorted-folders');
  });

  it("puts files handed over together back with the filing toast's Undo", async () => {
    const { driver } = kelbo;
    const files = ['Grade 6 Science Quiz.docx', 'Grade 6 English Quiz.docx'].map((name) => join(box.downloads, name));
    for (const file of files) writeFileSync(file, 'x');
    const later = spawnSync(program, ['--move-to-kelbo', ...files], { env: { ...process.env, ...box.env }, timeout: 15000 });
    assert.equal(later.status, 0, String(later.stderr));
    await waitFor('the files in School Files', () => files.every((file) => !existsSync(file)), { timeout: patience });
    const undoOfToast = By.xpath('//*[@data-testid="toast"][contains(., "Filed 2 files")]//*[@data-testid="toast-undo"]');
    const undo = await waitFor('the filing toast with Undo', async () => (await driver.findElements(undoOfToast))[0] ?? false, {
      timeout: patience,
    });
    await undo.click();
    await waitFor('the files back in Downloads', () => files.every((file) => existsSync(file)), { timeout: patience });
    await waitFor(
      'the toast that says so',
      () =>
        driver.executeScript(
          'return [...document.querySelectorAll("[data-testid=toast]")].some((t) => t.textContent.includes("Everything is back where it was."))',
        ),
      { timeout: patience },
    );
  });
});
