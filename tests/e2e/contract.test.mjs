// Every method of the page's command layer whose reply holds records, called through the page's
// own functions in the real program (the hook the page offers in test mode under WebDriver), and
// every reply held to the shapes the page reads (ui/src/frame/replyShapes.ts, checked against the
// page's types). Every event of the back end's contract (ui/src/frame/command-contract.json) is
// heard through the page's own listener from the start on, and each payload is held to the
// contract and to the page's shape; the page's own view follows the disk on "kelbo://changed".
// The program starts on a damaged database, so it reports a rebuild; a move of a file that is
// gone, a Trash that cannot be made, an undo of a file removed since and an old download fill in
// the item failures and the suggestions. At the end every place a shape declares, and every event,
// must have been seen with content: a field that was always empty or null was never checked.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { docxWith } from './support/documents.mjs';
import { By, until } from 'selenium-webdriver';
import { cancelledDrag, dragSources, dropOnto, listenToDrags, windowCentre } from './support/drags.mjs';
import {
  buildDir,
  callPage,
  heardEvents,
  listenInPage,
  patience,
  sandbox,
  skipTour,
  startWithBridge,
  visibleWindowId,
  waitFor,
} from './support/kelbo.mjs';
import { shapeChecker } from './support/shapes.mjs';
import { makeCertificates, startServer } from './support/updates.mjs';

const day = 86_400;

describe("the page's commands in the real program", () => {
  const box = sandbox('contract');
  // A test build of the program: the same library, with the update address from the environment.
  const build = JSON.parse(readFileSync(join(buildDir, 'tests/test-builds.json'), 'utf8')).current;
  const write = (path, text) => {
    mkdirSync(join(path, '..'), { recursive: true });
    writeFileSync(path, text);
    return path;
  };
  let kelbo;
  let server;
  let checker;
  const called = new Set();
  // Every event the page's listeners heard, in order.
  const heard = [];
  // Waits until the page has heard each of `names` since `mark` (an index into `heard`).
  const hearing = (names, mark) =>
    waitFor(`the page to hear ${names.join(', ')}`, async () => {
      heard.push(...(await heardEvents(kelbo.driver)));
      return names.every((name) => heard.slice(mark).some(([event]) => event === name));
    });

  // Calls the page's method and holds its reply to the page's shape for it, or to `plain` (a
  // check of a reply that holds no record: a path, a list of paths, null).
  async function call(method, args, plain) {
    // The page's own Find view searches again when the files change, and a newer search takes the
    // place of an older one, which answers "superseded": such a call is made again.
    const answer = await waitFor(`${method} answered`, async () => {
      const made = await callPage(kelbo.driver, method, ...args);
      return made.error?.code === 'superseded' ? false : made;
    });
    assert.equal(answer.ok, true, `${method}: ${JSON.stringify(answer)}`);
    called.add(method);
    if (!checker.reply(method, answer.value)) plain(answer.value);
    return answer.value;
  }
  const isNull = (value) => assert.equal(value, null);
  const isText = (value) => assert.equal(typeof value, 'string');

  before(async () => {
    checker = await shapeChecker();
    // Not a database: the start rebuilds it and says so in the app info.
    write(join(box.data, 'kelbo.sqlite'), 'x'.repeat(4096));
    const config = box.env.XDG_CONFIG_HOME;
    write(join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${box.downloads}"\nXDG_DESKTOP_DIR="${box.desktop}"\n`);
    write(join(config, 'google-chrome/Default/Preferences'), JSON.stringify({ download: { default_directory: box.downloads } }));

    const update = join(box.root, 'update');
    mkdirSync(update);
    makeCertificates(update);
    server = await startServer(update, update);
    server.manifest = JSON.stringify({ version: '9.0.0', notes: 'Faster search', url: `${server.origin}/none.deb`, signature: 'x' });

    kelbo = await startWithBridge(box, {
      binary: build.program,
      env: {
        KELBO_UPDATE_VERIFY: '1',
        KELBO_TEST_UPDATE_ENDPOINT: `${server.origin}/latest.json`,
        KELBO_TEST_UPDATE_CA: join(update, 'ca.pem'),
        // A build asks for updates only with an address and a key; a check reads no signature.
        KELBO_TEST_UPDATE_PUBKEY: 'a key that only a download would read',
      },
    });
    await listenInPage(kelbo.driver, checker.events);
  });
  after(async () => {
    await kelbo?.stop();
    await server?.close();
  });

  it('reads the start, the settings, the browsers and the update', async () => {
    const info = await call('appInfo', []);
    assert.deepEqual(info.rebuilt, { kept: false });
    const rules = await call('defaultSubjectRules', []);
    assert.ok(rules.length > 0);
    const year = { name: 'School year', start: '2026-06-08', end: '2027-03-31' };
    const saved = await call('setSettings', [
      { ...info.settings, schoolYear: year, quarters: [{ name: 'Quarter 1', start: year.start, end: '2026-08-14' }], subjectRules: rules },
    ]);
    assert.deepEqual(saved.schoolYear, year);
    assert.deepEqual(await call('getSettings', []), saved);
    const lessons = join(box.root, 'Lessons');
    mkdirSync(lessons);
    assert.equal((await call('addFolder', [lessons])).extraFolders.length, 1);
    assert.equal((await call('removeFolder', [lessons])).extraFolders.length, 0);
    assert.ok((await call('browserCheck', [])).length > 0);
    // A test run never installs, so nothing keeps this computer from it.
    assert.deepEqual(await call('checkUpdate', []), { version: '9.0.0', notes: 'Faster search', cannotInstall: null });
  });

  it('finds, pins and previews', async () => {
    const trip = write(join(box.downloads, 'Field trip.txt'), 'Bring water and a hat.');
    execFileSync('setfattr', ['-n', 'user.xdg.origin.url', '-v', 'https://mail.google.com/mail/u/0/', trip]);
    const lesson = write(join(box.documents, 'Fractions', 'Fractions lesson.txt'), 'One half plus one quarter.');
    await waitFor('both files in the index', async () => {
      const { value } = await callPage(kelbo.driver, 'find', 'fractions', { kinds: [], sources: [] });
      return value?.groups.length === 1 && (await callPage(kelbo.driver, 'find', '', { kinds: [], sources: [] })).value.recent.length > 0;
    });
    await call('setPinned', [lesson, true], isNull);
    const home = await call('find', ['', { kinds: [], sources: [] }]);
    assert.deepEqual(home.pinned.map((hit) => hit.path), [lesson]);
    assert.deepEqual(home.recent.map((hit) => hit.path), [trip]);
    const found = await call('find', ['fractions', { kinds: [], sources: [] }]);
    assert.equal(found.groups[0].latest.path, lesson);
    const shown = await call('preview', [lesson]);
    assert.equal(shown.text, 'One half plus one quarter.');
  });

  it('reports, organises and lists School Files', async () => {
    write(join(box.desktop, 'Math quiz.txt'), 'Fractions: one half plus one quarter.');
    write(join(box.desktop, 'Math quiz (1).txt'), 'Fractions: one half plus one quarter.');
    write(join(box.desktop, 'Class list.txt'), 'Grade 5 Rizal');
    write(join(box.documents, 'Old', 'Class list.txt'), 'Grade 4 Mabini');
    write(join(box.desktop, 'Science notes.txt'), 'Plants take in carbon dioxide.');
    const old = write(join(box.downloads, 'SF 10 form.txt'), 'Learner progress');
    const longAgo = Date.now() / 1000 - 90 * day;
    utimesSync(old, longAgo, longAgo);
    await waitFor('the loose files in the report', async () => {
      const { value } = await callPage(kelbo.driver, 'cleanup');
      return value?.duplicates.length === 1 && value.sameName.length === 1 && value.oldDownloads.length === 1;
    });
    const report = await call('cleanup', []);
    assert.deepEqual(report.oldDownloads.map((s) => s.file.path), [old]);
    const plan = await call('organizePlan', []);
    const science = plan.moves.find((move) => move.name === 'Science notes.txt');
    const run = await call('organizeRun', [[science.path]]);
    assert.equal(run.moved, 1);
    const tree = await call('sortedTree', []);
    assert.ok(tree.files.some((file) => file.name === 'Science notes.txt'));
  });

  it('moves, renames, recycles and undoes, and names what failed', async () => {
    const slip = write(join(box.documents, 'Moves', 'Permission slip.txt'), 'Sign and return by Friday.');
    const plans = [4, 5].map((grade) => write(join(box.documents, 'Moves', `Grade ${grade} plan.txt`), `Grade ${grade}`));
    assert.ok((await call('destinations', [])).length > 0);
    const folder = await call('createFolder', [box.documents, 'Contract'], isText);
    const { moved } = await call('moveFiles', [[slip], folder]);
    const gone = join(box.documents, 'Moves', 'Gone.txt');
    const each = await call('moveEach', [[...plans, gone].map((path) => ({ path, destination: folder }))]);
    assert.equal(each.moved.length, 2);
    assert.deepEqual(each.failed.map((failure) => failure.name), ['Gone.txt']);
    const renamed = await call('renameFile', [moved[0], 'Field trip slip'], isText);

    // A Trash that cannot be made (a file stands where its folder belongs), and a file outside
    // the folders Kelbo looks in, which is refused before it is journalled.
    const trash = write(join(box.env.XDG_DATA_HOME, 'Trash'), 'not a folder');
    const outside = write(join(box.root, 'Outside.txt'), 'not in a looked-in folder');
    const refused = await call('recycleFiles', [[renamed, outside]]);
    rmSync(trash);
    assert.deepEqual(refused.entries.map((op) => op.status), ['failed']);
    assert.deepEqual(refused.failed.map((failure) => failure.name), ['Outside.txt']);
    const { entries: recycled } = await call('recycleFiles', [[renamed]]);
    assert.deepEqual(recycled.map((op) => op.status), ['done']);
    const activity = await call('activity', []);
    assert.ok(activity.some((op) => op.id === recycled[0].id));
    await call('undo', [recycled[0].id], isNull);

    // One of the batch's files is removed meanwhile: the undo names it.
    rmSync(each.moved[1]);
    const undone = await call('undoBatch', [each.batch]);
    assert.equal(undone.undone, 1);
    assert.equal(undone.failed.length, 1);
  });

  it('keeps the to-do list', async () => {
    const attachment = write(join(box.documents, 'Tasks', 'Report card notes.txt'), 'Grades due Friday');
    const task = await call('addTask', ['Send the report cards', null]);
    await call('updateTask', [task.id, 'Send the report cards home', '2026-06-01', 'week']);
    const attached = await call('attachFile', [task.id, attachment]);
    assert.equal(attached.files.length, 1);
    const detached = await call('detachFile', [task.id, attached.files[0].path]);
    assert.equal(detached.files.length, 0);
    await call('attachFile', [task.id, attachment]);
    const done = await call('completeTask', [task.id]);
    assert.notEqual(done.next, null, 'a weekly task comes again');
    await call('reopenTask', [task.id], isNull);
    await call('deleteTask', [task.id], isNull);
    await call('restoreTask', [task.id], isNull);
    const tasks = await call('tasks', []);
    assert.ok(tasks.some((t) => t.id === task.id));
  });

  it('keeps the template shelf', async () => {
    const master = write(join(box.documents, 'Masters', 'Report card.docx'), docxWith('Name', 'Grade'));
    const template = await call('addTemplate', [master]);
    await call('templates', []);
    await call('useTemplate', [template.id]);
    await call('removeTemplate', [template.id], isNull);
  });

  it('tells the page what Move to Kelbo filed and what it left', async () => {
    const mark = heard.length;
    const quiz = write(join(box.downloads, 'Grade 5 Math Quiz.docx'), 'x');
    const folder = join(box.downloads, 'Lessons');
    mkdirSync(folder);
    const later = spawnSync(build.program, ['--move-to-kelbo', quiz, folder], { env: { ...process.env, ...box.env }, timeout: patience });
    assert.equal(later.status, 0, String(later.stderr));
    await hearing(['kelbo://sorted', 'kelbo://filing-notice'], mark);
  });

  it('shows a file made while Find shows results, told by the back end that the files changed', async () => {
    const { driver } = kelbo;
    const nothing = { kinds: [], sources: [] };
    const hedgehogs = (value) => value?.groups.map((group) => group.latest.path) ?? [];
    const first = write(join(box.documents, 'Nature', 'Hedgehog facts.txt'), 'Hedgehogs sleep through the winter.');
    await waitFor('the first file in the index', async () => hedgehogs((await callPage(driver, 'find', 'hedgehog', nothing)).value).length === 1);
    await skipTour(driver);
    const rows = () =>
      driver.executeScript('return [...document.querySelectorAll("[data-testid=results] [data-testid=file-row]")].map((r) => r.dataset.path)');
    const search = await driver.wait(until.elementLocated(By.css('[data-testid="search-input"]')), patience);
    await search.clear();
    await search.sendKeys('hedgehog');
    await driver.wait(async () => JSON.stringify(await rows()) === JSON.stringify([first]), patience, 'the first file shown');

    // Nothing is typed now: only the back end's event makes the view search again.
    const second = write(join(box.documents, 'Nature', 'Hedgehog homes.txt'), 'A hedgehog house under the hedge.');
    await driver.wait(async () => (await rows()).includes(second), patience, 'the new file shown without a new search');
  });

  it('tells the page of files dragged over the window, dropped, and of a drag that left', async () => {
    const mark = heard.length;
    const windowId = await waitFor('the window on screen', () => visibleWindowId());
    const sources = dragSources(windowId);
    try {
      await listenToDrags(kelbo.driver);
      const plan = write(join(box.desktop, 'Grade 4 Science plan.docx'), 'x');
      await cancelledDrag(kelbo.driver, await sources.next([plan]), windowCentre(windowId));
      await dropOnto(kelbo.driver, () => sources.next([plan]), windowCentre(windowId));
    } finally {
      sources.stop();
    }
    await hearing(['kelbo://drag-enter', 'kelbo://drag-over', 'kelbo://drag-leave', 'kelbo://drag-drop'], mark);
  });

  it('called every method whose reply holds records and saw every record and event with content', async () => {
    heard.push(...(await heardEvents(kelbo.driver)));
    for (const [event, payload] of heard) checker.event(event, payload);
    const methods = Object.keys(checker.shapes.replyShapes);
    assert.deepEqual(methods.filter((method) => !called.has(method)), []);
    assert.deepEqual(checker.unseen(methods, checker.events), []);
  });
});
