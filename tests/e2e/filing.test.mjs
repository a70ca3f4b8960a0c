// A file handed to the running program with "Move to Kelbo" is filed into School Files by its
// name, the page tells so, and the Sorted folders view shows it in its folder.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import {
  kelboPids,
  logLines,
  patience,
  program,
  sandbox,
  screenshot,
  skipTour,
  startWithBridge,
  waitFor,
} from './support/kelbo.mjs';

describe('Move to Kelbo', () => {
  const box = sandbox('filing');
  let kelbo;

  before(async () => {
    kelbo = await startWithBridge(box);
    await waitFor('the page', () => kelbo.driver.executeScript('return !!document.querySelector("[data-testid=sidebar]")'));
    await skipTour(kelbo.driver);
  });
  after(async () => {
    await kelbo?.stop();
    for (const pid of kelboPids(box)) process.kill(pid);
  });

  it('files a handed-over file by grade and subject and shows it in Sorted folders', async () => {
    const file = join(box.downloads, 'Grade 5 Math Quiz.docx');
    writeFileSync(file, 'x');
    const later = spawnSync(program, ['--move-to-kelbo', file], { env: { ...process.env, ...box.env }, timeout: patience });
    assert.equal(later.status, 0, String(later.stderr));

    const filed = join(box.documents, 'School Files', 'Grade 5', 'Math', 'Grade 5 Math Quiz.docx');
    await waitFor('the file in School Files', () => existsSync(filed));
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
});
