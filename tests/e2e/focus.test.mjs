// The keyboard focus in the real program after file actions from Find's action bar: it stays on
// the file's row while the lists refresh after a rename and goes to the next row after a recycle,
// never to the page body; a dialog closed with Cancel gives it back to the button that opened it.
// Focus that the page moves itself after a key shows the keyboard's ring, at both window sizes:
// the first result after ArrowDown, the row that came back after Ctrl+Z or a toast's Undo, a
// renamed row, the preview drawer's close button. Ctrl+F selects the old words; the focus goes on
// to the search box after Clear filters and to a new folder after Create folder; the folder
// picker goes to a folder by its typed name and takes Tab in the order its buttons are drawn.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { dismissToasts, invoke, pageScreenshot, patience, sandbox, skipTour, startWithBridge, waitFor, waitForStartupScan } from './support/kelbo.mjs';

const sizes = [
  { width: 1280, height: 800 },
  { width: 880, height: 800 },
];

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

// The outline the focused element draws: the keyboard's ring is a solid line of 3 px.
const ringOf = (driver) =>
  driver.executeScript('const style = getComputedStyle(document.activeElement); return `${style.outlineStyle} ${style.outlineWidth}`;');
const keyboardRing = 'solid 3px';

// The toasts that lie over a button or field of the focused element's row.
const toastsOverFocusedRow = (driver) =>
  driver.executeScript(`
    const row = document.activeElement.closest('[data-testid="file-row"]');
    if (!row) return ['the focus is on no row'];
    const over = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const controls = [...row.querySelectorAll('button, input')].map((c) => c.getBoundingClientRect()).filter((r) => r.width > 0);
    return [...document.querySelectorAll('.toast')]
      .filter((toast) => controls.some((control) => over(toast.getBoundingClientRect(), control)))
      .map((toast) => toast.textContent);`);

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
  const quizzes = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => join(box.downloads, `Quiz ${n}.txt`));
  // Many folders to move to (the picker lists 40 of Documents' own): the list is long.
  const units = Array.from({ length: 30 }, (_, i) => join(box.documents, `Unit ${i + 1}`));
  const zeta = join(box.documents, 'Zeta projects');
  let kelbo;

  before(async () => {
    quizzes.forEach((path, i) => writeFileSync(path, `quiz ${i + 1}`));
    for (const folder of [...units, zeta]) mkdirSync(folder);
    kelbo = await startWithBridge(box);
    const { driver } = kelbo;
    await waitForStartupScan(driver, quizzes.length);
    await skipTour(driver);
    await driver.findElement(By.css('[data-testid="search-input"]')).sendKeys('quiz');
    await driver.wait(
      async () => (await driver.findElements(By.css('[data-testid="results"] .row-check'))).length === quizzes.length,
      patience,
    );
  });
  after(async () => kelbo?.stop());

  async function setSize(size) {
    const { driver } = kelbo;
    await driver.manage().window().setRect({ x: 0, y: 0, ...size });
    await waitFor('the window size', async () => (await driver.executeScript('return innerWidth')) === size.width);
  }

  const rowBody = (path) => By.css(`[data-testid="results"] [data-path="${path}"] .row-body`);
  const searchBox = () => kelbo.driver.findElement(By.css('[data-testid="search-input"]'));
  const press = (...keys) => kelbo.driver.actions().sendKeys(...keys).perform();
  // A key with Ctrl held (an action's chord would type the key alone).
  const withCtrl = (key) => kelbo.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
  // Puts the text in the search box as typed (WebDriver's clear() fires no input event), and waits
  // for the rows of its answer.
  async function search(text) {
    const { driver } = kelbo;
    const input = await searchBox();
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', input);
    await input.click();
    await input.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    if (text) await input.sendKeys(text);
    await driver.wait(async () => (await input.getAttribute('value')) === text, patience);
    if (text)
      await driver.wait(
        () => driver.executeScript('return document.querySelector(\'[data-testid="results"] [data-testid="file-row"] .row-body\') !== null'),
        patience,
      );
  }
  const waitForFocusOn = (path) =>
    kelbo.driver.wait(async () => (await focused(kelbo.driver)) === path, patience).catch(() => undefined);

  // Ticks the file's row alone: whatever an earlier test left ticked is cleared first, and its
  // toasts too, so that a test that looks for its own toast finds it in front.
  async function selectOnly(path) {
    const { driver } = kelbo;
    await dismissToasts(driver);
    const clear = await driver.findElements(By.css('[data-testid="action-bar"] [aria-label="Clear selection"]'));
    if (clear.length > 0) await clear[0].click();
    await driver.wait(() => driver.executeScript('return document.querySelectorAll("[data-testid=results] .row-check:checked").length === 0'), patience);
    const row = await driver.wait(until.elementLocated(By.css(`[data-testid="results"] [data-path="${path}"] .row-check`)), patience);
    // Clear of the action bar, which floats over the rows at the foot of the view.
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', row);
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
    assert.equal(await ringOf(driver), keyboardRing, 'the renamed row shows where the focus is');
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
  for (const size of sizes) {
    it(`shows the ring on the first result that ArrowDown reaches from the search box at ${size.width} px`, async () => {
      const { driver } = kelbo;
      await setSize(size);
      await search('quiz');
      const first = await driver.executeScript('return document.querySelector("[data-testid=results] [data-testid=file-row]").dataset.path');
      await press(Key.ARROW_DOWN);
      await waitForFocusOn(first);
      assert.equal(await focused(driver), first);
      assert.equal(await ringOf(driver), keyboardRing);
      await pageScreenshot(driver, `focus-first-result-${size.width}`);
    });
  }

  for (const [i, size] of sizes.entries()) {
    it(`Ctrl+Z puts the focus, with its ring, on the row that came back, under no toast, at ${size.width} px`, async () => {
      const { driver } = kelbo;
      const file = quizzes[3 + i];
      await setSize(size);
      await search('quiz');
      const renamed = await invoke(driver, 'rename_file', { path: file, newStem: `Quiz renamed at ${size.width}`, pickFree: false });
      assert.equal(renamed.ok, true, JSON.stringify(renamed));
      await driver.wait(until.elementLocated(rowBody(renamed.value)), patience);
      // From the keyboard: into the rows, then Ctrl+Z (which belongs to the typed text in the search box).
      await press(Key.ARROW_DOWN);
      await driver.wait(async () => (await focused(driver)).startsWith(box.downloads), patience);
      await withCtrl('z');
      await driver.wait(until.elementLocated(rowBody(file)), patience);
      await waitForFocusOn(file);
      assert.equal(await focused(driver), file);
      assert.equal(await ringOf(driver), keyboardRing);
      await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="toast"][contains(., "Put back")]')), patience);
      assert.deepEqual(await toastsOverFocusedRow(driver), []);
      await pageScreenshot(driver, `focus-undone-row-${size.width}`);
    });
  }

  it("a toast's Undo reached from the keyboard puts the focus, with its ring, on the row that came back", async () => {
    const { driver } = kelbo;
    await setSize(sizes[0]);
    await search('quiz');
    await selectOnly(quizzes[5]);
    await (await driver.wait(until.elementLocated(bar('Recycle Bin', 'Trash')), patience)).click();
    const confirmButton = By.xpath('//div[@data-testid="recycle-confirm"]//button[contains(@class, "button-primary")]');
    await (await driver.wait(until.elementLocated(confirmButton), patience)).click();
    await driver.wait(until.elementLocated(By.css('[data-testid="toast-undo"]')), patience);
    await press(Key.F6);
    await driver.wait(async () => (await focused(driver)) === 'Undo', patience);
    await press(Key.ENTER);
    await driver.wait(until.elementLocated(rowBody(quizzes[5])), patience);
    await waitForFocusOn(quizzes[5]);
    assert.equal(await focused(driver), quizzes[5]);
    assert.equal(await ringOf(driver), keyboardRing);
  });

  it('at 880 px Space opens the preview drawer with the ring on its close button', async () => {
    const { driver } = kelbo;
    await setSize(sizes[1]);
    await search('quiz');
    await press(Key.ARROW_DOWN);
    await driver.wait(async () => (await focused(driver)).startsWith(box.downloads), patience);
    await press(Key.SPACE);
    await driver.wait(async () => (await focused(driver)) === 'Close preview', patience);
    assert.equal(await ringOf(driver), keyboardRing);
    await pageScreenshot(driver, 'focus-preview-drawer-880');
    await press(Key.ESCAPE);
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid="preview"]'))).length === 0, patience);
  });

  it('Ctrl+F selects the words in the search box, so that new words replace them', async () => {
    const { driver } = kelbo;
    await setSize(sizes[0]);
    await search('quiz');
    await press(Key.ARROW_DOWN);
    await driver.wait(async () => (await focused(driver)).startsWith(box.downloads), patience);
    await withCtrl('f');
    await driver.wait(() => driver.executeScript('return document.activeElement?.dataset.testid === "search-input"'), patience);
    const selection = () => driver.executeScript('const box = document.activeElement; return [box.selectionStart, box.selectionEnd];');
    await driver.wait(async () => (await selection())[1] === 4, patience).catch(() => undefined);
    assert.deepEqual(await selection(), [0, 4]);
    await press('zeta');
    assert.equal(await (await searchBox()).getAttribute('value'), 'zeta');
  });

  it('Clear filters on an empty search hands the focus to the search box', async () => {
    const { driver } = kelbo;
    await setSize(sizes[0]);
    await search('');
    await (await driver.findElement(By.css('[data-testid="more-filters"]'))).click();
    const pdf = await driver.wait(until.elementLocated(By.xpath('//button[contains(@class, "chip") and normalize-space(.)="PDF"]')), patience);
    await pdf.click();
    const clear = await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="results"]//button[normalize-space(.)="Clear filters"]')), patience);
    await clear.click();
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid="results"]'))).length === 0, patience);
    assert.equal(await driver.executeScript('return document.activeElement?.dataset.testid ?? document.activeElement?.tagName'), 'search-input');
  });

  describe('the folder picker', () => {
    const picker = By.css('[data-testid="folder-picker"]');
    const option = (path) => By.css(`[data-testid="folder-picker"] .folder-option[data-path="${path}"]`);
    async function openPicker(size) {
      const { driver } = kelbo;
      await setSize(size);
      await search('quiz');
      await selectOnly(quizzes[6]);
      await (await driver.wait(until.elementLocated(bar('Move to')), patience)).click();
      await driver.wait(until.elementLocated(By.css('[data-testid="folder-picker"] .folder-option')), patience);
      await driver.wait(() => driver.executeScript('return document.activeElement?.classList.contains("folder-option")'), patience);
    }
    async function closePicker() {
      await press(Key.ESCAPE);
      await kelbo.driver.wait(async () => (await kelbo.driver.findElements(picker)).length === 0, patience);
    }

    for (const size of sizes)
      it(`takes Tab in the order its buttons are drawn at ${size.width} px`, async () => {
        const { driver } = kelbo;
        await openPicker(size);
        // Each button's left edge, in the order Tab meets them.
        const lefts = await driver.executeScript(
          'return [...document.querySelectorAll("[data-testid=folder-picker] .dialog-buttons button")].map((b) => [b.textContent, Math.round(b.getBoundingClientRect().left)])',
        );
        const drawn = [...lefts].sort((a, b) => a[1] - b[1]);
        assert.deepEqual(lefts, drawn);
        // With a folder chosen, Tab meets them so from the list and comes round to the list; Shift+Tab
        // from the list stays in the dialog.
        await press(Key.ENTER);
        const met = [];
        for (let i = 0; i < 4; i += 1) {
          await press(Key.TAB);
          met.push(await driver.executeScript('const e = document.activeElement; return e.classList.contains("folder-option") ? "a folder" : e.textContent.trim();'));
        }
        assert.deepEqual(met, [...lefts.map(([text]) => text), 'a folder']);
        await kelbo.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
        assert.equal(await driver.executeScript('return document.activeElement.textContent.trim()'), 'Move here');
        await closePicker();
      });

    it('goes to a folder by the first letters of its name', async () => {
      const { driver } = kelbo;
      await openPicker(sizes[0]);
      const before = await driver.executeScript('return document.activeElement.dataset.path');
      assert.notEqual(before, zeta);
      await press('zet');
      await driver.wait(async () => (await driver.executeScript('return document.activeElement.dataset.path')) === zeta, patience).catch(() => undefined);
      assert.equal(await driver.executeScript('return document.activeElement.dataset.path'), zeta);
      assert.equal(await ringOf(driver), keyboardRing);
      await closePicker();
    });

    it('puts the focus on the folder that Create folder made', async () => {
      const { driver } = kelbo;
      await openPicker(sizes[0]);
      await (await driver.findElement(By.xpath('//div[@data-testid="folder-picker"]//button[contains(., "New folder")]'))).click();
      const name = await driver.wait(until.elementLocated(By.css('[data-testid="new-folder-name"]')), patience);
      await name.sendKeys('Quizzes to check', Key.ENTER);
      const made = await driver.wait(
        () => driver.executeScript('return [...document.querySelectorAll(".folder-option")].find((o) => o.textContent.includes("Quizzes to check"))?.dataset.path'),
        patience,
      );
      await driver.wait(until.elementLocated(option(made)), patience);
      await driver.wait(async () => (await driver.executeScript('return document.activeElement?.dataset.path')) === made, patience).catch(() => undefined);
      assert.equal(await driver.executeScript('return document.activeElement?.dataset.path ?? document.activeElement?.tagName'), made);
      assert.equal(await ringOf(driver), keyboardRing);
      await closePicker();
    });
  });
});
