// The layout sweep: the real program over a generated tree of a few thousand files, every view and
// dialog at 1280x800 and at 880x800. Each step saves a screenshot (tests/e2e/artifacts/layout-*)
// and checks the page: nothing scrolls sideways, no file name is cut to fewer than about 20
// characters while its row has free room, no toast covers the field that has the focus.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { generateTree, layoutProblems, nameSelectors } from './support/layout.mjs';
import { invoke, pageScreenshot, sandbox, startWithBridge, waitFor } from './support/kelbo.mjs';

const sizes = [
  { width: 1280, height: 800 },
  { width: 880, height: 800 },
];
const byTestId = (id) => By.css(`[data-testid="${id}"]`);

describe('layout sweep over every view and dialog', () => {
  const box = sandbox('layout');
  let tree;
  let kelbo;

  before(async () => {
    tree = generateTree(box);
    kelbo = await startWithBridge(box);
    await waitFor(
      'the start-up scan',
      async () => {
        const { value } = await invoke(kelbo.driver, 'index_status');
        return value?.scanning === false && value.files >= tree.count;
      },
      { timeout: 90000, interval: 500 },
    );
    const skip = await kelbo.driver.wait(until.elementLocated(By.css('[data-testid="tour"] .tour-skip')), 15000);
    await skip.click();
    await kelbo.driver.wait(async () => (await kelbo.driver.findElements(byTestId('tour'))).length === 0, 5000);
  });
  after(async () => kelbo?.stop());

  for (const size of sizes) {
    it(`lays every view out at ${size.width}x${size.height}`, async () => {
      const { driver } = kelbo;
      const problems = [];
      const find = (id) => driver.wait(until.elementLocated(byTestId(id)), 15000);
      const click = async (locator) => {
        const element = await driver.wait(until.elementLocated(locator), 15000);
        await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
        await element.click();
        return element;
      };
      const gone = (locator) => driver.wait(async () => (await driver.findElements(locator)).length === 0, 5000);
      const step = async (name) => {
        await pageScreenshot(driver, `layout-${size.width}-${name}`);
        for (const problem of await driver.executeScript(layoutProblems, nameSelectors)) problems.push(`${name}: ${problem}`);
      };
      const view = async (key, testId) => {
        await click(byTestId(`nav-${key}`));
        await find(testId);
      };
      const escape = () => driver.actions().sendKeys(Key.ESCAPE).perform();
      // WebDriver's clear() fires no input event, so the page would keep its query.
      const typeIn = async (element, text) => {
        await element.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
        if (text) await element.sendKeys(text);
      };
      const dismissToasts = async () => {
        for (const button of await driver.findElements(By.css('.toast [aria-label="Dismiss"]'))) await button.click().catch(() => {});
        await gone(byTestId('toast'));
      };

      await driver.manage().window().setRect({ x: 0, y: 0, ...size });
      await waitFor('the window size', async () => (await driver.executeScript('return innerWidth')) === size.width);

      // Find: the recent downloads, then results with the preview open.
      await view('find', 'find-view');
      await typeIn(await find('search-input'), '');
      await find('recent');
      await step('find-home');
      const search = await find('search-input');
      await typeIn(search, 'quarterly assessment');
      const row = await driver.wait(until.elementLocated(By.css(`[data-testid="results"] [data-path="${tree.longDoc}"]`)), 15000);
      await step('find-results');
      await click(By.css(`[data-testid="results"] [data-path="${tree.longDoc}"] .row-body`));
      await driver.wait(until.elementLocated(By.css('[data-testid="preview"] .preview-text')), 15000);
      await step('find-preview');
      // The text is what the user came for: at 1280x800 it gets most of the pane.
      const textHeight = await driver.executeScript('return document.querySelector(".preview-text").getBoundingClientRect().height');
      if (size.width === 1280 && textHeight < 280) problems.push(`find-preview: the text box is only ${textHeight} px high`);
      await click(By.css('[data-testid="preview"] [aria-label="Close preview"]'));

      // A toast after an action while the user types in the search box.
      // Three toasts (pin, unpin, pin); the pin shows only while the row is pointed at, so the
      // page presses it.
      for (let n = 1; n <= 3; n += 1) {
        const pin = await driver.findElement(By.css(`[data-testid="results"] [data-path="${tree.longDoc}"] .row-pin`));
        await driver.executeScript('arguments[0].click()', pin);
        await driver.wait(async () => (await driver.findElements(byTestId('toast'))).length === n, 5000);
      }
      await search.click();
      await step('find-toast-over-search');
      await dismissToasts();

      // The action bar's dialogs.
      await click(By.css(`[data-testid="results"] [data-path="${tree.longDoc}"] .row-check`));
      await click(By.xpath('//*[@data-testid="action-bar"]//button[contains(., "Move to")]'));
      await find('folder-picker');
      await step('dialog-move-to');
      await escape();
      await gone(byTestId('folder-picker'));
      await click(By.xpath('//*[@data-testid="action-bar"]//button[normalize-space(.)="Trash"]'));
      await find('recycle-confirm');
      await step('dialog-recycle');
      await escape();
      await gone(byTestId('recycle-confirm'));
      await click(By.css('[data-testid="action-bar"] [aria-label="Clear selection"]'));
      assert.ok(row);

      // Pictures: one that shows, one that cannot be decoded.
      await typeIn(search, 'seating chart');
      await click(By.css(`[data-testid="results"] [data-path="${tree.picture}"] .row-body`));
      await driver.wait(until.elementLocated(By.css('[data-testid="preview"] .preview-image')), 15000);
      await step('find-preview-picture');
      await typeIn(search, 'scanned class picture');
      await click(By.css(`[data-testid="results"] [data-path="${tree.brokenPicture}"] .row-body`));
      await driver.wait(until.elementLocated(By.css('[data-testid="preview"] .preview-note')), 15000);
      await step('find-preview-broken-picture');
      await click(By.css('[data-testid="preview"] [aria-label="Close preview"]'));
      await typeIn(search, '');

      // Sorted folders, a deep folder with the preview open.
      await view('folders', 'folders-view');
      await find('sorted-group');
      await step('sorted-folders');
      await click(By.css('[data-testid="sorted-files"] [data-testid="file-row"] .row-body'));
      await find('preview');
      await step('sorted-folders-preview');
      await click(By.css('[data-testid="preview"] [aria-label="Close preview"]'));

      // Clean up: every card open, and its three dialogs.
      await view('cleanup', 'cleanup-view');
      for (const card of ['desktop-card', 'dupes-card', 'same-name-card', 'old-card']) {
        await find(card);
        const toggle = await find(`${card}-toggle`);
        if ((await toggle.getAttribute('aria-expanded')) !== 'true') await click(byTestId(`${card}-toggle`));
      }
      for (const card of ['desktop-card', 'dupes-card', 'same-name-card', 'old-card']) {
        await driver.executeScript('arguments[0].scrollIntoView({ block: "start" })', await find(card));
        await step(`cleanup-${card}`);
      }
      await click(byTestId('organize-open'));
      await find('organize-dialog');
      await step('dialog-organize');
      await escape();
      await gone(byTestId('organize-dialog'));
      await click(By.css('[data-testid="dupes-card"] .suggestion.is-copy input[type="checkbox"]'));
      await click(byTestId('recycle-ticked'));
      await find('ticked-recycle-confirm');
      await step('dialog-cleanup-recycle');
      await escape();
      await gone(byTestId('ticked-recycle-confirm'));
      await click(By.css('[data-testid="dupes-card"] .suggestion.is-copy input[type="checkbox"]'));
      await click(By.css('[data-testid="old-downloads-list"] [data-testid="suggestion-recycle"]'));
      await find('old-recycle-confirm');
      await step('dialog-old-recycle');
      await escape();
      await gone(byTestId('old-recycle-confirm'));

      await view('activity', 'activity-view');
      await step('activity');

      // To do: a task with a long title, its details, the attach dialog, a toast while typing.
      await view('todo', 'todo-view');
      const input = await find('todo-input');
      for (const what of ['Check the', 'Print the', 'Send the'])
        await input.sendKeys(`${what} ${tree.longDoc.split('/').pop()} before the faculty meeting on Friday`, Key.ENTER);
      await driver.wait(async () => (await driver.findElements(byTestId('task-row'))).length >= 3, 5000);
      await click(By.css('[data-testid="task-row"] [data-testid="task-open"]'));
      await find('task-details');
      await step('todo-details');
      await click(byTestId('task-attach'));
      await find('attach-dialog');
      await (await find('attach-search')).sendKeys('quarterly');
      await find('attach-option');
      await step('dialog-attach');
      await escape();
      await gone(byTestId('attach-dialog'));
      // Three toasts, one per completed task, while the user is back in the add box.
      for (let n = 1; n <= 3; n += 1) {
        await click(By.css('[data-testid="todo-group"] [data-testid="task-row"] [data-testid="task-check"]'));
        await driver.wait(async () => (await driver.findElements(byTestId('toast'))).length === n, 5000);
      }
      await (await find('todo-input')).click();
      await step('todo-toast-over-input');
      await dismissToasts();

      await view('settings', 'settings-view');
      await step('settings');
      await driver.executeScript('arguments[0].scrollIntoView({ block: "start" })', await find('subject-rules'));
      await step('settings-subject-rules');

      await click(byTestId('replay-tour'));
      await find('tour');
      await step('walkthrough-1');
      await click(byTestId('tour-next'));
      await step('walkthrough-2');
      await escape();
      await gone(byTestId('tour'));

      assert.deepEqual(problems, []);
    });
  }
});
