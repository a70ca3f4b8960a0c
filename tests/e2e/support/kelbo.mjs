// Starts the real program under WebKitWebDriver in test mode, each test in its own sandbox of
// temp folders (roots, data folder, XDG folders), and offers small helpers to look at it.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { Builder, By, until } from 'selenium-webdriver';

const here = dirname(fileURLToPath(import.meta.url));
export const repo = resolve(here, '../../..');
export const program = process.env.KELBO_PROGRAM ?? join(repo, 'build/kelbo');
export const buildDir = dirname(program);
export const artifacts = join(repo, 'tests/e2e/artifacts');

// Temp folders live under the build folder: a real file system, not tmpfs (the Trash needs one).
export function sandbox(name) {
  const base = join(buildDir, 'e2e-tmp');
  mkdirSync(base, { recursive: true });
  const root = mkdtempSync(join(base, `${name}-`));
  const box = {
    root,
    desktop: join(root, 'Desktop'),
    documents: join(root, 'Documents'),
    downloads: join(root, 'Downloads'),
    data: join(root, 'data'),
    xdg: join(root, 'xdg'),
  };
  for (const dir of [box.desktop, box.documents, box.downloads, box.xdg]) mkdirSync(dir, { recursive: true });
  box.env = {
    KELBO_ROOTS: `${box.desktop};${box.documents};${box.downloads}`,
    KELBO_DATA_DIR: box.data,
    KELBO_DEBUG_PORT: '9222',
    XDG_DATA_HOME: join(box.xdg, 'data'),
    XDG_CONFIG_HOME: join(box.xdg, 'config'),
    XDG_CACHE_HOME: join(box.xdg, 'cache'),
    XDG_STATE_HOME: join(box.xdg, 'state'),
    XDG_RUNTIME_DIR: join(box.xdg, 'runtime'),
  };
  mkdirSync(box.env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  box.logFile = join(box.env.XDG_STATE_HOME, 'com.quorvane.kelbo.test/logs/kelbo-test.log');
  return box;
}

// Makes the entries of `folder` impossible to remove or rename until the answered function is
// called: immutable for root (whom folder permissions do not stop), read-only for anyone else.
export function lockFolder(folder) {
  if (process.getuid() === 0) {
    execFileSync('chattr', ['+i', folder]);
    return () => execFileSync('chattr', ['-i', folder]);
  }
  chmodSync(folder, 0o555);
  return () => chmodSync(folder, 0o755);
}

// The environment that starts the program with its clock (and its page's) set to `moment`, a
// local time in UTC such as "2025-06-14 10:00:00", running on from there: Debian's libfaketime.
// Timers and time-outs keep the real monotonic clock.
export function pinnedClock(moment) {
  const library = readdirSync('/usr/lib')
    .map((dir) => join('/usr/lib', dir, 'faketime/libfaketime.so.1'))
    .find((file) => existsSync(file));
  if (!library) throw new Error('libfaketime is not installed (Debian package faketime)');
  return { LD_PRELOAD: library, FAKETIME: `@${moment}`, FAKETIME_DONT_FAKE_MONOTONIC: '1', TZ: 'UTC' };
}

export function logLines(box) {
  return existsSync(box.logFile) ? readFileSync(box.logFile, 'utf8').split('\n').filter(Boolean) : [];
}

// How long a test waits for a step of the program before it gives up: a safety net, never a
// measure. A test waits only until its condition holds, so this costs nothing when the machine is
// idle; on a busy one (a load of sixty and more, as CI machines have) a start, a page load or a
// search through the web view can take a minute and more.
export const patience = 240_000;

export async function waitFor(what, check, { timeout = patience, interval = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

async function freePort() {
  const { createServer } = await import('node:net');
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// Starts WebKitWebDriver with the sandbox's environment and opens a session, which starts the
// program (`binary`, the build's own unless given). Answers { driver, stop }.
export async function startKelbo(box, { args = [], env = {}, binary = program } = {}) {
  const port = await freePort();
  const service = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...box.env, ...env },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const url = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver', async () => (await fetch(`${url}/status`)).ok);
  const driver = await new Builder()
    .usingServer(url)
    .withCapabilities({
      browserName: 'kelbo',
      'webkitgtk:browserOptions': { binary, args },
    })
    .build();
  await driver.manage().setTimeouts({ script: patience, pageLoad: patience });
  const stop = async () => {
    try {
      await driver.quit();
    } catch {
      // the program may already be gone
    }
    service.kill();
  };
  return { driver, stop };
}

// Runs the bridge's invoke() in the page; answers {ok, value} or {ok: false, error, type}.
export async function invoke(driver, command, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__KELBO_SHELL__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error, type: typeof error }));`,
    command,
    args,
  );
}

// Process ids of the programs started for this sandbox (found by their data folder).
export function kelboPids(box) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8');
      const exe = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0];
      if (environ.includes(`KELBO_DATA_DIR=${box.data}\0`) && exe === program) pids.push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  return pids;
}

// Process ids of the children of `parent` whose command name (as /proc shows it, at most 15
// characters) is `name`.
export function childPids(parent, name) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parent && comm === name) pids.push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  return pids;
}

// The X11 ids of the visible windows titled "Kelbo" (the main window, and a box over it).
// With `pid`, only that process's windows: a window of a program an earlier test ended may linger
// on the X server for a moment.
export function visibleWindowIds(pid) {
  // --all: xdotool otherwise takes a window that matches either the name or the process.
  const owner = pid === undefined ? [] : ['--all', '--pid', String(pid)];
  try {
    const out = execFileSync('xdotool', ['search', '--onlyvisible', ...owner, '--name', '^Kelbo$'], { encoding: 'utf8' });
    return out.trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// The X11 id of the visible main window (of process `pid` if given), or null.
export function visibleWindowId(pid) {
  return visibleWindowIds(pid)[0] ?? null;
}

export function closeWindow(windowId) {
  execFileSync(join(buildDir, 'tests/x11_close'), [windowId]);
}

// The page as the web view draws it (the X root window shows no web content under Xvfb), once
// the last change has been painted. The web view may hold its animation frames back for a while
// (right after the start it sometimes does for seconds), so a short wait stands in for them.
// WebKit answers a screenshot only after the page's next paint, and a page painted without
// accelerated compositing paints only what changed: a page at rest (no caret blinking, nothing
// moving) would never answer. So the root's outline, drawn in no colour, flips until the picture
// is taken: each flip is a change to paint that leaves the picture as it was.
export async function pageScreenshot(driver, name) {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    let sent = false;
    const finish = () => { if (!sent) { sent = true; done(); } };
    requestAnimationFrame(() => requestAnimationFrame(finish));
    setTimeout(finish, 1000);`);
  await driver.executeScript(`
    const root = document.documentElement.style;
    window.__kelboPaintTicks = setInterval(() => { root.outline = root.outline ? '' : '1px solid transparent'; }, 50);`);
  try {
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, `${name}.png`), await driver.takeScreenshot(), 'base64');
  } finally {
    await driver.executeScript(`
      clearInterval(window.__kelboPaintTicks);
      document.documentElement.style.outline = '';`);
  }
}

export function screenshot(name) {
  mkdirSync(artifacts, { recursive: true });
  const file = join(artifacts, `${name}.png`);
  execFileSync('import', ['-window', 'root', file]);
  return file;
}

// The first start opens the walkthrough over the view: skips it and waits until it has gone.
export async function skipTour(driver) {
  const skip = await driver.wait(until.elementLocated(By.css('[data-testid="tour"] .tour-skip')), patience);
  await skip.click();
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid="tour"]'))).length === 0, patience);
}

// Waits until the start-up scan has ended with at least `files` files in the index.
export async function waitForStartupScan(driver, files) {
  await waitFor(
    'the start-up scan',
    async () => {
      const { value } = await invoke(driver, 'index_status');
      return value?.scanning === false && value.files >= files;
    },
    { interval: 250 },
  );
}

// Dismisses every toast, the one in front first: those behind it are out of reach until it goes.
export async function dismissToasts(driver) {
  await waitFor('no toast on screen', async () => {
    const front = await driver.findElements(By.css('.toast:not([inert]) [aria-label="Dismiss"]'));
    if (front.length === 0) return (await driver.findElements(By.css('[data-testid="toast"]'))).length === 0;
    // One that timed out meanwhile is gone already.
    await front[0].click().catch(() => {});
    return false;
  });
}

// startKelbo, then waits until the page's bridge is there.
export async function startWithBridge(box, options) {
  const kelbo = await startKelbo(box, options);
  await waitFor('the bridge', () => kelbo.driver.executeScript('return typeof window.__KELBO_SHELL__ === "object"'));
  return kelbo;
}

// The page's own command functions, which it offers in test mode under WebDriver: the page's
// method `method` of `api` called with `args`, answered as {ok, value} or {ok: false, error}.
export async function callPage(driver, method, ...args) {
  await waitFor("the page's command functions", () => driver.executeScript('return typeof window.__kelboPage === "object"'));
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__kelboPage.api[arguments[0]](...arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error }));`,
    method,
    args,
  );
}

// Listens to the events through the page's own listener; `heardEvents` answers what came since.
export async function listenInPage(driver, events) {
  await waitFor("the page's command functions", () => driver.executeScript('return typeof window.__kelboPage === "object"'));
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__heard = [];
     Promise.all(arguments[0].map((name) =>
       window.__kelboPage.listenEvent(name, (payload) => window.__heard.push([name, payload])))).then(() => done());`,
    events,
  );
}

export const heardEvents = (driver) => driver.executeScript('return window.__heard.splice(0)');
