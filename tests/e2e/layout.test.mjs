// The layout sweep: the real program over a generated tree of a few thousand files, every view and
// dialog at 1280x800 and at 880x800. Each step saves a screenshot (tests/e2e/artifacts/layout-*)
// and checks the page: nothing scrolls sideways, no file name is cut while its row has free room
// beside it (nor to fewer than about 20 characters in a row wide enough for them), every scroll
// area answers the keyboard and none sits in another in a dialog, no field covers its label, no
// toast covers a control of the view, Open stays put when its row is pointed at, each view comes
// back where it was left (also once its content arrives, and when its field takes the focus), and
// a folder chosen in Sorted folders shows its files.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { generateTree, layoutProblems, nameSelectors, placesOf } from './support/layout.mjs';
import {
  dismissToasts,
  pageScreenshot,
  patience,
  sandbox,
  skipTour,
  startWithBridge,
  waitFor,
  waitForStartupScan,
} from './support/kelbo.mjs';

const sizes = [
  { width: 1280, height: 800 },
  { width: 880, height: 800 },
];
const byTestId = (id) => By.css(`[data-testid="${id}"]`);

describe('layout sweep over every view and dialog', () => {
  const box = sandbox('layout');
  let tree;
  let kelbo;
  // Each view opens at its top, or where the sweep last left that view, in either size; never at
  // the place of the view before it (the views share one scroller). A view whose content arrives
  // after it opens (Clean up, Activity) opens at its top.
  const places = new Map();

  before(async () => {
    tree = generateTree(box);
    kelbo = await startWithBridge(box);
    await waitForStartupScan(kelbo.driver, tree.count);
    await skipTour(kelbo.driver);
  });
  after(async () => kelbo?.stop());

  for (const size of sizes) {
    it(`lays every view out at ${size.width}x${size.height}`, async () => {
      const { driver } = kelbo;
      const problems = [];
      // Waits count elements in the page: a query through WebDriver fails outright on an element
      // that a redraw detaches meanwhile.
      const count = (selector) => driver.executeScript('return document.querySelectorAll(arguments[0]).length', selector);
      const find = (id) => driver.wait(until.elementLocated(byTestId(id)), patience);
      const click = async (locator) => {
        const element = await driver.wait(until.elementLocated(locator), patience);
        await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
        await element.click();
        return element;
      };
      const gone = (locator) => driver.wait(async () => (await driver.findElements(locator)).length === 0, patience);
      const step = async (name) => {
        await pageScreenshot(driver, `layout-${size.width}-${name}`);
        for (const problem of await driver.executeScript(layoutProblems, nameSelectors)) problems.push(`${name}: ${problem}`);
      };
      const scrollTop = () => driver.executeScript('return document.querySelector(\'[data-testid="main"]\').scrollTop');
      const shownView = () => driver.executeScript('return document.querySelector(".nav-button.is-active")?.dataset.testid.replace("nav-", "")');
      // The view comes back where it was left (or at its top the first time), also once content that
      // arrives after it opens has reached that place, and stays there when its field takes the focus.
      // A view whose content no longer reaches that far (Clean up's cards open folded) opens at its top.
      const view = async (key, testId) => {
        const from = await shownView();
        places.set(from, await scrollTop());
        await click(byTestId(`nav-${key}`));
        await find(testId);
        const left = places.get(key) ?? 0;
        const there = async () => Math.abs((await scrollTop()) - left) <= 1;
        // Only a place the content reaches counts below: a wait cut short here makes the check lenient, never wrong.
        await driver.wait(there, 15000).catch(() => undefined);
        if (key === 'find' && from !== 'find')
          await driver.wait(() => driver.executeScript('return document.activeElement?.dataset.testid === "search-input"'), patience);
        const reach = await driver.executeScript('const main = document.querySelector(\'[data-testid="main"]\'); return main.scrollHeight - main.clientHeight;');
        if (!(await there()) && reach >= left - 1)
          problems.push(`${key}: comes back scrolled to ${await scrollTop()} px, not where it was left (${left})`);
      };
      const escape = () => driver.actions().sendKeys(Key.ESCAPE).perform();
      // WebDriver's clear() fires no input event, so the page would keep its query.
      const typeIn = async (element, text) => {
        await element.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
        if (text) await element.sendKeys(text);
      };
      // Where the controls stand now (`controls` names each control's selector); each that stands
      // elsewhere than in `before`, their places earlier, is a problem of the step `when`.
      const placesNow = (controls) => driver.executeScript(placesOf, Object.values(controls));
      const stayPut = async (when, controls, before) => {
        const now = await placesNow(controls);
        Object.keys(controls).forEach((name, i) => {
          if (now[i] !== before[i]) problems.push(`${when}: ${name} moved from ${before[i]} to ${now[i]}`);
        });
      };

      await driver.manage().window().setRect({ x: 0, y: 0, ...size });
      await waitFor('the window size', async () => (await driver.executeScript('return innerWidth')) === size.width);

      // Find: the recent downloads, then results with the preview open.
      await view('find', 'find-view');
      await typeIn(await find('search-input'), '');
      await find('recent');
      await step('find-home');
      // Pin and Unpin on the home list, by the row's own pin and by the action bar: the row she
      // pressed stays where it is while the Pinned section comes in above it and goes, and the
      // action bar's Pin leaves the focus on it.
      const homeRow = `[data-testid="recent"] [data-testid="file-row"][data-path="${tree.recent[3]}"]`;
      const pressedRow = { 'the pressed row': homeRow };
      // The pin shows while its row is pointed at.
      const pressPin = async () => {
        await driver.actions().move({ origin: await driver.findElement(By.css(`${homeRow} .row-open`)) }).perform();
        await waitFor('the pin', () => driver.executeScript('return getComputedStyle(document.querySelector(arguments[0])).visibility === "visible"', `${homeRow} .row-pin`));
        await driver.findElement(By.css(`${homeRow} .row-pin`)).click();
      };
      const pinFromBar = async () => {
        await driver.findElement(By.css(`${homeRow} .row-check`)).click();
        await (await find('action-bar')).findElement(By.xpath('.//button[normalize-space(.)="Pin"]')).click();
      };
      for (const [how, press, pinned] of [
        ['its pin', pressPin, true],
        ['its pin', pressPin, false],
        ['the action bar', pinFromBar, true],
        ['its pin', pressPin, false],
      ]) {
        await driver.executeScript('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', homeRow);
        const before = await placesNow(pressedRow);
        await press();
        await driver.wait(async () => (await count(`[data-testid="pinned"] [data-path="${tree.recent[3]}"]`)) === (pinned ? 1 : 0), patience);
        await stayPut(`find-home: ${pinned ? 'Pin' : 'Unpin'} by ${how}`, pressedRow, before);
        if (how !== 'the action bar') continue;
        await waitFor('the focus on a row', () => driver.executeScript('return document.activeElement?.classList.contains("row-body")'));
        if (!(await driver.executeScript('return document.activeElement.closest(arguments[0]) !== null', homeRow)))
          problems.push('find-home: after Pin by the action bar the focus left the row she had ticked');
      }
      await dismissToasts(driver);
      const search = await find('search-input');
      await typeIn(search, 'quarterly assessment');
      const row = await driver.wait(until.elementLocated(By.css(`[data-testid="results"] [data-path="${tree.longDoc}"]`)), patience);
      await step('find-results');
      // Pointing at a row shows its tools beside Open; Open stays where the pointer aims.
      const openSelector = `[data-testid="results"] [data-path="${tree.longDoc}"] .row-open`;
      const openBox = () =>
        driver.executeScript('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round);', openSelector);
      await driver.actions().move({ x: 2, y: size.height - 2 }).perform();
      const resting = await openBox();
      await driver.actions().move({ origin: await driver.findElement(By.css(openSelector)) }).perform();
      await waitFor('the row tools', () =>
        driver.executeScript('return getComputedStyle(document.querySelector(arguments[0]).closest(".row").querySelector(".row-pin")).visibility === "visible"', openSelector),
      );
      await step('find-results-pointed');
      const pointed = await openBox();
      if (pointed.join() !== resting.join()) problems.push(`find-results-pointed: Open moved from ${resting} to ${pointed} under the pointer`);
      await driver.actions().move({ x: 2, y: size.height - 2 }).perform();
      await click(By.css(`[data-testid="results"] [data-path="${tree.longDoc}"] .row-body`));
      await driver.wait(until.elementLocated(By.css('[data-testid="preview"] .preview-text')), patience);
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
        await driver.wait(async () => (await count('[data-testid="toast"]')) === n, patience);
      }
      await search.click();
      await step('find-toast-over-search');
      await dismissToasts(driver);

      // Toasts over a screenful of results: none covers a row's buttons, and none moves a control
      // when it comes or goes: with a row ticked, the action bar and the rows' buttons stand where
      // they stood before while one toast shows, while three show, and once they have gone. Three
      // pins, then the same three unpinned, pressed by the page as above.
      await typeIn(search, 'lesson');
      await driver.wait(async () => (await count('[data-testid="results"] [data-testid="file-row"]')) >= 10, patience);
      const pinRow = (i) => driver.executeScript('document.querySelectorAll(\'[data-testid="results"] [data-testid="file-row"] .row-pin\')[arguments[0]].click()', i);
      const tickedRow = `[data-testid="results"] [data-testid="file-row"][data-path="${await driver.executeScript('return document.querySelectorAll(\'[data-testid="results"] [data-testid="file-row"]\')[3].dataset.path')}"]`;
      await driver.executeScript('document.querySelector(arguments[0]).click()', `${tickedRow} .row-check`);
      const steady = {
        'the action bar': '[data-testid="action-bar"]',
        "the first row's buttons": '[data-testid="results"] [data-testid="file-row"] .row-actions',
        "the ticked row's buttons": `${tickedRow} .row-actions`,
      };
      await waitFor('the action bar at rest', () => driver.executeScript('return document.querySelector(\'[data-testid="action-bar"]\')?.getAnimations().length === 0'));
      const steadyPlaces = await placesNow(steady);
      for (let n = 1; n <= 3; n += 1) {
        await pinRow(n - 1);
        await driver.wait(async () => (await count('[data-testid="toast"]')) === n, patience);
        if (n === 1) await stayPut('find-toasts-over-rows: 1 toast', steady, steadyPlaces);
      }
      await step('find-toasts-over-rows');
      await stayPut('find-toasts-over-rows: 3 toasts', steady, steadyPlaces);
      for (let i = 0; i < 3; i += 1) await pinRow(i);
      await driver.wait(async () => (await count('[data-testid="results"] .row-pin[aria-pressed="true"]')) === 0, patience);
      await dismissToasts(driver);
      await stayPut('find-toasts-over-rows: toasts gone', steady, steadyPlaces);
      await click(By.css('[data-testid="action-bar"] [aria-label="Clear selection"]'));
      await typeIn(search, 'quarterly assessment');
      await driver.wait(until.elementLocated(By.css(`[data-testid="results"] [data-path="${tree.longDoc}"]`)), patience);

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
      await driver.wait(until.elementLocated(By.css('[data-testid="preview"] .preview-image')), patience);
      await step('find-preview-picture');
      await typeIn(search, 'scanned class picture');
      await click(By.css(`[data-testid="results"] [data-path="${tree.brokenPicture}"] .row-body`));
      await driver.wait(until.elementLocated(By.css('[data-testid="preview"] .preview-note')), patience);
      await step('find-preview-broken-picture');
      await click(By.css('[data-testid="preview"] [aria-label="Close preview"]'));
      await typeIn(search, '');
      // Find is left down its recent downloads, where it comes back to later.
      await find('recent');
      await waitFor('Find down its recent downloads', () =>
        driver.executeScript('const main = document.querySelector(\'[data-testid="main"]\'); main.scrollTop = 400; return main.scrollTop === 400;'),
      );

      // Sorted folders, a deep folder with the preview open.
      await view('folders', 'folders-view');
      await find('sorted-group');
      await step('sorted-folders');
      await click(By.css('[data-testid="sorted-files"] [data-testid="file-row"] .row-body'));
      await find('preview');
      await step('sorted-folders-preview');
      await click(By.css('[data-testid="preview"] [aria-label="Close preview"]'));
      // The first folder of a long list: its files come into view.
      const firstFolder = await driver.findElement(By.css('[data-testid="sorted-folder"]'));
      const chosen = await firstFolder.getAttribute('data-folder');
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', firstFolder);
      await firstFolder.click();
      await waitFor('the chosen folder', () =>
        driver.executeScript(
          'return [...document.querySelectorAll(\'[data-testid="sorted-group"]\')].every((group) => group.dataset.folder.startsWith(arguments[0]))',
          chosen,
        ),
      );
      await step('sorted-folders-chosen');
      const filesShown = await driver.executeScript(`
        const view = document.querySelector('[data-testid="main"]').getBoundingClientRect();
        const row = document.querySelector('[data-testid="sorted-files"] [data-testid="file-row"]').getBoundingClientRect();
        return row.top >= view.top && row.bottom <= view.bottom ? true : Math.round(row.top - view.bottom);`);
      if (filesShown !== true) problems.push(`sorted-folders-chosen: the chosen folder's first file starts ${filesShown} px below the view`);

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
      await click(byTestId('organize-every-file'));
      await driver.wait(until.elementLocated(By.css('.organize-files li')), patience);
      await step('dialog-organize-every-file');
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
      await driver.wait(async () => (await count('[data-testid="task-row"]')) >= 3, patience);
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
        await driver.wait(async () => (await count('[data-testid="toast"]')) === n, patience);
      }
      await (await find('todo-input')).click();
      await step('todo-toast-over-input');
      await dismissToasts(driver);

      await view('settings', 'settings-view');
      await step('settings');
      await driver.executeScript('arguments[0].scrollIntoView({ block: "start" })', await find('subject-rules'));
      await step('settings-subject-rules');
      // Down at its foot, past the cards whose content arrives after the view opens.
      await driver.executeScript('const main = document.querySelector(\'[data-testid="main"]\'); main.scrollTop = main.scrollHeight;');
      // Away and back: each where it was left, Find down its recent downloads.
      await view('find', 'find-view');
      await step('find-back');
      await view('settings', 'settings-view');

      // The walkthrough takes the teacher to Find: Settings is left where its button stands.
      const replay = await find('replay-tour');
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', replay);
      places.set('settings', await scrollTop());
      await replay.click();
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
