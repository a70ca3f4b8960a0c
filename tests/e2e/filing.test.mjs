// A file handed to the running program with "Move to Kelbo" is filed into School Files by its
// name, the page tells so, and the Sorted folders view shows it in its folder; the toast of files
// handed over together takes them all back with its Undo. Files named relative to the folder a
// launch runs in (GNOME Files' script, a terminal) are filed from there, also names that begin
// with a dash, and one that is not there is reported, in the window as on the terminal.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import {
  kelboPids,
  logLines,
  patience,
  program,
  repo,
  sandbox,
  screenshot,
  skipTour,
  startWithBridge,
  waitFor,
} from './support/kelbo.mjs';

describe('Move to Kelbo', () => {
  const box = sandbox('filing');
  let kelbo;

  before(async () => {
    kelbo = await startWithBridge(box);
    await waitFor('the page', () => kelbo.driver.executeScript('return !!document.querySelector("[data-testid=sidebar]")'));
    await skipTour(kelbo.driver);
  });
  after(async () => {
    await kelbo?.stop();
    for (const pid of kelboPids(box)) process.kill(pid);
  });

  it('files a handed-over file by grade and subject and shows it in Sorted folders', async () => {
    const file = join(box.downloads, 'Grade 5 Math Quiz.docx');
    writeFileSync(file, 'x');
    const later = spawnSync(program, ['--move-to-kelbo', file], { env: { ...process.env, ...box.env }, timeout: patience });
    assert.equal(later.status, 0, String(later.stderr));

    const filed = join(box.documents, 'School Files', 'Grade 5', 'Math', 'Grade 5 Math Quiz.docx');
    await waitFor('the file in School Files', () => existsSync(filed));
    assert.ok(!existsSync(file));
    await waitFor('the filing log line', () =>
      logLines(box).some((line) => line.endsWith('Move to Kelbo: a Word file is in School Files > Grade 5 > Math')),
    );
    // The filing thread names the file only at debug level.
    const named = logLines(box).filter((line) => line.includes('[kelbo_lib::filing]') && line.includes('Math Quiz'));
    assert.ok(named.every((line) => line.includes('[debug]')), named.join('\n'));

    const toast = await waitFor('the filing toast', async () => {
      const texts = await kelbo.driver.executeScript(
        'return [...document.querySelectorAll("[data-testid=toast] .toast-text")].map((t) => t.textContent)',
      );
      return texts.find((text) => text.startsWith('Filed')) ?? false;
    });
    assert.equal(toast, 'Filed Grade 5 Math Quiz.docx in School Files > Grade 5 > Math.');

    await kelbo.driver.findElement(By.css('[data-testid="nav-folders"]')).click();
    const node = await waitFor('the folder in the list', async () => {
      const found = await kelbo.driver.findElements(By.css('[data-testid="sorted-folder"][data-folder="Grade 5/Math"]'));
      return found[0] ?? false;
    });
    // Named by what it shows, the count spoken out.
    assert.equal(await node.getAttribute('aria-label'), null);
    assert.equal(await kelbo.driver.executeScript('return arguments[0].textContent', node), 'Grade 5 > Math, 1 file');
    // Read from the page: WebDriver's text of an element is empty while it is not drawn.
    const total = await kelbo.driver.executeScript('return document.querySelector("[data-testid=sorted-total]")?.textContent');
    assert.equal(total, '1 file in 2 folders.');
    screenshot('filing-sorted-folders');
  });

  const toastTexts = () =>
    kelbo.driver.executeScript('return [...document.querySelectorAll("[data-testid=toast] .toast-text")].map((t) => t.textContent)');

  it("files what GNOME Files' script hands over by names relative to the folder it shows", async () => {
    const env = { ...process.env, ...box.env };
    execFileSync(join(repo, 'tools/install-desktop-entry'), [program], { env, stdio: 'ignore' });
    writeFileSync(join(box.downloads, 'Grade 6 Science Notes.docx'), 'x');
    const script = join(box.env.XDG_DATA_HOME, 'nautilus/scripts/Move to Kelbo');
    const later = spawnSync(script, ['Grade 6 Science Notes.docx'], { cwd: box.downloads, env, timeout: patience });
    assert.equal(later.status, 0, String(later.stderr));
    const filed = join(box.documents, 'School Files', 'Grade 6', 'Science', 'Grade 6 Science Notes.docx');
    await waitFor('the file in School Files', () => existsSync(filed));
  });

  it('files a relative path from the launch\'s folder and reports one that is not there', async () => {
    writeFileSync(join(box.desktop, 'Grade 4 Reading Log.docx'), 'x');
    const later = spawnSync(program, ['--move-to-kelbo', 'Grade 4 Reading Log.docx', 'missing.pdf'], {
      cwd: box.desktop,
      env: { ...process.env, ...box.env },
      timeout: patience,
      encoding: 'utf8',
    });
    assert.equal(later.status, 0, later.stderr);
    // Told at once on the terminal; the launch still hands both over, and ends.
    const missing = `There is no file at ${join(box.desktop, 'missing.pdf')}. Check its name, then try again.`;
    assert.ok(later.stderr.split('\n').includes(missing), later.stderr);
    assert.ok(!later.stderr.includes('Grade 4'), later.stderr);

    const filed = join(box.documents, 'School Files', 'Grade 4', 'English', 'Grade 4 Reading Log.docx');
    await waitFor('the file in School Files', () => existsSync(filed));
    // The running Kelbo says what it could not file as the terminal said it; with no notification
    // service here, in a toast.
    const toast = await waitFor('the filing toast', async () => (await toastTexts()).find((text) => text.startsWith('Saved 1 of 2')) ?? false);
    assert.equal(toast, `Saved 1 of 2 files. missing.pdf: ${missing}`);
  });

  // After --move-to-kelbo every argument is a file name, also one that begins with "-"; a "--"
  // right after the flag only ends the options.
  it('files names that begin with a dash and says which name no file', async () => {
    const names = ['-Grade 3 Math Quiz.docx', '-Grade 3 Science Quiz.docx'];
    for (const name of names) writeFileSync(join(box.desktop, name), 'x');
    const launch = (args) => spawnSync(program, ['--move-to-kelbo', ...args], {
      cwd: box.desktop, env: { ...process.env, ...box.env }, timeout: patience, encoding: 'utf8' });
    // One after the other, so that the later test's toast of two files is the only one.
    for (const [args, subject] of [[[names[0]], 'Math'], [['--', names[1]], 'Science']]) {
      const later = launch(args);
      assert.equal(later.status, 0, later.stderr);
      assert.equal(later.stderr, '', args.join(' '));
      const name = args.at(-1);
      await waitFor(`${name} in School Files`, () => existsSync(join(box.documents, 'School Files', 'Grade 3', subject, name)));
    }

    const later = launch(['-x.docx']);
    const missing = `There is no file at ${join(box.desktop, '-x.docx')}. Check its name, then try again.`;
    assert.ok(later.stderr.split('\n').includes(missing), later.stderr);
    const toast = await waitFor('the filing toast', async () =>
      (await toastTexts()).find((text) => text.startsWith('Kelbo could not file -x.docx')) ?? false);
    assert.equal(toast, `Kelbo could not file -x.docx. ${missing}`);
  });

  it("puts files handed over together back with the filing toast's Undo", async () => {
    const { driver } = kelbo;
    const files = ['Grade 6 Science Quiz.docx', 'Grade 6 English Quiz.docx'].map((name) => join(box.downloads, name));
    for (const file of files) writeFileSync(file, 'x');
    const later = spawnSync(program, ['--move-to-kelbo', ...files], { env: { ...process.env, ...box.env }, timeout: patience });
    assert.equal(later.status, 0, String(later.stderr));
    await waitFor('the files in School Files', () => files.every((file) => !existsSync(file)));
    const undoOfToast = By.xpath('//*[@data-testid="toast"][contains(., "Filed 2 files")]//*[@data-testid="toast-undo"]');
    const undo = await waitFor('the filing toast with Undo', async () => (await driver.findElements(undoOfToast))[0] ?? false);
    await undo.click();
    await waitFor('the files back in Downloads', () => files.every((file) => existsSync(file)));
    await waitFor(
      'the toast that says so',
      () =>
        driver.executeScript(
          'return [...document.querySelectorAll("[data-testid=toast]")].some((t) => t.textContent.includes("Everything is back where it was."))',
        ),
    );
  });
});

// A first launch hands GTK only its options: a file name after --move-to-kelbo that reads like a
// GTK option ("--display=...") is filed, and the window system is not asked for that display.
describe('Move to Kelbo as the first launch', () => {
  const box = sandbox('filing-first');
  let child;
  after(async () => {
    child?.kill();
    for (const pid of kelboPids(box)) process.kill(pid);
  });

  it('files a name that reads like a GTK option', async () => {
    const name = '--display=Grade 2 Math Quiz.docx';
    writeFileSync(join(box.desktop, name), 'x');
    child = spawn(program, ['--move-to-kelbo', name], { cwd: box.desktop, env: { ...process.env, ...box.env }, stdio: 'ignore' });
    let ended = null;
    child.on('exit', (code) => (ended = code));
    const filed = join(box.documents, 'School Files', 'Grade 2', 'Math', name);
    await waitFor('the file in School Files, or Kelbo to end', () => ended !== null || existsSync(filed));
    assert.equal(ended, null, 'Kelbo ended');
  });
});
