// The real program in its window: the embedded page, its typeface and policy, and closing.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { closeWindow, kelboPids, logLines, sandbox, screenshot, startKelbo, visibleWindowId, waitFor } from './support/kelbo.mjs';

describe('main window', () => {
  const box = sandbox('window');
  let kelbo;

  before(async () => {
    kelbo = await startKelbo(box);
  });
  after(async () => kelbo?.stop());

  it('renders the embedded page in the typeface', async () => {
    const { driver } = kelbo;
    await waitFor('the page root', () => driver.executeScript('return document.querySelector("#root > *") !== null'));
    assert.equal(await driver.executeScript('return location.href'), 'kelbo://localhost/index.html');
    const family = await driver.executeScript('return getComputedStyle(document.body).fontFamily');
    assert.match(family, /^"?Atkinson Hyperlegible Next"?/);
    const loaded = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      document.fonts.ready.then(() => done([...document.fonts]
        .filter((f) => f.family.replace(/"/g, '') === 'Atkinson Hyperlegible Next' && f.status === 'loaded')
        .map((f) => f.weight)));`);
    assert.ok(loaded.length > 0, 'an embedded font face is loaded');
    await waitFor('the window on screen', () => visibleWindowId());
    screenshot('window-placeholder');
  });

  it('refuses an inline script under its content security policy', async () => {
    const { driver } = kelbo;
    const ran = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__inlineRan = false;
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.head.appendChild(script);
      setTimeout(() => done(window.__inlineRan), 200);`);
    assert.equal(ran, false);
  });

  it('stays on the embedded page when asked to go elsewhere', async () => {
    const { driver } = kelbo;
    // A page of our own on this machine, which notes every request that reaches it.
    const hits = [];
    const server = createServer((request, response) => {
      hits.push(request.url);
      response.end('<title>elsewhere</title>');
    });
    await new Promise((listening) => server.listen(0, '127.0.0.1', listening));
    try {
      const away = `http://127.0.0.1:${server.address().port}/away`;
      await driver.executeScript('location.href = arguments[0]', away);
      await waitFor('the refusal', () => logLines(box).some((l) => l.endsWith(`navigation refused: ${away}`)));
      assert.equal(await driver.executeScript('return location.origin'), 'kelbo://localhost');
      assert.deepEqual(hits, []);
    } finally {
      server.close();
    }
  });

  it('hides on a close request and keeps running', async () => {
    const { driver } = kelbo;
    const windowId = await waitFor('the window on screen', () => visibleWindowId());
    const [pid] = kelboPids(box);
    assert.ok(pid, 'the program runs');
    closeWindow(windowId);
    await waitFor('the window to hide', () => visibleWindowId() === null);
    assert.deepEqual(kelboPids(box), [pid]);
    assert.equal(await driver.executeScript('return 1 + 1'), 2);
  });
});
