// Where the page keeps the user's place, in Chromium with the substitute back end: a row's Open
// button stays under the pointer when the row shows its tools, each view opens at its own scroll
// place, toasts keep clear of a notice's action, and a slow preview says it is reading.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { pageErrors, useBrowser } from './support/browser.mjs';
import { quiz, sampleInfo, sampleMock } from './support/sample.mjs';
import { animationsDone } from './support/settle.mjs';

const openPage = useBrowser();

async function open({ width = 1280, changes = {} } = {}) {
  const opened = await openPage({ mockSource: sampleMock(changes), width, height: 800 });
  await opened.page.getByTestId('find-view').waitFor();
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}

async function search(page, words = 'photosynthesis') {
  await page.getByTestId('search-input').fill(words);
  await page.getByTestId('results').getByTestId('file-row').first().waitFor();
}

const box = (locator) => locator.evaluate((element) => {
  const { left, top, width, height } = element.getBoundingClientRect();
  return { left, top, width, height };
});

const scrollTop = (page) => page.getByTestId('main').evaluate((main) => main.scrollTop);

async function goTo(page, key, view) {
  await page.getByTestId(`nav-${key}`).click();
  await page.getByTestId(view).waitFor();
  await animationsDone(page);
}

describe("the page keeps the user's place", () => {
  for (const width of [1280, 880]) {
    it(`going down the Open buttons of the results opens, and never meets another button, at ${width} px`, async () => {
      const { page, messages } = await open({ width });
      await search(page);
      const rows = page.getByTestId('results').getByTestId('file-row');
      for (let i = 0; i < 4; i++) {
        await rows.nth(i).evaluate((row) => row.scrollIntoView({ block: 'center' }));
        // The pointer away from the rows: Open where the teacher sees it as she aims.
        await page.mouse.move(2, 790);
        await animationsDone(page);
        const resting = await box(rows.nth(i).locator('.row-open'));
        const x = resting.left + resting.width / 2;
        const y = resting.top + resting.height / 2;
        await page.mouse.move(x, y);
        await animationsDone(page);
        assert.deepEqual(await box(rows.nth(i).locator('.row-open')), resting, `Open of row ${i + 1} stays where it was`);
        const under = await page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.closest('button')?.getAttribute('aria-label'), [x, y]);
        assert.match(under ?? '', /^Open /, `the pointer is still on Open in row ${i + 1}`);
      }
      // Pointed at, the row shows its tools beside Open.
      assert.equal(await rows.nth(3).locator('.row-pin').isVisible(), true);
      assert.deepEqual(pageErrors(messages), []);
    });
  }

  it('opens each view at its top or where the user left it, never at the place of the view before', async () => {
    const { page, messages } = await open();
    await goTo(page, 'settings', 'settings-view');
    await page.getByTestId('main').evaluate((main) => main.scrollTo({ top: 600 }));
    await page.waitForFunction(() => document.querySelector('[data-testid="main"]').scrollTop === 600);

    await goTo(page, 'find', 'find-view');
    assert.equal(await scrollTop(page), 0);
    const main = await box(page.getByTestId('main'));
    const searchBox = await box(page.getByTestId('search-input'));
    assert.ok(searchBox.top >= main.top, 'the search box is whole in view');

    await goTo(page, 'activity', 'activity-view');
    assert.equal(await scrollTop(page), 0);

    await goTo(page, 'settings', 'settings-view');
    assert.equal(await scrollTop(page), 600);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('keeps the place a view was left at even when the view changes before the scroll is told', async () => {
    const { page, messages } = await open();
    await goTo(page, 'settings', 'settings-view');
    await page.getByTestId('main').evaluate((main) => main.scrollTo({ top: 200 }));
    await page.waitForFunction(() => document.querySelector('[data-testid="main"]').scrollTop === 200);
    await page.evaluate(() => new Promise(requestAnimationFrame));
    // A scroll and a click in one task, as under load: the scroll event comes after the switch.
    await page.getByTestId('main').evaluate((main) => {
      main.scrollTo({ top: 900 });
      document.querySelector('[data-testid="nav-find"]').click();
    });
    await page.getByTestId('find-view').waitFor();
    assert.equal(await scrollTop(page), 0);

    await goTo(page, 'settings', 'settings-view');
    assert.equal(await scrollTop(page), 900);
    assert.deepEqual(pageErrors(messages), []);
  });

  for (const width of [1280, 880]) {
    it(`no toast covers the browser notice's "How to fix" at ${width} px`, async () => {
      // Without the status line the notice stands high, where the stack's first toast goes.
      const { page } = await open({ width, changes: { info: { ...sampleInfo(), sortedThisWeek: 0 } } });
      const fix = page.getByTestId('browser-notice').getByRole('button', { name: 'How to fix' });
      await fix.waitFor();
      await page.evaluate(() => document.activeElement?.blur());
      for (const [n, name] of ['Quiz 3.docx', 'Memo.pdf', 'Seating plan.xlsx'].entries()) {
        await page.evaluate((file) => window.__kelboTest.emit('kelbo://sorted', { name: file, folder: 'Documents > School Files > Grade 7', path: '/x', count: 1 }), name);
        await page.getByTestId('toast').nth(n).waitFor();
        await animationsDone(page);
        const covered = await fix.evaluate((button) => {
          const { left, top, right, bottom } = button.getBoundingClientRect();
          const corners = [
            [left + 4, top + 4],
            [right - 4, top + 4],
            [left + 4, bottom - 4],
            [right - 4, bottom - 4],
          ];
          return corners.some(([x, y]) => !button.contains(document.elementFromPoint(x, y)));
        });
        assert.equal(covered, false, `with ${n + 1} toast(s) on screen`);
      }
    });
  }

  for (const width of [1280, 880]) {
    it(`the subject rules' column labels stand whole above the first row of fields at ${width} px`, async () => {
      const { page } = await open({ width });
      await goTo(page, 'settings', 'settings-view');
      const rules = page.getByTestId('subject-rules');
      await rules.getByTestId('subject-rule').first().waitFor();
      await rules.evaluate((list) => list.scrollIntoView({ block: 'center' }));
      const cut = await rules.evaluate((list) => {
        const labels = [...list.querySelectorAll('.rule-head .field-label')];
        const fields = [...list.querySelectorAll('[data-testid="subject-rule"]')][0].querySelectorAll('input');
        return labels.flatMap((label) => {
          const l = label.getBoundingClientRect();
          return [...fields]
            .filter((field) => {
              const f = field.getBoundingClientRect();
              return f.left < l.right && l.left < f.right && f.top < l.bottom && l.top < f.bottom;
            })
            .map(() => label.textContent);
        });
      });
      assert.deepEqual(cut, []);
    });
  }

  it('shows that a slow preview is being read until its text arrives', async () => {
    const { page, messages } = await open({ changes: { slow: { preview: 1500 } } });
    await search(page);
    await page.locator(`[data-testid="results"] [data-path="${quiz.path}"] .row-body`).click();
    const pane = page.getByTestId('preview');
    await pane.waitFor();
    assert.equal(await pane.getByRole('status', { name: 'Reading the file...' }).isVisible(), true);
    await pane.getByTestId('preview-text').waitFor();
    assert.equal(await pane.getByTestId('preview-loading').count(), 0);
    assert.deepEqual(pageErrors(messages), []);
  });
});
