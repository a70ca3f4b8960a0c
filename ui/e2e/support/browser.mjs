// The built page (ui/dist) in Debian's Chromium, driven by playwright-core. The page is served
// on 127.0.0.1 and a scripted `window.__kelboMock` is installed before the bundle runs, so the
// page answers every command and event from the test.
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const dist = resolve(here, '../../dist');
export const artifacts = resolve(here, '../../test-results');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

async function serveDist() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error('ui/dist is missing: build the page first');
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    let file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist) || !existsSync(file)) file = join(dist, 'index.html');
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

async function launch() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// How long a step of a test may take before it gives up.
export const patience = 120_000;

// A Wednesday noon: a page whose clock is pinned to it says "Today" and "Yesterday" of the same
// days at any hour of a run.
export const pinnedClock = new Date(2026, 9, 14, 12, 0, 0);

// Opens the page with a mock built by `mockSource`, a function's source text run in the page
// before the bundle: it receives nothing and must set window.__kelboMock. With `clock` (a Date)
// the page's clock stands still at that time, for views that speak of today.
async function openPage(browser, url, { mockSource, clock, width = 1180, height = 760 } = {}) {
  const page = await browser.newPage({ viewport: { width, height } });
  // Every wait ends as soon as what it waits for holds; the limit is a safety net that a busy
  // machine (a load of sixty and more) does not reach.
  page.setDefaultTimeout(patience);
  if (clock) await page.clock.setFixedTime(clock);
  const messages = [];
  page.on('console', (message) => messages.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => messages.push(`pageerror: ${error.message}`));
  if (mockSource) await page.addInitScript(`(${mockSource})()`);
  await page.goto(url);
  return { page, messages };
}

/**
 * Serves ui/dist and starts Chromium before the first test of the calling file, and stops both
 * after its last. Answers `openPage(options)`: a fresh page in that browser (options as above).
 */
export function useBrowser() {
  let server;
  let browser;
  before(async () => {
    server = await serveDist();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });
  return (options) => openPage(browser, server.url, options);
}

/** The page's uncaught errors among the messages `openPage` collected. */
export const pageErrors = (messages) => messages.filter((m) => m.startsWith('pageerror'));

export async function screenshot(page, name) {
  mkdirSync(artifacts, { recursive: true });
  const file = join(artifacts, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}
