// Drags onto the real window with a real drag source (tests/drag_source, moved by xdotool under
// Xvfb), and the drag events the page hears meanwhile.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { buildDir, waitFor } from './kelbo.mjs';

export function xdotool(...args) {
  return execFileSync('xdotool', args.map(String), { encoding: 'utf8' });
}

export function geometry(windowId) {
  const shell = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', windowId)
      .trim()
      .split('\n')
      .map((line) => line.split('=')),
  );
  return { x: Number(shell.X), y: Number(shell.Y), width: Number(shell.WIDTH), height: Number(shell.HEIGHT) };
}

export function windowCentre(windowId) {
  const at = geometry(windowId);
  return { x: at.x + Math.floor(at.width / 2), y: at.y + Math.floor(at.height / 2) };
}

export const dragEvents = ['kelbo://drag-enter', 'kelbo://drag-over', 'kelbo://drag-drop', 'kelbo://drag-leave'];

// The page notes every drag event in `window.__drags`, through the shell's own listener.
export async function listenToDrags(driver) {
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__drags = [];
     Promise.all(arguments[0].map((name) =>
       window.__KELBO_SHELL__.listen(name, (payload) => window.__drags.push([name, payload])))).then(() => done());`,
    dragEvents,
  );
}

// The drag events the page has heard since the last call.
export async function takeDrags(driver) {
  return driver.executeScript('const seen = window.__drags.splice(0); return seen;');
}

const sourceSize = 40;

// Starts the small drag source beside the window, where the window leaves room for it, and
// waits until it is on screen there. `offer` is the source's arguments after its position.
async function startSource(windowId, offer) {
  const window = geometry(windowId);
  const x = window.x >= sourceSize + 4 ? 0 : window.x + window.width + 4;
  assert.ok(x + sourceSize <= 1280, `no room beside the window (${JSON.stringify(window)})`);
  const y = window.y + Math.floor(window.height / 2);
  const source = spawn(join(buildDir, 'tests/drag_source'), [x, y, ...offer].map(String), { stdio: 'ignore' });
  const id = await waitFor('the drag source', () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', '^drag source$').trim().split('\n')[0];
    } catch {
      return false;
    }
  });
  const placed = await waitFor('the drag source in place', () => {
    const at = geometry(id);
    return at.x === x && at.y === y ? at : false;
  });
  return { process: source, centre: { x: placed.x + sourceSize / 2, y: placed.y + sourceSize / 2 } };
}

// One drag source at a time beside the window: `next` ends the last one, waits until it is gone
// from the screen and starts another; `stop` ends the last one.
export function dragSources(windowId) {
  let source;
  return {
    async next(offer) {
      source?.process.kill();
      await waitFor('the last drag source gone', () => {
        try {
          xdotool('search', '--onlyvisible', '--name', '^drag source$');
          return false;
        } catch {
          return true;
        }
      });
      source = await startSource(windowId, offer);
      return source;
    },
    stop: () => source?.process.kill(),
  };
}

// Presses on the source and moves onto `target` (screen coordinates) until the page hears that
// the drag entered and then moved over it. GTK starts a drag once the pointer has passed its
// threshold, and the window asks for the data on a motion over it, so the pointer keeps moving a
// pixel until it did. Answers the drag-enter event.
export async function dragOnto(driver, source, target) {
  xdotool('mousemove', source.centre.x, source.centre.y);
  xdotool('mousedown', 1);
  xdotool('mousemove', source.centre.x + 12, source.centre.y);
  let step = 0;
  return waitFor(
    'the drag over the window',
    async () => {
      xdotool('mousemove', target.x + (step++ % 2), target.y);
      const drags = await driver.executeScript('return window.__drags');
      const entered = drags.find(([name]) => name === 'kelbo://drag-enter');
      return entered && drags.some(([name]) => name === 'kelbo://drag-over') ? entered : false;
    },
    { interval: 150 },
  );
}

// The first of the named drag events the page has heard.
export async function firstOf(driver, names) {
  return waitFor(`the page to hear ${names.join(' or ')}`, async () => {
    const drags = await driver.executeScript('return window.__drags');
    return drags.find(([event]) => names.includes(event)) ?? false;
  });
}

// Drags from a new source onto `target` and lets go. A release that comes before the window has
// answered the drag's first position ends the drag without a drop (the page hears a leave): then
// the drag is made again. Answers the drag-enter and drag-drop events.
export async function dropOnto(driver, startSource, target) {
  for (let attempt = 1; ; ++attempt) {
    await takeDrags(driver);
    const source = await startSource();
    const entered = await dragOnto(driver, source, target);
    xdotool('mouseup', 1);
    const ended = await firstOf(driver, ['kelbo://drag-drop', 'kelbo://drag-leave']);
    if (ended[0] === 'kelbo://drag-drop') return { entered, dropped: ended, drags: await takeDrags(driver) };
    assert.ok(attempt < 3, 'three drags ended without a drop');
  }
}

// Drags from a new source onto `target` and cancels the drag with Escape before letting go.
// Answers the drag-enter event.
export async function cancelledDrag(driver, source, target) {
  const [, entered] = await dragOnto(driver, source, target);
  xdotool('key', 'Escape');
  await firstOf(driver, ['kelbo://drag-leave']);
  xdotool('mouseup', 1);
  return entered;
}
