// Drags onto the real window with a real drag source (xdotool under Xvfb): a drop of files files
// exactly the files of that drop, in its order, and the page stays where it is; a drag that was
// cancelled leaves nothing behind for a later drop. The drag events hold to the shapes the page
// reads (ui/src/frame/replyShapes.ts).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { By, until } from 'selenium-webdriver';
import { buildDir, logLines, sandbox, startWithBridge, visibleWindowId, waitFor } from './support/kelbo.mjs';
import { shapeChecker } from './support/shapes.mjs';

function xdotool(...args) {
  return execFileSync('xdotool', args.map(String), { encoding: 'utf8' });
}

function geometry(windowId) {
  const shell = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', windowId)
      .trim()
      .split('\n')
      .map((line) => line.split('=')),
  );
  return { x: Number(shell.X), y: Number(shell.Y), width: Number(shell.WIDTH), height: Number(shell.HEIGHT) };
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

// The drag events the page has heard since the last call.
async function takeDrags(driver) {
  return driver.executeScript('const seen = window.__drags.splice(0); return seen;');
}

// Presses on the source and moves onto `target` (screen coordinates) until the page hears that
// the drag entered and then moved over it. GTK starts a drag once the pointer has passed its
// threshold, and the window asks for the data on a motion over it, so the pointer keeps moving a
// pixel until it did. Answers the drag-enter event.
async function dragOnto(driver, source, target) {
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
    { timeout: 20000, interval: 150 },
  );
}

// The first of the named drag events the page has heard.
async function firstOf(driver, names) {
  return waitFor(`the page to hear ${names.join(' or ')}`, async () => {
    const drags = await driver.executeScript('return window.__drags');
    return drags.find(([event]) => names.includes(event)) ?? false;
  });
}

async function until_(driver, name) {
  return firstOf(driver, [name]);
}

// Drags from a new source onto `target` and lets go. A release that comes before the window has
// answered the drag's first position ends the drag without a drop (the page hears a leave): then
// the drag is made again. Answers the drag-enter and drag-drop events.
async function dropOnto(driver, startSource, target) {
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

function queuedPaths(box) {
  return logLines(box)
    .filter((line) => line.includes('drop: queued '))
    .map((line) => line.slice(line.indexOf('drop: queued ') + 'drop: queued '.length));
}

describe('dragging onto the window', () => {
  const box = sandbox('drop');
  let kelbo;
  let windowId;
  let source;

  before(async () => {
    kelbo = await startWithBridge(box);
    windowId = await waitFor('the window on screen', () => visibleWindowId());
    // The first start opens the walkthrough over the view.
    const skip = await kelbo.driver.wait(until.elementLocated(By.css('[data-testid="tour"] .tour-skip')), 15000);
    await skip.click();
    await kelbo.driver.wait(async () => (await kelbo.driver.findElements(By.css('[data-testid="tour"]'))).length === 0, 5000);
    await kelbo.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__drags = [];
      const names = ['kelbo://drag-enter', 'kelbo://drag-over', 'kelbo://drag-drop', 'kelbo://drag-leave'];
      Promise.all(names.map((name) =>
        window.__KELBO_SHELL__.listen(name, (payload) => window.__drags.push([name, payload])))).then(() => done());`);
  });
  after(async () => {
    source?.process.kill();
    await kelbo?.stop();
  });

  async function windowCentre() {
    const at = geometry(windowId);
    return { x: at.x + Math.floor(at.width / 2), y: at.y + Math.floor(at.height / 2) };
  }

  async function nextSource(offer) {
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
  }

  it('files the files of a drop, odd names too, and leaves a web link alone', async () => {
    const files = [join(box.desktop, 'Grade 5 Math quiz.pdf'), join(box.desktop, 'Grade 6 English 100% #2 – café.docx')];
    for (const file of files) writeFileSync(file, 'x');
    // As a file manager and a browser offer them: percent-encoded file URIs, and a web address.
    const uris = [...files.map((file) => pathToFileURL(file).href), 'https://example.org/Grade%205%20Math.pdf'];
    assert.match(uris[1], /%20100%25%20%232%20%E2%80%93%20caf%C3%A9\.docx$/);
    const { entered, dropped, drags } = await dropOnto(kelbo.driver, () => nextSource(['--uris', ...uris]), await windowCentre());
    assert.deepEqual(entered[1], { paths: files });
    assert.deepEqual(dropped[1], { paths: files });
    const shapes = await shapeChecker();
    shapes.event('kelbo://drag-enter', entered[1]);
    shapes.event('kelbo://drag-drop', dropped[1]);
    const names = drags.map(([name]) => name);
    assert.ok(!names.includes('kelbo://drag-leave'), 'a drop is no leave');
    assert.equal(names.at(-1), 'kelbo://drag-drop');

    const filed = [
      join(box.documents, 'School Files', 'Grade 5', 'Math', 'Grade 5 Math quiz.pdf'),
      join(box.documents, 'School Files', 'Grade 6', 'English', 'Grade 6 English 100% #2 – café.docx'),
    ];
    await waitFor('both files in School Files', () => filed.every((file) => existsSync(file)), { timeout: 30000 });
    assert.deepEqual(queuedPaths(box), files);
    assert.ok(files.every((file) => !existsSync(file)));
    assert.equal(await kelbo.driver.executeScript('return location.href'), 'kelbo://localhost/index.html');
  });

  it('files nothing of a cancelled drag when text is dropped later', async () => {
    const before = queuedPaths(box);
    const cancelled = [join(box.desktop, 'Grade 4 Science plan.docx'), join(box.desktop, 'Grade 4 Math drill.pdf')];
    for (const file of cancelled) writeFileSync(file, 'x');
    await takeDrags(kelbo.driver);
    await nextSource(cancelled);
    const [, entered] = await dragOnto(kelbo.driver, source, await windowCentre());
    assert.deepEqual(entered, { paths: cancelled });
    xdotool('key', 'Escape');
    await until_(kelbo.driver, 'kelbo://drag-leave');
    xdotool('mouseup', 1);

    // Text dropped into the search box.
    const search = await kelbo.driver.findElement(By.css('[data-testid="search-input"]'));
    const rect = await search.getRect();
    const window = geometry(windowId);
    const searchBox = { x: window.x + Math.floor(rect.x + rect.width / 2), y: window.y + Math.floor(rect.y + rect.height / 2) };
    const text = await dropOnto(kelbo.driver, () => nextSource(['--text', 'lesson plan']), searchBox);
    assert.deepEqual(text.dropped[1], { paths: [] });

    // A later drop of a file goes through the same queue: once it is filed, anything the text
    // drop had queued would have been filed before it.
    const later = join(box.desktop, 'Grade 3 Filipino sketch.pdf');
    writeFileSync(later, 'x');
    await dropOnto(kelbo.driver, () => nextSource([later]), await windowCentre());
    await waitFor(
      'the later file in School Files',
      () => existsSync(join(box.documents, 'School Files', 'Grade 3', 'Filipino', 'Grade 3 Filipino sketch.pdf')),
      { timeout: 30000 },
    );
    assert.deepEqual(queuedPaths(box).slice(before.length), [later]);
    for (const file of cancelled) assert.ok(existsSync(file), `${file} stays on the Desktop`);
  });
});
