// The built page in Chromium with the substitute back end: the frame, its typeface and styles,
// the icon rail, the walkthrough, view switching and toasts. Screenshots go to ui/test-results.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { pageErrors, screenshot, useBrowser } from './support/browser.mjs';
import { appInfo, mockSource } from './support/mock.mjs';
import { animationsDone } from './support/settle.mjs';

const openPage = useBrowser();

const family = 'Atkinson Hyperlegible Next';

async function open({ settings = { tourDone: true }, fail, ...size } = {}) {
  const opened = await openPage({ mockSource: mockSource({ info: appInfo(settings), fail }), ...size });
  await opened.page.waitForSelector('[data-testid="app"]');
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}

const calls = (page, command) =>
  page.evaluate((name) => window.__kelboTest.calls.filter((call) => call.command === name).map((call) => call.args), command);
const width = (page, testId) => page.evaluate((id) => document.querySelector(`[data-testid="${id}"]`).getBoundingClientRect().width, testId);

describe('built page', () => {
  it('draws the frame at 1180 by 760 in the embedded typeface', async () => {
    const { page, messages } = await open();
    await page.waitForSelector('[data-testid="find-view"]');
    assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), new RegExp(`^"?${family}"?`));
    const loaded = await page.evaluate(
      (name) => [...document.fonts].filter((f) => f.family.replace(/"/g, '') === name && f.status === 'loaded').map((f) => f.weight),
      family,
    );
    assert.ok(loaded.includes('700') && loaded.includes('400'), `faces loaded: ${loaded}`);
    assert.equal(await width(page, 'sidebar'), 232);
    assert.equal(await page.locator('[data-testid="titlebar"] button').count(), 0);
    const tab = await page.evaluate(() => {
      const sidebar = document.querySelector('[data-testid="sidebar"]');
      const find = document.querySelector('[data-testid="nav-find"]');
      return { state: sidebar.dataset.tab, y: sidebar.style.getPropertyValue('--tab-y'), findY: `${find.offsetTop}px` };
    });
    assert.equal(tab.state, 'on');
    // The indicator stands at Find's own offset, which the sidebar's layout gives it.
    assert.match(tab.findY, /^\d+(\.\d+)?px$/);
    assert.equal(tab.y, tab.findY);
    assert.deepEqual(pageErrors(messages), []);
    await screenshot(page, 'frame-1180');
  });

  it('shows the icon rail at 900 px and narrower, and the saved choice again when wider', async () => {
    const { page, messages } = await open({ width: 880, height: 760 });
    assert.equal(await width(page, 'sidebar'), 64);
    assert.equal(await page.getByTestId('sidebar-toggle').isVisible(), false);
    assert.equal(await page.getByTestId('nav-find').getAttribute('title'), 'Find');
    assert.equal(await width(page, 'nav-find'), 48);
    await screenshot(page, 'frame-880');
    await page.setViewportSize({ width: 901, height: 760 });
    await page.waitForFunction(() => document.querySelector('[data-testid="sidebar"]').getBoundingClientRect().width === 232);
    await page.getByTestId('sidebar-toggle').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="sidebar"]').getBoundingClientRect().width === 64);
    assert.equal(await page.evaluate(() => localStorage.getItem('kelbo.sidebar.collapsed')), '1');
    assert.deepEqual(pageErrors(messages), []);
  });

  it('opens the walkthrough on the first load and saves tourDone when skipped', async () => {
    const { page, messages } = await open({ settings: { tourDone: false } });
    const tour = page.getByTestId('tour');
    await tour.waitFor();
    assert.equal(await page.getByRole('heading', { name: 'Type what you remember' }).isVisible(), true);
    await screenshot(page, 'tour-step-1');
    for (let i = 0; i < 3; i++) await page.getByTestId('tour-next').click();
    await page.getByRole('heading', { name: 'Your to-do list' }).waitFor();
    await page.waitForSelector('.tour-ring');
    const placed = await page.evaluate(() => {
      const card = document.querySelector('.tour-card').getBoundingClientRect();
      const todo = document.querySelector('[data-tour="nav-todo"]').getBoundingClientRect();
      const apart = card.left >= todo.right + 8 || card.top >= todo.bottom + 8 || card.bottom <= todo.top - 8;
      return { apart, insideWindow: card.right <= innerWidth - 16 && card.top >= 52 && card.bottom <= innerHeight - 16 };
    });
    assert.deepEqual(placed, { apart: true, insideWindow: true });
    await screenshot(page, 'tour-step-4');
    // The title bar stays above the dimming layer.
    const onTop = await page.evaluate(() => document.elementFromPoint(innerWidth - 200, 20).closest('[data-testid="titlebar"]') !== null);
    assert.equal(onTop, true);
    await page.getByRole('button', { name: 'Skip' }).click();
    await tour.waitFor({ state: 'detached' });
    const saved = await calls(page, 'set_settings');
    assert.equal(saved.length, 1);
    assert.equal(saved[0].settings.tourDone, true);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('points at the rail buttons in a narrow window', async () => {
    const { page } = await open({ settings: { tourDone: false }, width: 880, height: 760 });
    await page.getByTestId('tour').waitFor();
    for (let i = 0; i < 4; i++) await page.getByTestId('tour-next').click();
    await page.getByRole('heading', { name: 'Tidy up when you have time' }).waitFor();
    await page.waitForSelector('.tour-arrow-path');
    const rightOfButton = await page.evaluate(
      () => document.querySelector('.tour-card').getBoundingClientRect().left >= document.querySelector('[data-tour="nav-cleanup"]').getBoundingClientRect().right,
    );
    assert.equal(rightOfButton, true);
    await screenshot(page, 'tour-880');
  });

  it('switches views from the sidebar and moves the indicator', async () => {
    const { page, messages } = await open();
    const tabY = () => page.evaluate(() => document.querySelector('[data-testid="sidebar"]').style.getPropertyValue('--tab-y'));
    const before = await tabY();
    await page.getByTestId('nav-activity').click();
    await page.getByRole('heading', { name: 'Activity', level: 1 }).waitFor();
    assert.equal(await page.getByTestId('nav-activity').getAttribute('aria-current'), 'page');
    assert.notEqual(await tabY(), before);
    await page.getByTestId('nav-settings').click();
    await page.getByTestId('replay-tour').waitFor();
    await screenshot(page, 'settings-1180');
    await page.keyboard.press('Control+f');
    await page.getByTestId('find-view').waitFor();
    assert.deepEqual(pageErrors(messages), []);
  });

  it('shows a toast and dismisses it', async () => {
    const { page, messages } = await open();
    await page.getByTestId('find-view').waitFor();
    const mainBox = () =>
      page.evaluate(() => {
        const { top, bottom, left, right } = document.querySelector('[data-testid="main"]').getBoundingClientRect();
        return { top, bottom, left, right };
      });
    const before = await mainBox();
    await page.getByTestId('search-input').focus();
    await page.evaluate(() =>
      window.__kelboTest.emit('kelbo://sorted', { name: 'report.pdf', folder: 'School Files > PDF > 2026-10', path: '/x', count: 1 }),
    );
    const toast = page.getByTestId('toast');
    await toast.waitFor();
    assert.equal(await toast.textContent(), 'Filed report.pdf in School Files > PDF > October 2026.');
    await animationsDone(page);
    // In the title bar, above the main area and clear of the window buttons' place at its right
    // end: the toast covers nothing of the view, and the view keeps its room.
    const [toastBox, bar] = await page.evaluate(() =>
      ['[data-testid="toast"]', '[data-testid="titlebar"]'].map((selector) => {
        const { top, bottom, left, right } = document.querySelector(selector).getBoundingClientRect();
        return { top, bottom, left, right };
      }),
    );
    assert.deepEqual(await mainBox(), before);
    assert.ok(toastBox.top >= bar.top && toastBox.bottom <= bar.bottom && toastBox.bottom <= before.top, JSON.stringify(toastBox));
    assert.ok(toastBox.left >= before.left && toastBox.right <= bar.right + 12 - 3 * 46, JSON.stringify(toastBox));
    await screenshot(page, 'toast');
    await page.getByRole('button', { name: 'Dismiss' }).click();
    await toast.waitFor({ state: 'detached' });
    assert.deepEqual(await mainBox(), before);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('keeps a toast out of reach while the walkthrough is open, as under a dialog', async () => {
    const { page, messages } = await open({ settings: { tourDone: false } });
    await page.getByTestId('tour').waitFor();
    await page.evaluate(() =>
      window.__kelboTest.emit('kelbo://sorted', { name: 'report.pdf', folder: 'School Files > PDF > 2026-10', path: '/x', count: 1 }),
    );
    await page.getByTestId('toast').waitFor();
    await animationsDone(page);
    // Whether a press on the toast's Dismiss would reach it.
    const dismissReached = () =>
      page.evaluate(() => {
        const dismiss = document.querySelector('[data-testid="toast"] [aria-label="Dismiss"]');
        const { left, top, width, height } = dismiss.getBoundingClientRect();
        return dismiss.contains(document.elementFromPoint(left + width / 2, top + height / 2));
      });
    assert.equal(await dismissReached(), false);
    await page.getByRole('button', { name: 'Skip' }).click();
    await page.getByTestId('tour').waitFor({ state: 'detached' });
    assert.equal(await dismissReached(), true);
    assert.deepEqual(pageErrors(messages), []);
  });

  it('shows the notice when the first load fails, and animates nothing when asked not to', async () => {
    const { page } = await open({ fail: ['get_app_info'] });
    await page.getByTestId('app-load-failed').waitFor();
    assert.equal(
      await page.getByTestId('app-load-failed').textContent(),
      'Kelbo could not read its list right now. Try again in a moment.Try again',
    );
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const motion = await page.evaluate(() => [
      getComputedStyle(document.querySelector('.app')).transitionDuration,
      getComputedStyle(document.querySelector('.sidebar')).transitionDuration,
    ]);
    assert.deepEqual(motion, ['0s', '0s']);
  });
});
