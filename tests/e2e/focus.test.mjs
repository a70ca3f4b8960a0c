// The keyboard focus in the real program after file actions from Find's action bar: it stays on
// the file's row while the lists refresh after a rename and goes to the next row after a recycle,
// never to the page body; a dialog closed with Cancel gives it back to the button that opened it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { invoke, patience, sandbox, skipTour, startWithBridge, waitFor } from './support/kelbo.mjs';

// A button of the action bar by any of its labels ("Recycle Bin" reads "Trash" on this desktop).
const bar = (...labels) =>
  By.xpath(`//div[@data-testid="action-bar"]//button[${labels.map((label) => `contains(., "${label}")`).join(' or ')}]`);

// Where the focus is: the path of the file row whose body has it, or the element's own name.
const focused = (driver) =>
  driver.executeScript(`
    const element = document.activeElement;
    if (!element || element === document.body) return 'the page body';
    const row = element.classList.contains('row-body') ? element.closest('[data-testid="file-row"]') : null;
    return row ? row.getAttribute('data-path') : (element.getAttribute('aria-label') || element.textContent.trim());`);

// Samples the focus every 20 ms from now on; `longestOnBody` answers the longest stay on the page body.
const startSampling = (driver) =>
  driver.executeScript(`
    window.__samples = [];
    window.__sampler = setInterval(() => window.__samples.push([performance.now(), document.activeElement === document.body]), 20);`);
const longestOnBody = (driver) =>
  driver.executeScript(`
    clearInterval(window.__sampler);
    let longest = 0, since = null;
    for (const [time, onBody] of window.__samples) {
      if (onBody && since === null) since = time;
      if (!onBody) since = null;
      if (since !== null) longest = Math.max(longest, time - since);
    }
    return longest;`);

describe('the focus after file actions in the real program', () => {
  const box = sandbox('focus');
  const quizzes = [1, 2, 3, 4].map((n) => join(box.downloads, `Quiz ${n}.txt`));
  let kelbo;

  before(async () => {
    quizzes.forEach((path, i) => writeFileSync(path, `quiz ${i + 1}`));
    kelbo = await startWithBridge(box);
    const { driver } = kelbo;
    await waitFor(
      'the start-up scan',
      async () => {
        const { value } = await invoke(driver, 'index_status');
        return value?.scanning === false && value.files >= 4;
      },
      { interval: 250 },
    );
    await skipTour(driver);
    await driver.findElement(By.css('[data-testid="search-input"]')).sendKeys('quiz');
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid="results"] .row-check'))).length === 4, patience);
  });
  after(async () => kelbo?.stop());

  // Ticks the file's row alone: whatever an earlier test left ticked is cleared first.
  async function selectOnly(path) {
    const { driver } = kelbo;
    const clear = await driver.findElements(By.css('[data-testid="action-bar"] [aria-label="Clear selection"]'));
    if (clear.length > 0) await clear[0].click();
    await driver.wait(() => driver.executeScript('return document.querySelectorAll("[data-testid=results] .row-check:checked").length === 0'), patience);
    const row = await driver.wait(until.elementLocated(By.css(`[data-testid="results"] [data-path="${path}"] .row-check`)), patience);
    await row.click();
  }

  // Each test acts on a file of its own, so none depends on what another did before it.
  it('keeps the renamed file focused while the list refreshes', async () => {
    const { driver } = kelbo;
    await selectOnly(quizzes[1]);
    await (await driver.wait(until.elementLocated(bar('Rename')), patience)).click();
    const input = await driver.wait(until.elementLocated(By.css('[data-testid="rename-input"]')), patience);
    await driver.executeScript('arguments[0].select()', input);
    await input.sendKeys('Fractions quiz');
    await startSampling(driver);
    await input.sendKeys('\uE007');
    const renamed = join(box.downloads, 'Fractions quiz.txt');
    await driver.wait(async () => (await focused(driver)) === renamed, patience).catch(() => undefined);
    assert.equal(await focused(driver), renamed);
    const onBody = await longestOnBody(driver);
    assert.ok(onBody < 250, `the focus sat on the page body for ${Math.round(onBody)} ms`);
  });

  it('gives the focus back to "Move to..." when the folder picker is cancelled', async () => {
    const { driver } = kelbo;
    await selectOnly(quizzes[2]);
    await (await driver.wait(until.elementLocated(bar('Move to')), patience)).click();
    const cancel = await driver.wait(until.elementLocated(By.xpath('//div[@data-testid="folder-picker"]//button[.="Cancel"]')), patience);
    await cancel.click();
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid="folder-picker"]'))).length === 0, patience);
    assert.equal(await focused(driver), 'Move to...');
  });

  it('moves the focus to the neighbouring row at once after a recycle from the action bar', async () => {
    const { driver } = kelbo;
    await selectOnly(quizzes[0]);
    await (await driver.wait(until.elementLocated(bar('Recycle Bin', 'Trash')), patience)).click();
    const confirmButton = By.xpath('//div[@data-testid="recycle-confirm"]//button[contains(@class, "button-primary")]');
    await driver.wait(until.elementLocated(confirmButton), patience);
    const next = await driver.executeScript(
      `const rows = [...document.querySelectorAll('[data-testid="results"] [data-testid="file-row"]')].map((r) => r.dataset.path);
       const at = rows.indexOf(arguments[0]);
       return rows[at + 1] ?? rows[at - 1];`,
      quizzes[0],
    );
    await startSampling(driver);
    await (await driver.findElement(confirmButton)).click();
    await driver.wait(
      () => driver.executeScript('return document.querySelector(`[data-testid="results"] [data-path="${CSS.escape(arguments[0])}"]`) === null', quizzes[0]),
      patience,
    );
    assert.equal(await focused(driver), next);
    const onBody = await longestOnBody(driver);
    assert.ok(onBody < 250, `the focus sat on the page body for ${Math.round(onBody)} ms`);
  });
});
