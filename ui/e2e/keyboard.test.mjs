// The page with the keyboard alone, in Chromium with the substitute back end: the preview gives
// the focus back and, as a drawer, holds it; the latest change is undone with Ctrl+Z and its toast
// reached with F6; the text preview scrolls from the keyboard; toasts are announced from the
// first; the focus stays where the user was after a rename, a recycle and a closed dialog; the
// folder picker answers the arrow keys; no toast covers the update banner's buttons.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { pageErrors, useBrowser } from './support/browser.mjs';
import { longPlan, quiz, results, sampleMock } from './support/sample.mjs';

const openPage = useBrowser();

const callsOf = (page, command) =>
  page.evaluate((name) => window.__kelboTest.calls.filter((c) => c.command === name).map((c) => c.args), command);

/** What has the focus: its test id, its accessible label, or its text, with the row's path for a row. */
function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return 'the page body';
    const row = element.closest('[data-testid="file-row"]');
    const what = element.getAttribute('data-testid') || element.getAttribute('aria-label') || element.textContent.trim();
    return row ? `${what} in ${row.getAttribute('data-path')}` : what;
  });
}

/** The path of the file row whose body has the focus, or what has the focus instead. */
function focusedRow(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    const row = element?.classList.contains('row-body') ? element.closest('[data-testid="file-row"]') : null;
    return row ? row.getAttribute('data-path') : `not a row: ${element === document.body ? 'the page body' : element?.outerHTML.slice(0, 80)}`;
  });
}

/** Waits until the focus is on an element matching `selector`; the assertion after it says where it went instead. */
async function waitForFocus(page, selector) {
  await page
    .waitForFunction((wanted) => document.activeElement?.matches(wanted), selector)
    .catch(() => undefined);
}

/**
 * Runs `action` while sampling where the focus is; answers the longest time (ms) it spent on the
 * page body. A frame or two in between is how the screen changes; longer is a drop.
 */
async function longestOnBody(page, action) {
  await page.evaluate(() => {
    window.__focusSamples = [];
    window.__focusSampler = setInterval(() => window.__focusSamples.push([performance.now(), document.activeElement === document.body]), 20);
  });
  await action();
  return page.evaluate(() => {
    clearInterval(window.__focusSampler);
    let longest = 0;
    let since = null;
    for (const [time, onBody] of window.__focusSamples) {
      if (onBody && since === null) since = time;
      if (!onBody) since = null;
      if (since !== null) longest = Math.max(longest, time - since);
    }
    return longest;
  });
}

const rowBody = (path) => `[data-testid="main"] [data-testid="file-row"][data-path="${path}"] .row-body`;

async function open({ width = 1280, changes = {} } = {}) {
  const opened = await openPage({ mockSource: sampleMock(changes), width, height: 800 });
  await opened.page.getByTestId('find-view').waitFor();
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}

/** Searches, then puts the focus on the first result's row with the keyboard. */
async function searchAndFocusFirstRow(page) {
  await page.getByTestId('search-input').fill('photosynthesis');
  await page.getByTestId('results').getByTestId('file-row').first().waitFor();
  await page.locator(rowBody(quiz.path)).focus();
}

describe('the page with the keyboard alone', () => {
  for (const width of [1280, 880]) {
    it(`closing the preview gives the focus back to its row at ${width} px`, async () => {
      const { page, messages } = await open({ width });
      await searchAndFocusFirstRow(page);
      const pane = page.getByTestId('preview');

      await page.keyboard.press('Space');
      await pane.locator('pre').waitFor();
      await page.getByRole('button', { name: 'Close preview' }).focus();
      await page.keyboard.press('Enter');
      await pane.waitFor({ state: 'detached' });
      await waitForFocus(page, '.row-body');
      assert.equal(await focusedRow(page), quiz.path);

      await page.keyboard.press('Space');
      await pane.locator('pre').waitFor();
      await page.keyboard.press('Escape');
      await pane.waitFor({ state: 'detached' });
      await waitForFocus(page, '.row-body');
      assert.equal(await focusedRow(page), quiz.path);
      assert.deepEqual(pageErrors(messages), []);
    });
  }

  it('the drawer of a narrow window is a modal: it takes the focus and keeps Tab inside', async () => {
    const { page, messages } = await open({ width: 880 });
    await searchAndFocusFirstRow(page);
    await page.keyboard.press('Space');
    const pane = page.getByTestId('preview');
    await pane.locator('pre').waitFor();
    assert.equal(await pane.getAttribute('role'), 'dialog');
    assert.equal(await pane.getAttribute('aria-modal'), 'true');
    await waitForFocus(page, '[data-testid="preview"] *');
    // Twice round the pane's controls: Tab never lands on anything outside it.
    const inside = [];
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press('Tab');
      inside.push(await page.evaluate(() => document.activeElement.closest('[data-testid="preview"]') !== null));
    }
    assert.deepEqual(inside, Array(12).fill(true));
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement.closest('[data-testid="preview"]') !== null), true);
    }
    await page.keyboard.press('Escape');
    await pane.waitFor({ state: 'detached' });
    await waitForFocus(page, '.row-body');
    assert.equal(await focusedRow(page), quiz.path);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('beside the rows in a wide window the preview leaves Tab free', async () => {
    const { page } = await open({ width: 1280 });
    await searchAndFocusFirstRow(page);
    await page.keyboard.press('Space');
    const pane = page.getByTestId('preview');
    await pane.locator('pre').waitFor();
    assert.equal(await pane.getAttribute('role'), null);
    assert.equal(await focusedRow(page), quiz.path);
  });

  it('a long text preview takes the focus and scrolls with the keyboard', async () => {
    const { page } = await open();
    await searchAndFocusFirstRow(page);
    await page.keyboard.press('Space');
    const text = page.getByTestId('preview-text');
    await text.waitFor();
    assert.equal(await text.getAttribute('aria-label'), 'Text of Photosynthesis quiz.docx');
    // From the pane's first control the Tab key reaches the text.
    await page.getByRole('button', { name: 'Close preview' }).focus();
    let reached = false;
    for (let i = 0; i < 5 && !reached; i++) {
      await page.keyboard.press('Tab');
      reached = await page.evaluate(() => document.activeElement?.getAttribute('data-testid') === 'preview-text');
    }
    assert.equal(reached, true, 'Tab reaches the text of the preview');
    const before = await text.evaluate((box) => box.scrollTop);
    await page.keyboard.press('PageDown');
    await page.waitForFunction((start) => document.querySelector('[data-testid="preview-text"]').scrollTop > start, before);
  });

  it('Ctrl+Z takes back the latest move and announces it; F6 reaches the toast', async () => {
    // A journal with nothing in it but what the test does.
    const { page, messages } = await open({ changes: { activity: [] } });
    // The live region is in the page before the first toast, so the first one is announced.
    const region = page.locator('[aria-live="polite"].toasts');
    assert.equal(await region.count(), 1);
    assert.equal(await region.textContent(), '');

    await searchAndFocusFirstRow(page);
    await page.locator(`[data-testid="file-row"][data-path="${quiz.path}"] .row-check`).check();
    await page.getByTestId('action-bar').getByRole('button', { name: 'Move to...' }).click();
    await page.getByTestId('folder-picker').locator('.folder-option').first().waitFor();
    await page.keyboard.press('Enter');
    await page.getByTestId('move-confirm').click();
    const toast = page.getByTestId('toast');
    await toast.waitFor();
    assert.match(await region.textContent(), /^Moved to .*Press Ctrl\+Z to undo, or F6 to reach this message\./);
    assert.equal((await callsOf(page, 'move_files')).length, 1);

    // F6 goes to the toast's Undo and back to where the user was.
    const from = await focused(page);
    await page.keyboard.press('F6');
    assert.equal(await focused(page), 'toast-undo');
    await page.keyboard.press('F6');
    assert.equal(await focused(page), from);

    // Ctrl+Z typed in the search box is the box's own.
    await page.getByTestId('search-input').focus();
    await page.keyboard.press('Control+z');
    assert.deepEqual(await callsOf(page, 'undo'), []);

    await page.locator('.row-body').first().focus();
    await page.keyboard.press('Control+z');
    await page.getByText('Put back where it was.').waitFor();
    assert.equal((await callsOf(page, 'undo')).length, 1);
    assert.match(await region.textContent(), /Put back where it was\./);
    assert.notEqual(await focused(page), 'the page body');

    // Nothing is left to take back, and the page says so.
    await page.keyboard.press('Control+z');
    await page.getByText('Nothing to undo.').waitFor();
    assert.equal((await callsOf(page, 'undo')).length, 1);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('Ctrl+Z right after a rename takes the rename back, as Activity offers to', async () => {
    const { page, messages } = await open();
    await searchAndFocusFirstRow(page);
    await page.locator(`[data-testid="file-row"][data-path="${quiz.path}"] .row-check`).check();
    await page.getByTestId('action-bar').getByRole('button', { name: 'Rename' }).click();
    await page.getByTestId('rename-input').fill('Photosynthesis quiz B');
    await page.keyboard.press('Enter');
    await page.getByTestId('toast').filter({ hasText: 'Renamed to Photosynthesis quiz B.docx' }).waitFor();
    const renamed = quiz.path.replace('Photosynthesis quiz.docx', 'Photosynthesis quiz B.docx');
    await waitForFocus(page, '.row-body');
    assert.equal(await focusedRow(page), renamed);
    const rename = await page.evaluate(async () => (await window.__kelboMock.invoke('list_activity', {}))[0]);
    assert.equal(rename.kind, 'rename');

    await page.keyboard.press('Control+z');
    await page.getByText('Put back where it was.').waitFor();
    assert.deepEqual(await callsOf(page, 'undo'), [{ id: rename.id }]);
    assert.equal(await page.getByText('Nothing to undo.').count(), 0);
    // The file is back under its name, and its row has the focus.
    await waitForFocus(page, '.row-body');
    assert.equal(await focusedRow(page), quiz.path);
    assert.deepEqual(pageErrors(messages), []);
  });

  it("a toast's Undo puts the focus on the row of the file that came back, at once", async () => {
    const { page, messages } = await open({ changes: { slow: { find: 600 } } });
    await page.getByTestId('search-input').fill('photosynthesis');
    await page.getByTestId('results').getByTestId('file-row').first().waitFor();
    const moving = results.groups[2].latest;
    await page.locator(`[data-testid="file-row"][data-path="${moving.path}"] .row-check`).check();
    await page.getByTestId('action-bar').getByRole('button', { name: 'Move to...' }).click();
    await waitForFocus(page, '.folder-option');
    await page.keyboard.press('Enter');
    await page.getByTestId('move-confirm').click();
    const moved = page.getByTestId('toast').filter({ hasText: /^Moved to/ });
    await moved.waitFor();
    const back = await longestOnBody(page, async () => {
      await moved.getByTestId('toast-undo').click();
      await page.getByTestId('toast').filter({ hasText: 'Put back where it was.' }).waitFor();
      await waitForFocus(page, '.row-body');
    });
    assert.ok(back < 150, `the focus sat on the page body for ${Math.round(back)} ms after Undo`);
    assert.equal(await focusedRow(page), moving.path);
    assert.notEqual(await focused(page), 'search-input');
    assert.deepEqual(pageErrors(messages), []);
  });

  it("in Clean up a toast's Undo puts the focus on the row of the file that came back, not on the title", async () => {
    const { page, messages } = await open();
    await page.getByTestId('nav-cleanup').click();
    const row = page.locator('[data-testid="desktop-list"] .suggestion[data-path$="IMG_2041.jpg"]');
    await row.waitFor();
    const path = await row.getAttribute('data-path');
    await row.getByRole('button', { name: /^Move it there/ }).click();
    const moved = page.getByTestId('toast').filter({ hasText: /^Moved to/ });
    await moved.waitFor();
    await moved.getByTestId('toast-undo').click();
    await page.getByTestId('toast').filter({ hasText: 'Put back where it was.' }).waitFor();
    await waitForFocus(page, '.suggestion button');
    assert.equal(await page.evaluate(() => document.activeElement.closest('.suggestion')?.getAttribute('data-path')), path);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('Escape leaves a toast reached with F6 for where the user was; its Undo keeps the focus on the page', async () => {
    const { page } = await open();
    await searchAndFocusFirstRow(page);
    await page.locator(`[data-testid="file-row"][data-path="${quiz.path}"] .row-check`).check();
    await page.getByTestId('action-bar').getByRole('button', { name: /Trash|Recycle Bin/ }).click();
    await page.getByTestId('recycle-confirm').getByRole('button', { name: /^Move to/ }).click();
    await page.getByTestId('toast').waitFor();
    const from = await focused(page);
    assert.notEqual(from, 'the page body');
    await page.keyboard.press('F6');
    assert.equal(await focused(page), 'toast-undo');
    await page.keyboard.press('Escape');
    assert.equal(await focused(page), from);
    await page.keyboard.press('F6');
    await page.keyboard.press('Enter');
    await page.getByText('Put back where it was.').waitFor();
    assert.equal(await focused(page), from);
  });

  it('keeps the focus where the user was after a rename, a recycle and a closed dialog, also while the list refreshes', async () => {
    // A busy computer: each search takes a second and a half, as the real index can under load.
    const { page, messages } = await open({ changes: { slow: { find: 1500 } } });
    await page.getByTestId('search-input').fill('photosynthesis');
    await page.getByTestId('results').getByTestId('file-row').first().waitFor();
    const rows = results.groups.map((group) => group.latest.path);
    const bar = page.getByTestId('action-bar');
    const check = (path) => page.locator(`[data-testid="file-row"][data-path="${path}"] .row-check`);
    const toastSaying = (text) => page.getByTestId('toast').filter({ hasText: text }).waitFor();

    // Rename: the row keeps the focus while the list refreshes, then the renamed file's row has it.
    await check(rows[1]).check();
    await bar.getByRole('button', { name: 'Rename' }).click();
    await page.getByTestId('rename-input').fill('Lesson renamed');
    const renamed = `${rows[1].slice(0, rows[1].lastIndexOf('/'))}/Lesson renamed${rows[1].slice(rows[1].lastIndexOf('.'))}`;
    const renaming = await longestOnBody(page, async () => {
      await page.keyboard.press('Enter');
      await toastSaying('Renamed to Lesson renamed');
      await waitForFocus(page, '.row-body');
    });
    assert.ok(renaming < 150, `the focus sat on the page body for ${Math.round(renaming)} ms after the rename`);
    assert.equal(await focusedRow(page), renamed);

    // Closing a dialog with Escape or Cancel gives the focus back to the button that opened it.
    await check(rows[2]).check();
    const moveTo = bar.getByRole('button', { name: 'Move to...' });
    await moveTo.focus();
    await page.keyboard.press('Enter');
    await page.getByTestId('folder-picker').locator('.folder-option').first().waitFor();
    await page.keyboard.press('Escape');
    await page.getByTestId('folder-picker').waitFor({ state: 'detached' });
    assert.equal(await focused(page), 'Move to...');
    await page.keyboard.press('Enter');
    await page.getByTestId('folder-picker').getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await focused(page), 'Move to...');

    // Recycle from the action bar: the focus goes to the row after the one that left, at once.
    const recycle = bar.getByRole('button', { name: /Trash|Recycle Bin/ });
    await recycle.focus();
    await page.keyboard.press('Enter');
    const confirm = page.getByTestId('recycle-confirm');
    await confirm.waitFor();
    await confirm.getByRole('button', { name: /^Keep/ }).click();
    assert.match(await focused(page), /Trash|Recycle Bin/);
    await page.keyboard.press('Enter');
    const recycling = await longestOnBody(page, async () => {
      await confirm.getByRole('button', { name: /^Move to/ }).click();
      await toastSaying(/^Moved to the (Trash|Recycle Bin)\./);
    });
    assert.ok(recycling < 150, `the focus sat on the page body for ${Math.round(recycling)} ms after the recycle`);
    await waitForFocus(page, '.row-body');
    assert.equal(await focusedRow(page), rows[3]);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('ArrowDown in the search box reaches the first result, whose description tells its keys', async () => {
    const { page, messages } = await open();
    await page.getByTestId('search-input').fill('photosynthesis');
    await page.getByTestId('results').getByTestId('file-row').first().waitFor();
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedRow(page), quiz.path);
    const description = await page.evaluate(() =>
      (document.activeElement.getAttribute('aria-describedby') ?? '')
        .split(' ')
        .map((id) => document.getElementById(id)?.textContent ?? '')
        .join(' '),
    );
    assert.equal(description, 'Space shows the preview. Enter opens the file.');
    await page.keyboard.press('Space');
    await page.getByTestId('preview').locator('pre').waitFor();
    await page.keyboard.press('Escape');
    await waitForFocus(page, '.row-body');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(page), 'search-input');
    assert.deepEqual(pageErrors(messages), []);
  });

  it('the folder picker is one Tab stop: Enter picks a folder, Tab goes on through the buttons as they are drawn', async () => {
    const school = '/home/teacher/Documents/School Files';
    const many = Array.from({ length: 41 }, (_, i) => ({ path: `${school}/Folder ${i + 1}`, label: `Documents > School Files > Folder ${i + 1}`, recent: i < 2 }));
    const { page, messages } = await open({ changes: { destinations: many } });
    await searchAndFocusFirstRow(page);
    await page.locator(`[data-testid="file-row"][data-path="${quiz.path}"] .row-check`).check();
    await page.getByTestId('action-bar').getByRole('button', { name: 'Move to...' }).click();
    const picker = page.getByTestId('folder-picker');
    await waitForFocus(page, '.folder-option');
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await picker.locator('.folder-option').nth(3).getAttribute('aria-pressed'), 'true');
    // From the left of the row to its right, "Move here" last; Shift+Tab from the list comes round to it.
    const order = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Tab');
      order.push(await focused(page));
    }
    assert.deepEqual(order, ['New folder', 'Cancel', 'move-confirm']);
    await page.keyboard.press('Tab');
    // Back into the list, on the folder the user left.
    assert.match(await page.evaluate(() => document.activeElement.textContent), /> Folder 4$/);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'move-confirm');
    await page.keyboard.press('Tab');
    // The whole dialog is a handful of Tab stops, not one per folder.
    const stops = new Set();
    for (let i = 0; i < 10; i++) {
      await page.keyboard.press('Tab');
      stops.add(await page.evaluate(() => document.activeElement.textContent));
    }
    assert.equal(stops.size, 4, [...stops].join(' | '));
    await picker.locator('[data-testid="move-confirm"]').focus();
    await page.keyboard.press('Enter');
    await page.getByTestId('toast').waitFor();
    assert.deepEqual(await callsOf(page, 'move_files'), [{ paths: [quiz.path], destination: `${school}/Folder 4` }]);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('walks the folder picker with the arrow keys', async () => {
    const { page } = await open();
    await searchAndFocusFirstRow(page);
    await page.locator(`[data-testid="file-row"][data-path="${quiz.path}"] .row-check`).check();
    await page.getByTestId('action-bar').getByRole('button', { name: 'Move to...' }).click();
    const options = page.getByTestId('folder-picker').locator('.folder-option');
    await options.first().waitFor();
    await page.waitForFunction(() => document.activeElement?.classList.contains('folder-option'));
    const label = () => page.evaluate(() => document.activeElement.querySelector('.folder-option-label').textContent);
    const labels = await options.locator('.folder-option-label').allTextContents();
    assert.equal(await label(), labels[0]);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await label(), labels[2]);
    await page.keyboard.press('End');
    assert.equal(await label(), labels[labels.length - 1]);
    await page.keyboard.press('ArrowUp');
    assert.equal(await label(), labels[labels.length - 2]);
    await page.keyboard.press('Enter');
    assert.equal(await options.nth(labels.length - 2).getAttribute('aria-pressed'), 'true');
  });

  for (const width of [1280, 880]) {
    it(`the organise dialog with every file of a long plan is one scroll area, scrolled from the keyboard, at ${width} px`, async () => {
      const { page, messages } = await open({ width, changes: { organizePlan: longPlan } });
      await page.getByTestId('nav-cleanup').click();
      await page.getByTestId('organize-open').click();
      const dialog = page.getByTestId('organize-dialog');
      await waitForFocus(page, '[data-testid="organize-every-file"]');
      await page.keyboard.press('Enter');
      await dialog.getByRole('list', { name: 'Every file and where it goes' }).waitFor();
      const scrollAreas = () =>
        dialog.evaluate((box) =>
          [box, ...box.querySelectorAll('*')]
            .filter((element) => ['auto', 'scroll'].includes(getComputedStyle(element).overflowY) && element.scrollHeight > element.clientHeight + 1)
            .map((element) => element.className),
        );
      assert.deepEqual(await scrollAreas(), ['dialog']);
      const top = await dialog.evaluate((box) => box.scrollTop);
      await page.keyboard.press('PageDown');
      await page.waitForFunction((start) => document.querySelector('[data-testid="organize-dialog"]').scrollTop > start, top);
      await page.keyboard.press('End');
      await page.waitForFunction(() => {
        const box = document.querySelector('[data-testid="organize-dialog"]');
        return box.scrollTop + box.clientHeight >= box.scrollHeight - 1;
      });
      // At the end of the list most of the window shows files, not two rows of them.
      const shown = await dialog.evaluate((box) => {
        const area = box.getBoundingClientRect();
        const buttons = box.querySelector('.dialog-buttons').getBoundingClientRect();
        return [...box.querySelectorAll('.organize-files li')].filter((row) => {
          const { top, bottom } = row.getBoundingClientRect();
          return top >= area.top && bottom <= buttons.top;
        }).length;
      });
      assert.ok(shown >= 8, `${shown} files in view`);
      assert.deepEqual(pageErrors(messages), []);
    });
  }

  for (const width of [1280, 880]) {
    it(`no toast covers the update banner's buttons at ${width} px`, async () => {
      const { page } = await open({ width, changes: { update: { version: '0.5.0', notes: '', cannotInstall: null } } });
      await page.getByTestId('update-banner').waitFor();
      await page.evaluate(() => {
        for (const name of ['Quiz 3.docx', 'Memo.pdf', 'Seating plan.xlsx'])
          window.__kelboTest.emit('kelbo://sorted', { name, folder: 'Documents > School Files > Grade 7', path: '/x', count: 1 });
      });
      await page.getByTestId('toast').nth(2).waitFor();
      const covered = await page.evaluate(() =>
        [...document.querySelectorAll('[data-testid="update-later"], [data-testid="update-now"]')].map((button) => {
          const box = button.getBoundingClientRect();
          const points = [
            // Inside the rounded corners, which take no clicks.
            [box.left + 8, box.top + 8],
            [box.right - 8, box.top + 8],
            [box.left + 8, box.bottom - 8],
            [box.right - 8, box.bottom - 8],
          ];
          return points.some(([x, y]) => !button.contains(document.elementFromPoint(x, y)));
        }),
      );
      assert.deepEqual(covered, [false, false]);
    });
  }
});
