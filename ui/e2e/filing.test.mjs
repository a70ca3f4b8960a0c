// The filing views in Chromium with the substitute back end: the drop overlay over everything,
// Clean up with its folds and the organise dialog, Sorted folders at two widths, and the
// subject-rules card. Screenshots go to ui/test-results.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { pageErrors, screenshot, useBrowser } from './support/browser.mjs';
import { appInfo, mockSource } from './support/mock.mjs';
import { tree } from './support/sample.mjs';

const openPage = useBrowser();

const school = '/home/teacher/Documents/School Files';
const desktop = '/home/teacher/Desktop';
const now = Math.floor(Date.now() / 1000);

function hit(path, changes = {}) {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const ext = name.includes('.') ? name.slice(name.lastIndexOf('.') + 1).toLowerCase() : '';
  const kinds = { docx: 'word', pdf: 'pdf', xlsx: 'excel', jpg: 'images' };
  return {
    id: 1, path, parent: path.slice(0, path.lastIndexOf('/')), name, ext, kind: kinds[ext] ?? 'other', size: 2048,
    modified: now - 86_400 * 3, originLabel: null, downloadedAt: null, groupKey: name.toLowerCase(), snippet: null,
    pinned: false, program: false, ...changes,
  };
}

const report = {
  duplicates: [{ latest: hit('/home/teacher/Documents/Lesson Plan.docx'), others: [hit(`${desktop}/Lesson Plan (2).docx`)], sameName: [] }],
  sameName: [{ latest: hit('/home/teacher/Documents/a/Notes.docx'), others: [], sameName: [hit('/home/teacher/Documents/b/Notes.docx')] }],
  desktop: [
    { file: hit(`${desktop}/Grade 5 Math Quiz.docx`), suggestedDir: `${school}/Grade 5/Math` },
    { file: hit(`${desktop}/IMG_2041.jpg`), suggestedDir: `${school}/Images/2025-06` },
  ],
  oldDownloads: [{ file: hit('/home/teacher/Downloads/SF 10.xlsx', { modified: now - 86_400 * 90 }), suggestedDir: `${school}/DepEd Forms` }],
};

const plan = {
  moves: [
    { path: `${desktop}/Grade 5 Math Quiz.docx`, name: 'Grade 5 Math Quiz.docx', ext: 'docx', kind: 'word', modified: now, destDir: `${school}/Grade 5/Math`, reason: 'Grade 5, Math, from the name' },
    { path: `${desktop}/IMG_2041.jpg`, name: 'IMG_2041.jpg', ext: 'jpg', kind: 'images', modified: now, destDir: `${school}/Images/2025-06`, reason: 'no grade or subject in the name, so by type and month' },
  ],
  folders: [
    { dir: `${school}/Grade 5/Math`, count: 1, exists: true },
    { dir: `${school}/Images/2025-06`, count: 1, exists: false },
  ],
  skipped: 1,
};


const rules = [
  { folder: 'DepEd Forms', words: ['sf1', 'sf2', 'school form'] },
  { folder: 'Math', words: ['math', 'mathematics'] },
];

async function open(size = {}) {
  const opened = await openPage({
    mockSource: mockSource({
      info: appInfo({ tourDone: true }),
      fixed: {
        cleanup_report: report,
        organize_plan: plan,
        organize_run: { batch: 'organize-1-0', moved: 2, folders: 2, failed: [] },
        sorted_tree: tree,
        default_subject_rules: rules,
        open_school_files: null,
      },
    }),
    ...size,
  });
  await opened.page.waitForSelector('[data-testid="app"]');
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}

describe('filing views', () => {
  it('covers the whole window while files are dragged over it, and lets the drop through', async () => {
    const { page, messages } = await open();
    await page.evaluate(() => window.__kelboTest.emit('kelbo://mock-drag', true));
    const zone = page.getByTestId('drop-zone');
    await zone.waitFor();
    const box = await zone.boundingBox();
    assert.deepEqual([box.x, box.y, box.width, box.height], [0, 0, 1180, 760]);
    assert.equal(await zone.evaluate((el) => getComputedStyle(el).pointerEvents), 'none');
    await screenshot(page, 'filing-drop-overlay');
    await page.evaluate(() => window.__kelboTest.emit('kelbo://mock-drag', false));
    await zone.waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors(messages), []);
  });

  it('shows Clean up with its cards and the organise dialog', async () => {
    const { page, messages } = await open();
    await page.getByTestId('nav-cleanup').click();
    await page.getByTestId('organize-card').waitFor();
    assert.equal(await page.getByTestId('organize-open').textContent(), 'Organize 2 files...');
    assert.equal(await page.locator('[data-testid="desktop-list"] .suggestion').count(), 2);
    await screenshot(page, 'filing-cleanup');
    await page.getByTestId('organize-open').click();
    await page.getByTestId('organize-every-file').click();
    const dialog = page.getByTestId('organize-dialog');
    assert.match(await dialog.textContent(), /1 new folder will be made in School Files\./);
    await screenshot(page, 'filing-organize-dialog');
    await page.getByTestId('organize-confirm').click();
    assert.deepEqual(pageErrors(messages), []);
  });

  for (const width of [1180, 860]) {
    it(`shows Sorted folders at ${width} px`, async () => {
      const { page, messages } = await open({ width, height: 760 });
      await page.getByTestId('nav-folders').click();
      await page.getByTestId('sorted-layout').waitFor();
      assert.equal(await page.getByTestId('sorted-total').textContent(), '5 files in 5 folders.');
      const node = page.locator('[data-testid="sorted-folder"][data-folder="PDF/2025-06"]');
      // Named by what it shows, the count spoken out.
      assert.equal(await node.getAttribute('aria-label'), null);
      assert.equal(await node.evaluate((button) => button.textContent), 'PDF > June 2025, 1 file');
      assert.equal(await page.getByRole('button', { name: /^PDF > June 2025 ?, 1 file$/ }).count(), 1);
      // Rows reach their touch height once the view's fonts have loaded.
      await page.waitForFunction(
        () => document.querySelector('[data-testid="sorted-folder"][data-folder="PDF/2025-06"]').getBoundingClientRect().height >= 44,
      );
      await page.locator('[data-testid="sorted-folder"][data-folder="Grade 5"]').click();
      assert.equal(await page.getByTestId('sorted-group').count(), 2);
      await screenshot(page, `filing-sorted-folders-${width}`);
      assert.deepEqual(pageErrors(messages), []);
    });
  }

  it('shows the subject folders in Settings', async () => {
    const { page, messages } = await open();
    await page.getByTestId('nav-settings').click();
    await page.getByTestId('subject-rules').waitFor();
    assert.equal(await page.getByTestId('subject-rule').count(), 2);
    assert.equal(await page.locator('#rule-words-0').inputValue(), 'sf1, sf2, school form');
    await page.locator('#rule-words-0').scrollIntoViewIfNeeded();
    await screenshot(page, 'filing-subject-rules');
    assert.deepEqual(pageErrors(messages), []);
  });
});
