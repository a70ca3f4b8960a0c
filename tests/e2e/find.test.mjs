// The Find view in the real program over an indexed sandbox: a download shows in the home view,
// a word found only inside one document brings up its row with the snippet, the preview reads it
// and shows a picture through the asset scheme, a pin survives a reload, and a program without a
// program extension is labelled as one.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { docxWith } from './support/documents.mjs';
import { invoke, pageScreenshot, patience, sandbox, skipTour, startWithBridge, waitForStartupScan } from './support/kelbo.mjs';

// The text in the page; WebDriver's own text of an element inside a button can come back empty.
const textOf = (driver, element) => driver.executeScript('return arguments[0].textContent', element);

const rowOf = (path) => By.css(`[data-testid="file-row"][data-path="${path}"]`);

describe('Find view in the real program', () => {
  const box = sandbox('find-view');
  const quiz = join(box.documents, 'Science', 'Plant quiz.docx');
  const notes = join(box.desktop, 'Reading notes.txt');
  const photo = join(box.documents, 'Seating chart.png');
  const trip = join(box.downloads, 'Field trip.txt');
  // A compiled program without extension, and a text file that only has the execute bit.
  const tool = join(box.documents, 'Tools', 'gradebook-setup');
  const toolNotes = join(box.documents, 'Tools', 'gradebook-notes');
  let kelbo;

  before(async () => {
    mkdirSync(join(box.documents, 'Science'), { recursive: true });
    writeFileSync(quiz, docxWith('Which gas do plants take in?', 'Chlorophyll absorbs the sunlight in the leaf.'));
    writeFileSync(notes, 'The class read a story about a lighthouse keeper and the light of the sea.');
    writeFileSync(trip, 'Bring water, a hat and a packed lunch.');
    // A browser notes where a download came from in the file's extended attributes.
    execFileSync('setfattr', ['-n', 'user.xdg.origin.url', '-v', 'https://mail.google.com/mail/u/0/', trip]);
    execFileSync('convert', ['-size', '480x320', 'gradient:#2e7a8a-#f0f4ee', photo]);
    mkdirSync(join(box.documents, 'Tools'));
    copyFileSync('/bin/true', tool);
    writeFileSync(toolNotes, 'Run the setup once per school year.');
    for (const file of [tool, toolNotes]) chmodSync(file, 0o755);
    kelbo = await startWithBridge(box);
    await waitForStartupScan(kelbo.driver, 4);
    await skipTour(kelbo.driver);
  });
  after(async () => kelbo?.stop());

  // Each test sets up what it needs: the pin test pins the quiz, so the tests that need it
  // unpinned unpin it first.
  const unpin = async (path) => assert.equal((await invoke(kelbo.driver, 'set_pinned', { path, pinned: false })).ok, true);

  it('shows the download in the home view, under today', async () => {
    const { driver } = kelbo;
    await unpin(quiz);
    // The day the page speaks of is the page's own, read when it draws the view: a run that
    // crosses midnight between the download's stamp and the drawing sees it under "Yesterday".
    const { value: homeView } = await invoke(driver, 'find', { query: '', filters: {} });
    const stamp = homeView.recent.find((hit) => hit.path === trip).downloadedAt;
    const dayOfStamp = () =>
      driver.executeScript(
        'return new Date(arguments[0] * 1000).toDateString() === new Date().toDateString() ? "Today" : "Yesterday"',
        stamp,
      );
    const before = await dayOfStamp();
    await driver.navigate().refresh();
    const row = await driver.wait(until.elementLocated(By.css(`[data-testid="recent-day"] [data-path="${trip}"]`)), patience);
    const heading = await textOf(driver, driver.findElement(By.css('[data-testid="recent-day"] h3')));
    const origin = await textOf(driver, row.findElement(By.css('.row-origin')));
    const drawnOn = [before, await dayOfStamp()];
    assert.ok(drawnOn.includes(heading), `${heading} is one of ${drawnOn}`);
    assert.match(origin, heading === 'Today' ? /^from Gmail, today \d{1,2}:\d\d [AP]M$/ : /^from Gmail, yesterday$/);
    assert.equal((await driver.findElements(By.css('[data-testid="recent"] [data-testid="file-row"]'))).length, 1);
    assert.equal((await driver.findElements(By.css('[data-testid="pinned"]'))).length, 0);
    await pageScreenshot(driver, 'find-home-start-real');
  });

  it('finds a word that is only inside one document, with its snippet', async () => {
    const { driver } = kelbo;
    const cases = [
      { word: 'chlorophyll', path: quiz, mark: 'Chlorophyll', snippet: /Chlorophyll absorbs the sunlight/, place: 'in Documents > Science' },
      { word: 'lighthouse', path: notes, mark: 'lighthouse', snippet: /a story about a lighthouse keeper/, place: 'in Desktop' },
    ];
    const search = driver.findElement(By.css('[data-testid="search-input"]'));
    const paths = () =>
      driver.executeScript('return [...document.querySelectorAll("[data-testid=results] [data-testid=file-row]")].map((r) => r.dataset.path)');
    for (const c of cases) {
      await search.clear();
      await search.sendKeys(c.word);
      // The first letters already search (prefixes), and an answer for a few of them may show
      // the same one row: wait for the whole word's answer, the row with the word marked.
      const marked = () =>
        driver.executeScript(
          'return document.querySelector(`[data-testid="results"] [data-path="${CSS.escape(arguments[0])}"] .row-snippet mark`)?.textContent',
          c.path,
        );
      await driver.wait(
        async () => JSON.stringify(await paths()) === JSON.stringify([c.path]) && (await marked()) === c.mark,
        patience,
        `only ${c.path} for ${c.word}, with ${c.mark} marked`,
      );
      const row = driver.findElement(By.css(`[data-testid="results"] [data-path="${c.path}"]`));
      assert.equal(await textOf(driver, driver.findElement(By.css('[data-testid="result-count"]'))), '1 file');
      assert.match(await textOf(driver, row.findElement(By.css('.row-snippet'))), c.snippet);
      assert.equal(await textOf(driver, row.findElement(By.css('.row-place'))), c.place);
    }
    await search.clear();
    await search.sendKeys('chlorophyll');
    await driver.wait(until.elementLocated(By.css(`[data-testid="results"] [data-path="${quiz}"]`)), patience);
    await pageScreenshot(driver, 'find-results-real');
  });

  it('previews the document and shows a picture through the asset scheme', async () => {
    const { driver } = kelbo;
    const search = driver.findElement(By.css('[data-testid="search-input"]'));
    await search.clear();
    await search.sendKeys('chlorophyll');
    await driver.wait(until.elementLocated(By.css(`[data-testid="results"] [data-path="${quiz}"]`)), patience);
    await driver.findElement(rowOf(quiz)).findElement(By.css('.row-body')).click();
    const text = await driver.wait(until.elementLocated(By.css('[data-testid="preview"] .preview-text')), patience);
    await driver.wait(async () => (await textOf(driver, text)) !== '', patience);
    assert.equal(await textOf(driver, text), 'Which gas do plants take in?\nChlorophyll absorbs the sunlight in the leaf.');

    await search.clear();
    await search.sendKeys('seating');
    const body = await driver.wait(until.elementLocated(By.css(`[data-testid="results"] [data-path="${photo}"] .row-body`)), patience);
    await body.click();
    const image = await driver.wait(until.elementLocated(By.css('[data-testid="preview"] img.preview-image')), patience);
    await driver.wait(async () => (await driver.executeScript('return arguments[0].naturalWidth', image)) === 480, patience);
    // The picture fits the pane's width and a third of the window's height; the pane ends inside
    // the window with its actions in view.
    const fits = await driver.executeScript(`
      const pane = document.querySelector('[data-testid="preview"]').getBoundingClientRect();
      const picture = arguments[0].getBoundingClientRect();
      const copy = [...document.querySelectorAll('[data-testid="preview"] .preview-actions button')].pop();
      return {
        inside: picture.left >= pane.left && picture.right <= pane.right,
        low: picture.height <= innerHeight / 3 + 1,
        paneInWindow: pane.bottom <= innerHeight,
        copyShown: copy.getAttribute('aria-label') === 'Copy' && copy.getBoundingClientRect().bottom <= pane.bottom,
      };`, image);
    assert.deepEqual(fits, { inside: true, low: true, paneInWindow: true, copyShown: true });
    await pageScreenshot(driver, 'find-preview-real');
    await driver.findElement(By.css('[aria-label="Close preview"]')).click();
  });

  it('keeps a pinned file under "Pinned" after a reload', async () => {
    const { driver } = kelbo;
    await unpin(quiz);
    const search = driver.findElement(By.css('[data-testid="search-input"]'));
    await search.clear();
    await search.sendKeys('chlorophyll');
    // The search's answer shows the file unpinned.
    const row = `[data-testid="results"] [data-path="${quiz}"]`;
    const pin = await driver.wait(until.elementLocated(By.css(`${row} [aria-label="Pin Plant quiz.docx"]`)), patience);
    // The row's tools show while it has the focus.
    await driver.executeScript('arguments[0].focus()', driver.findElement(By.css(`${row} .row-body`)));
    await driver.wait(async () => (await pin.getCssValue('opacity')) === '1', patience);
    await pin.click();
    await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="toast"][contains(., "Pinned to the top of Find.")]')), patience);

    await driver.navigate().refresh();
    const pinned = await driver.wait(until.elementLocated(By.css('[data-testid="pinned"] [data-testid="file-row"]')), patience);
    assert.equal(await pinned.getAttribute('data-path'), quiz);
    assert.equal(await pinned.findElement(By.css('.row-pin')).getAttribute('aria-pressed'), 'true');
    await pageScreenshot(driver, 'find-home-real');
  });

  it('labels a program without a program extension as a program', async () => {
    const { driver } = kelbo;
    const search = driver.findElement(By.css('[data-testid="search-input"]'));
    await search.clear();
    await search.sendKeys('gradebook');
    // The first letters already search: wait for the whole word's answer, the two files alone.
    const paths = () =>
      driver.executeScript('return [...document.querySelectorAll("[data-testid=results] [data-testid=file-row]")].map((r) => r.dataset.path).sort()');
    await driver.wait(async () => JSON.stringify(await paths()) === JSON.stringify([toolNotes, tool].sort()), patience, 'the two files alone');
    const row = driver.findElement(By.css(`[data-testid="results"] [data-path="${tool}"]`));
    assert.equal(await textOf(driver, row.findElement(By.css('.kind-label'))), 'program');
    const opens = await driver.executeScript(
      'return [...document.querySelectorAll("[data-testid=results] button[aria-label^=Open]")].map((b) => b.getAttribute("aria-label")).sort()',
    );
    assert.deepEqual(opens, ['Open gradebook-notes', 'Open the program gradebook-setup']);
  });
});
