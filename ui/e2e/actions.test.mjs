// The file actions and the Activity view in Chromium with the substitute back end: the action bar
// over the rows, the folder picker, the rename field, the recycle confirmation, a toast's Undo and
// the journal by batch and day. Screenshots go to ui/test-results.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { pageErrors, pinnedClock, screenshot, useBrowser } from './support/browser.mjs';
import { appInfo, fileRow, mockSource } from './support/mock.mjs';
import { animationsDone } from './support/settle.mjs';

const openPage = useBrowser();

const home = '/home/teacher';
const school = `${home}/Documents/School Files`;
const now = Math.floor(pinnedClock.getTime() / 1000);
const day = 86_400;
const file = (path, changes = {}) => fileRow(path, { originLabel: 'Messenger', downloadedAt: now - 600, ...changes });

const index = { scanning: false, scanned: 0, total: 0, files: 120 };
const recent = Array.from({ length: 9 }, (_, i) =>
  file(`${home}/Downloads/Grade 7 Quiz ${i + 1}.docx`, { downloadedAt: now - 600 * (i + 1) }),
);
const homeView = { groups: [], pinned: [], orphanPins: [], recent, index };

const destinations = [
  { path: `${school}/Grade 7`, label: 'School Files > Grade 7', recent: true },
  { path: school, label: 'School Files', recent: false },
  { path: `${school}/Word`, label: 'School Files > Word', recent: false },
  { path: `${school}/Word/2026-03`, label: 'School Files > Word > 2026-03', recent: false },
  { path: `${home}/Desktop`, label: 'Desktop', recent: false },
  { path: `${home}/Documents`, label: 'Documents', recent: false },
];

function op(id, changes) {
  return { id, kind: 'move', src: '', dst: null, status: 'done', message: null, automatic: false, createdAt: now - 300, batch: null, stampLost: false, waitingFor: null, ...changes };
}

const activity = [
  op(20, { kind: 'rename', src: `${home}/Desktop/Seatplan.xlsx`, dst: `${home}/Desktop/Seating plan.xlsx` }),
  ...[0, 1, 2].map((i) =>
    op(19 - i, { kind: 'autoSort', src: `${home}/Downloads/Form ${i + 1}.pdf`, dst: `${school}/Forms/Form ${i + 1}.pdf`, batch: 'kelbo-1-3' }),
  ),
  op(16, { kind: 'autoSort', src: `${home}/Downloads/Form 4.pdf`, status: 'failed', message: 'That file is open in another program. Close it there, then try again.', batch: 'kelbo-1-3' }),
  op(15, { kind: 'recycle', src: `${home}/Desktop/old list.docx`, dst: `${home}/Desktop/old list.docx`, status: 'undone', createdAt: now - day - 200 }),
  op(14, { kind: 'newFolder', src: `${school}/Grade 7/Quizzes`, dst: `${school}/Grade 7/Quizzes`, createdAt: now - day - 300 }),
];

async function open(size = {}, mock = {}) {
  const info = appInfo({ tourDone: true });
  const opened = await openPage({
    mockSource: mockSource({ info, home: homeView, destinations, activity, ...mock }),
    clock: pinnedClock,
    ...size,
  });
  await opened.page.getByTestId('recent-day').first().waitFor();
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}

const callsOf = (page, command) =>
  page.evaluate((name) => window.__kelboTest.calls.filter((c) => c.command === name).map((c) => c.args), command);

describe('File actions and Activity', () => {
  it('floats the action bar over the rows at the bottom, and Shift+F10 reaches it', async () => {
    const { page, messages } = await open();
    await page.getByRole('checkbox', { name: 'Select Grade 7 Quiz 1.docx' }).check();
    await page.getByRole('checkbox', { name: 'Select Grade 7 Quiz 2.docx' }).check();
    const bar = page.getByTestId('action-bar');
    await bar.waitFor();
    assert.equal(
      await page.getByTestId('action-bar-count').textContent(),
      '2 files selected. Shift+F10 goes to Move to, Pin and Trash.',
    );
    // The bar rises into its place: measured on its way, it is not at the bottom yet.
    await animationsDone(page);
    const place = await page.evaluate(() => {
      const main = document.querySelector('[data-testid="main"]').getBoundingClientRect();
      const box = document.querySelector('[data-testid="action-bar"]').getBoundingClientRect();
      return {
        atBottom: Math.abs(main.bottom - 32 - box.bottom) <= 2,
        centred: Math.abs((box.left + box.right) / 2 - (main.left + main.right) / 2) <= 8,
        oneLine: box.height < 70,
      };
    });
    assert.deepEqual(place, { atBottom: true, centred: true, oneLine: true });
    await page.getByRole('checkbox', { name: 'Select Grade 7 Quiz 1.docx' }).focus();
    await page.keyboard.press('Shift+F10');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Move to...');
    await screenshot(page, 'actions-bar');
    assert.deepEqual(pageErrors(messages), []);
  });

  it('moves two files through the folder picker, and the toast undoes them', async () => {
    const { page, messages } = await open();
    await page.getByRole('checkbox', { name: 'Select Grade 7 Quiz 1.docx' }).check();
    await page.getByRole('checkbox', { name: 'Select Grade 7 Quiz 2.docx' }).check();
    await page.getByRole('button', { name: 'Move to...' }).click();
    const picker = page.getByTestId('folder-picker');
    await picker.getByRole('button', { name: 'School Files > Grade 7 recent' }).waitFor();
    assert.equal(await picker.getByRole('heading').textContent(), 'Move 2 files to');
    assert.equal(await picker.getByRole('button', { name: 'School Files > Word > March 2026' }).isVisible(), true);
    assert.equal(await page.getByTestId('move-confirm').isDisabled(), true);
    await picker.getByRole('button', { name: 'School Files > Grade 7 recent' }).click();
    assert.equal(await page.getByTestId('move-confirm').isEnabled(), true);
    await page.waitForTimeout(300);
    await screenshot(page, 'actions-folder-picker');
    await page.getByTestId('move-confirm').click();
    const toast = page.getByTestId('toast');
    await toast.waitFor();
    assert.match(await toast.textContent(), /^Moved 2 files to School Files > Grade 7\./);
    assert.deepEqual(await callsOf(page, 'move_files'), [
      { paths: [recent[0].path, recent[1].path], destination: `${school}/Grade 7` },
    ]);
    await screenshot(page, 'actions-moved-toast');
    await toast.getByRole('button', { name: 'Undo' }).click();
    await page.getByText('Everything is back where it was.').waitFor();
    assert.deepEqual((await callsOf(page, 'undo')).map((args) => args.id), [21, 22]);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('renames in the row, saying a problem as it is typed', async () => {
    const { page, messages } = await open();
    await page.getByRole('checkbox', { name: 'Select Grade 7 Quiz 3.docx' }).check();
    await page.getByRole('button', { name: 'Rename' }).click();
    const input = page.getByTestId('rename-input');
    assert.equal(await input.inputValue(), 'Grade 7 Quiz 3');
    // The field takes the focus without scrolling the window itself off its title bar.
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);
    await input.fill('Quiz 3: answers');
    assert.equal(await page.getByTestId('rename-note').textContent(), 'Names cannot contain :. Try a space or a hyphen instead.');
    await screenshot(page, 'actions-rename');
    await input.fill('Quiz 3 answers');
    await input.press('Enter');
    await page.getByText('Renamed to Quiz 3 answers.docx').waitFor();
    assert.deepEqual(await callsOf(page, 'rename_file'), [{ path: recent[2].path, newStem: 'Quiz 3 answers', pickFree: false }]);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('asks before sending files to the Trash', async () => {
    const { page, messages } = await open();
    for (const hit of recent.slice(0, 7)) await page.getByRole('checkbox', { name: `Select ${hit.name}` }).check();
    await page.getByRole('button', { name: 'Trash' }).click();
    const dialog = page.getByTestId('recycle-confirm');
    await dialog.waitFor();
    assert.equal(await dialog.getByRole('listitem').last().textContent(), 'and 2 more');
    await screenshot(page, 'actions-recycle-confirm');
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();
    await page.getByText('7 files moved to the Trash.').waitFor();
    assert.equal((await callsOf(page, 'recycle_files'))[0].paths.length, 7);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('says how many files did not go to the Trash, and its Activity button opens the view that lists them', async () => {
    const inUse = 'That file is open in another program. Close it there, then try again.';
    const trip = recent.slice(0, 4).map((hit, i) =>
      op(30 + i, { kind: 'recycle', src: hit.path, dst: hit.path, batch: 'recycle-1-9', ...(i % 2 === 1 ? { status: 'failed', message: inUse } : {}) }),
    );
    const { page, messages } = await open({}, { activity: [...trip].reverse(), fixed: { recycle_files: { entries: trip, failed: [] } } });
    for (const hit of recent.slice(0, 4)) await page.getByRole('checkbox', { name: `Select ${hit.name}` }).check();
    await page.getByRole('button', { name: 'Trash' }).click();
    await page.getByTestId('recycle-confirm').getByRole('button', { name: 'Move to Trash' }).click();
    const toast = page.getByTestId('toast');
    await toast.waitFor();
    assert.equal(
      await toast.locator('.toast-text').textContent(),
      `Moved 2 of 4 to the Trash. 2 files did not go to the Trash. Grade 7 Quiz 2.docx and Grade 7 Quiz 4.docx: ${inUse}`,
    );
    // Undo, Activity and Dismiss all sit inside the toast, beside its text.
    const box = await toast.boundingBox();
    for (const name of ['Undo', 'Activity', 'Dismiss']) {
      const button = await toast.getByRole('button', { name }).boundingBox();
      assert.ok(button.x >= box.x && button.x + button.width <= box.x + box.width, `${name} inside the toast`);
    }
    await page.waitForTimeout(300);
    await screenshot(page, 'actions-trash-stayed-toast');
    await toast.getByRole('button', { name: 'Activity' }).click();
    const batch = page.getByTestId('activity-batch');
    await batch.waitFor();
    assert.equal(await batch.getByTestId('activity-batch-failed').count(), 2);
    assert.equal(await page.getByTestId('toast').count(), 0);
    await page.waitForFunction(() => document.activeElement?.matches('[data-testid="main"] .view-title'));
    assert.deepEqual(pageErrors(messages), []);
  });

  it('lists the journal by day and batch in Activity', async () => {
    const { page, messages } = await open();
    await page.getByRole('button', { name: 'Activity' }).click();
    const batch = page.getByTestId('activity-batch');
    await batch.waitFor();
    assert.deepEqual(await page.locator('.activity-view h2').allTextContents(), ['Today', 'Yesterday']);
    assert.match(await batch.locator('.activity-head').textContent(), /^Filed 3 of 4 files into 1 folderfrom Downloads · today/);
    assert.equal(await batch.getByTestId('activity-batch-failed').count(), 1);
    assert.equal(await page.getByTestId('activity-row').count(), 3);
    await screenshot(page, 'activity');
    await batch.getByTestId('undo-batch').click();
    await page.getByText('Everything is back where it was.').waitFor();
    assert.deepEqual(await callsOf(page, 'undo_batch'), [{ batch: 'kelbo-1-3' }]);
    assert.deepEqual(pageErrors(messages), []);
  });
});
