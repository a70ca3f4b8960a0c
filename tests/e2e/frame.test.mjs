// The page's frame in the real window: its own title bar with the window buttons, and the close
// button, which hides the window while the program keeps running.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { kelboPids, pageScreenshot, sandbox, startKelbo, visibleWindowId, waitFor } from './support/kelbo.mjs';

// A real pointer click at a point of the page (the web view fills the frameless window). A
// WebDriver click would wait for the page to draw again, which a hidden window never does.
function clickAt(windowId, { x, y }) {
  execFileSync('xdotool', ['mousemove', '--window', windowId, String(Math.round(x)), String(Math.round(y)), 'click', '1']);
}

describe('page frame', () => {
  const box = sandbox('frame');
  let kelbo;

  before(async () => {
    kelbo = await startKelbo(box);
  });
  after(async () => kelbo?.stop());

  it('shows the title bar with its window buttons inside the program', async () => {
    const { driver } = kelbo;
    const labels = await waitFor('the window buttons', async () => {
      const found = await driver.executeScript(
        'return [...document.querySelectorAll("[data-testid=titlebar] .window-button")].map((b) => b.getAttribute("aria-label"))',
      );
      return found.length > 0 && found;
    });
    assert.deepEqual(labels, ['Minimize', 'Maximize', 'Close']);
    assert.equal(await driver.executeScript('return document.querySelector("[data-testid=sidebar]").getAttribute("aria-label")'), 'Main');
    await driver.executeAsyncScript('const done = arguments[arguments.length - 1]; document.fonts.ready.then(() => done())');
    await pageScreenshot(driver, 'frame-window');
  });

  it('hides the window with the close button and keeps running', async () => {
    const { driver } = kelbo;
    const windowId = await waitFor('the window on screen', () => visibleWindowId());
    const pids = kelboPids(box);
    assert.equal(pids.length, 1);
    const centre = await driver.executeScript(`
      const box = document.querySelector('[data-testid="titlebar"] .window-button.is-close').getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };`);
    clickAt(windowId, centre);
    await waitFor('the window to hide', () => visibleWindowId() === null);
    assert.deepEqual(kelboPids(box), pids);
    assert.equal(await driver.executeScript('return document.querySelector("[data-testid=app]") !== null'), true);
  });
});
