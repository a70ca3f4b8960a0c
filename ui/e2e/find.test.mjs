// The Find view in Chromium with the substitute back end: the home view, a search with grouped
// results, the preview beside them and as a drawer in a narrow window, and the row tools.
// Screenshots go to ui/test-results.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { pageErrors, pinnedClock, screenshot, useBrowser } from './support/browser.mjs';
import { appInfo, fileRow, mockSource } from './support/mock.mjs';

const openPage = useBrowser();

const home = '/home/teacher';
const now = Math.floor(pinnedClock.getTime() / 1000);
const day = 86_400;
// Rows edited three days before the pinned clock unless changed.
const file = (path, changes = {}) => fileRow(path, { modified: now - 3 * day, ...changes });

const index = { scanning: false, scanned: 0, total: 0, files: 120 };

const homeView = {
  groups: [],
  pinned: [file(`${home}/Documents/School Files/Grade 7/Seating plan.xlsx`, { kind: 'excel', pinned: true })],
  orphanPins: [`${home}/Desktop/Class list 2025.docx`],
  recent: [
    file(`${home}/Downloads/Grade 7 Quiz 2.docx`, { originLabel: 'Messenger', downloadedAt: now - 600 }),
    file(`${home}/Downloads/DepEd Order 2026-014.pdf`, { kind: 'pdf', originLabel: 'DepEd', downloadedAt: now - 5000 }),
    file(`${home}/Downloads/Field trip photo.jpg`, { kind: 'images', originLabel: 'Gmail', downloadedAt: now - day - 100 }),
    file(`${home}/Downloads/Lesson plan week 3.docx`, { originLabel: 'Google Drive', downloadedAt: now - 9 * day }),
  ],
  index,
};

const quiz = file(`${home}/Documents/School Files/Grade 7/Photosynthesis quiz.docx`, {
  modified: now - 2 * day,
  snippet: '... which gas do plants take in for \uE000photosynthesis\uE001? <b>Explain</b> ...',
});
const results = {
  groups: [
    {
      latest: quiz,
      others: [file(`${home}/Downloads/Photosynthesis quiz (2).docx`, { snippet: quiz.snippet })],
      sameName: [file(`${home}/Desktop/Photosynthesis quiz.docx`, { size: 9000 })],
    },
    { latest: file(`${home}/Documents/Science/Plants and light.pdf`, { kind: 'pdf', snippet: 'light and \uE000photosynthesis\uE001 ...' }), others: [], sameName: [] },
    { latest: file(`${home}/Desktop/Setup.exe`, { kind: 'other' }), others: [], sameName: [] },
  ],
  pinned: [],
  orphanPins: [],
  recent: [],
  index,
};

const previews = {
  [quiz.path]: {
    kind: 'text',
    text: 'Photosynthesis quiz\nName: ____________\n1. Which gas do plants take in for photosynthesis?\n2. Where in the leaf does it happen?',
    name: quiz.name,
    size: quiz.size,
    modified: quiz.modified,
    parent: quiz.parent,
  },
};

async function open(size = {}) {
  const info = { ...appInfo({ tourDone: true }), sortedThisWeek: 3 };
  const opened = await openPage({
    mockSource: mockSource({ info, home: homeView, results, previews }),
    clock: pinnedClock,
    ...size,
  });
  await opened.page.getByTestId('find-view').waitFor();
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}


describe('Find view', () => {
  it('shows the home view: pins, a moved pin and the downloads by day', async () => {
    const { page, messages } = await open();
    await page.getByTestId('recent-day').first().waitFor();
    assert.equal(await page.getByTestId('status-line').textContent(), '3 files filed for you this week.');
    assert.deepEqual(await page.getByTestId('recent-day').locator('h3').allTextContents(), ['Today', 'Yesterday', 'Earlier']);
    assert.equal(await page.getByTestId('pinned').getByTestId('file-row').count(), 1);
    assert.equal(await page.getByText('Moved or deleted outside Kelbo.').isVisible(), true);
    // The tools of a row show while it is hovered (hidden, they leave their room to the name); a
    // pressed pin always shows.
    const copy = page.getByRole('button', { name: 'Copy Grade 7 Quiz 2.docx' });
    assert.equal(await copy.isVisible(), false);
    await page.getByTestId('recent').getByTestId('file-row').first().hover();
    await copy.waitFor({ state: 'visible' });
    assert.equal(await page.getByRole('button', { name: 'Unpin Seating plan.xlsx' }).isVisible(), true);
    await page.mouse.move(0, 0);
    await page.getByTestId('main').evaluate((main) => main.scrollTo({ top: 0 }));
    assert.deepEqual(pageErrors(messages), []);
    await screenshot(page, 'find-home');
  });

  it('searches and shows grouped results with their snippets', async () => {
    const { page, messages } = await open();
    await page.getByTestId('search-input').fill('photosynthesis');
    await page.getByTestId('results').getByTestId('file-row').first().waitFor();
    assert.equal(await page.getByTestId('result-count').textContent(), '3 files');
    const calls = await page.evaluate(() => window.__kelboTest.calls.filter((c) => c.command === 'find').map((c) => c.args.query));
    assert.deepEqual(calls, ['', 'photosynthesis']);
    const first = page.getByTestId('results').getByTestId('file-row').first();
    assert.equal(await first.locator('mark').textContent(), 'photosynthesis');
    assert.match(await first.locator('.row-snippet').textContent(), /<b>Explain<\/b>/);
    assert.equal(await page.getByRole('button', { name: /^Photosynthesis quiz\.docx ?, Latest ?, / }).isVisible(), true);
    assert.equal(await page.getByRole('button', { name: 'Open the program Setup.exe' }).isVisible(), true);
    await page.getByRole('button', { name: '1 other copy' }).click();
    await page.getByRole('button', { name: 'Hide copies' }).waitFor();
    await page.getByTestId('more-filters').click();
    await page.getByRole('group', { name: 'File type' }).getByRole('button', { name: 'Word' }).click();
    assert.equal(await page.getByTestId('more-filters').textContent(), 'More filters (1)');
    assert.deepEqual(pageErrors(messages), []);
    await screenshot(page, 'find-results');
  });

  it('opens the preview beside the results and as a drawer in a narrow window', async () => {
    const { page, messages } = await open();
    await page.getByTestId('search-input').fill('photosynthesis');
    await page.getByRole('button', { name: /^Photosynthesis quiz\.docx ?, Latest ?, / }).click();
    const pane = page.getByTestId('preview');
    await pane.locator('pre').waitFor();
    assert.match(await pane.locator('pre').textContent(), /^Photosynthesis quiz\nName:/);
    assert.deepEqual(await pane.locator('dt').allTextContents(), ['Where', 'Edited', 'Size']);
    assert.equal(await pane.locator('dd').first().textContent(), 'School Files > Grade 7');
    const layout = await page.evaluate(() => {
      const rows = document.querySelector('[data-testid="results"]').getBoundingClientRect();
      const preview = document.querySelector('[data-testid="preview"]').getBoundingClientRect();
      return { besideRows: preview.left >= rows.right, width: Math.round(preview.width) };
    });
    assert.deepEqual(layout, { besideRows: true, width: 340 });
    // With the pane open the rows leave their tools to it.
    assert.equal(await page.getByRole('button', { name: 'Copy Plants and light.pdf' }).isVisible(), false);
    await page.getByRole('button', { name: 'Copy', exact: true }).click();
    assert.equal(await page.getByTestId('toast').textContent(), 'Copied. Paste it into your message.');
    await screenshot(page, 'find-preview');

    await page.setViewportSize({ width: 880, height: 700 });
    const drawer = await pane.evaluate((element) => ({ position: getComputedStyle(element).position, right: innerWidth - element.getBoundingClientRect().right }));
    assert.deepEqual(drawer, { position: 'fixed', right: 16 });
    await screenshot(page, 'find-preview-880');
    await page.keyboard.press('Escape');
    await pane.waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors(messages), []);
  });
});
