// A soak run of the real window, not part of the suite: repeats what once preceded an abort in
// cairo (two native pickers, a template click, a resize to 880 px, every view, then idle) and
// checks after each round that the program still runs.
// usage: KELBO_PROGRAM=build/kelbo xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
//          node tests/e2e/soak/views.mjs [rounds]
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { invoke, kelboPids, logLines, sandbox, startWithBridge, visibleWindowId, waitFor } from '../support/kelbo.mjs';

const rounds = Number(process.argv[2] ?? 10);
const box = sandbox('soak');
for (let i = 0; i < 200; ++i) writeFileSync(join(box.documents, `Grade ${(i % 6) + 1} Math notes ${i}.txt`), `lesson ${i}`);
const kelbo = await startWithBridge(box);
const windowId = await waitFor('the window', () => visibleWindowId());
const skip = await kelbo.driver.wait(until.elementLocated(By.css('[data-testid="tour"] .tour-skip')), 15000);
await skip.click();
const [pid] = kelboPids(box);

function xdotool(...args) {
  return execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();
}

// Opens the native picker from the page and closes it with Escape once it is on screen.
async function pickAndCancel(options) {
  const answer = kelbo.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__KELBO_SHELL__.invoke('plugin:dialog|open', { options: arguments[0] }).then(done, (e) => done(String(e)));`,
    options,
  );
  const picker = await waitFor('the picker', () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', `^${options.title}$`).split('\n')[0];
    } catch {
      return false;
    }
  });
  xdotool('windowfocus', picker);
  xdotool('key', '--window', picker, 'Escape');
  return answer;
}

for (let round = 1; round <= rounds; ++round) {
  await pickAndCancel({ directory: false, multiple: false, title: 'Soak file picker' });
  await pickAndCancel({ directory: true, multiple: false, title: 'Soak folder picker' });
  await invoke(kelbo.driver, 'use_template', { id: 1 });
  xdotool('windowsize', windowId, 880, 760);
  // Clicked from the page: at 880 px some buttons are drawn without their labels.
  const views = await kelbo.driver.findElements(By.css('[data-testid^="nav-"]'));
  for (const view of views) {
    await kelbo.driver.executeScript('arguments[0].click()', view);
    await sleep(300);
  }
  await invoke(kelbo.driver, 'find', { query: 'math', filters: {} });
  xdotool('windowsize', windowId, 1180, 760);
  await sleep(5000);  // idle, as when the abort was seen
  const alive = kelboPids(box).includes(pid);
  console.log(`round ${round}: ${alive ? 'running' : 'ENDED'}`);
  if (!alive) {
    console.log(logLines(box).slice(-20).join('\n'));
    process.exit(1);
  }
}
await kelbo.stop();
