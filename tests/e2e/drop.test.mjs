// Drags onto the real window with a real drag source (xdotool under Xvfb): a drop of files files
// exactly the files of that drop, in its order, and the page stays where it is; a drag that was
// cancelled leaves nothing behind for a later drop. The drag events hold to the shapes the page
// reads (ui/src/frame/replyShapes.ts).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { By } from 'selenium-webdriver';
import { cancelledDrag, dragSources, dropOnto, geometry, listenToDrags, takeDrags, windowCentre } from './support/drags.mjs';
import { logLines, sandbox, skipTour, startWithBridge, visibleWindowId, waitFor } from './support/kelbo.mjs';
import { shapeChecker } from './support/shapes.mjs';

function queuedPaths(box) {
  return logLines(box)
    .filter((line) => line.includes('drop: queued '))
    .map((line) => line.slice(line.indexOf('drop: queued ') + 'drop: queued '.length));
}

describe('dragging onto the window', () => {
  const box = sandbox('drop');
  let kelbo;
  let windowId;
  let sources;

  before(async () => {
    kelbo = await startWithBridge(box);
    windowId = await waitFor('the window on screen', () => visibleWindowId());
    sources = dragSources(windowId);
    await skipTour(kelbo.driver);
    await listenToDrags(kelbo.driver);
  });
  after(async () => {
    sources?.stop();
    await kelbo?.stop();
  });

  it('files the files of a drop, odd names too, and leaves a web link alone', async () => {
    const files = [join(box.desktop, 'Grade 5 Math quiz.pdf'), join(box.desktop, 'Grade 6 English 100% #2 – café.docx')];
    for (const file of files) writeFileSync(file, 'x');
    // As a file manager and a browser offer them: percent-encoded file URIs, and a web address.
    const uris = [...files.map((file) => pathToFileURL(file).href), 'https://example.org/Grade%205%20Math.pdf'];
    assert.match(uris[1], /%20100%25%20%232%20%E2%80%93%20caf%C3%A9\.docx$/);
    const { entered, dropped, drags } = await dropOnto(kelbo.driver, () => sources.next(['--uris', ...uris]), windowCentre(windowId));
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
    await waitFor('both files in School Files', () => filed.every((file) => existsSync(file)));
    assert.deepEqual(queuedPaths(box), files);
    assert.ok(files.every((file) => !existsSync(file)));
    assert.equal(await kelbo.driver.executeScript('return location.href'), 'kelbo://localhost/index.html');
  });

  it('files nothing of a cancelled drag when text is dropped later', async () => {
    const before = queuedPaths(box);
    const cancelled = [join(box.desktop, 'Grade 4 Science plan.docx'), join(box.desktop, 'Grade 4 Math drill.pdf')];
    for (const file of cancelled) writeFileSync(file, 'x');
    await takeDrags(kelbo.driver);
    const entered = await cancelledDrag(kelbo.driver, await sources.next(cancelled), windowCentre(windowId));
    assert.deepEqual(entered, { paths: cancelled });

    // Text dropped into the search box.
    const search = await kelbo.driver.findElement(By.css('[data-testid="search-input"]'));
    const rect = await search.getRect();
    const window = geometry(windowId);
    const searchBox = { x: window.x + Math.floor(rect.x + rect.width / 2), y: window.y + Math.floor(rect.y + rect.height / 2) };
    const text = await dropOnto(kelbo.driver, () => sources.next(['--text', 'lesson plan']), searchBox);
    assert.deepEqual(text.dropped[1], { paths: [] });

    // A later drop of a file goes through the same queue: once it is filed, anything the text
    // drop had queued would have been filed before it.
    const later = join(box.desktop, 'Grade 3 Filipino sketch.pdf');
    writeFileSync(later, 'x');
    await dropOnto(kelbo.driver, () => sources.next([later]), windowCentre(windowId));
    await waitFor(
      'the later file in School Files',
      () => existsSync(join(box.documents, 'School Files', 'Grade 3', 'Filipino', 'Grade 3 Filipino sketch.pdf')),
    );
    assert.deepEqual(queuedPaths(box).slice(before.length), [later]);
    for (const file of cancelled) assert.ok(existsSync(file), `${file} stays on the Desktop`);
  });
});
