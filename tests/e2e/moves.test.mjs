// File changes through the real program: a new folder, a move of two files, a rename and the
// offered move targets, each in the journal; the rename and the move undone from the activity
// list; then a move cut short by an exit is settled at the next start. A trip to the Trash from
// Find's action bar that leaves files behind names each in its toast and in Activity with the
// cause a move of the same files gives.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { loopDrive } from './support/drives.mjs';
import {
  callPage,
  invoke,
  lockFolder,
  logLines,
  pageScreenshot,
  patience,
  sandbox,
  skipTour,
  startWithBridge,
  waitFor,
  waitForStartupScan,
} from './support/kelbo.mjs';

function sql(box, statement) {
  return execFileSync('sqlite3', ['-separator', '|', join(box.data, 'kelbo.sqlite'), statement], { encoding: 'utf8' }).trim();
}

async function call(kelbo, command, args) {
  const answer = await invoke(kelbo.driver, command, args);
  assert.ok(answer.ok, `${command}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

describe('file changes', () => {
  const box = sandbox('moves');
  let kelbo;
  after(async () => kelbo?.stop());

  it('makes a folder, moves two files into it and renames one, all journalled, and undoes them', async () => {
    writeFileSync(join(box.downloads, 'Quiz 1.docx'), 'quiz');
    writeFileSync(join(box.downloads, 'Quiz 1 answers.pdf'), 'answers');
    kelbo = await startWithBridge(box);

    const unit = await call(kelbo, 'create_folder', { parent: box.documents, name: 'Unit 1' });
    assert.equal(unit, join(box.documents, 'Unit 1'));
    const { moved } = await call(kelbo, 'move_files', {
      paths: [join(box.downloads, 'Quiz 1.docx'), join(box.downloads, 'Quiz 1 answers.pdf')],
      destination: unit,
    });
    assert.deepEqual(moved, [join(unit, 'Quiz 1.docx'), join(unit, 'Quiz 1 answers.pdf')]);
    assert.ok(!existsSync(join(box.downloads, 'Quiz 1.docx')));
    const renamed = await call(kelbo, 'rename_file', { path: moved[0], newStem: 'Fractions quiz', pickFree: false });
    assert.equal(renamed, join(unit, 'Fractions quiz.docx'));
    assert.ok(existsSync(renamed));

    const refused = await invoke(kelbo.driver, 'rename_file', { path: renamed, newStem: 'Quiz: 1', pickFree: false });
    assert.deepEqual(refused.error, {
      code: 'invalidName',
      message: 'Names cannot contain :. Try a space or a hyphen instead.',
    });

    const destinations = await call(kelbo, 'list_destinations', {});
    assert.deepEqual(destinations[0], { path: unit, label: 'Documents > Unit 1', recent: true });
    assert.deepEqual(destinations[1], { path: join(box.documents, 'School Files'), label: 'School Files', recent: false });

    const journal = sql(box, 'SELECT kind, status, batch IS NOT NULL FROM ops ORDER BY id').split('\n');
    assert.deepEqual(journal, ['newFolder|done|0', 'move|done|1', 'move|done|1', 'rename|done|0']);

    const activity = await call(kelbo, 'list_activity', {});
    assert.deepEqual(
      activity.map((op) => `${op.kind}|${op.status}`),
      ['rename|done', 'move|done', 'move|done', 'newFolder|done'],
    );
    // WebDriver hands objects back without their key order, so only the members are compared here.
    assert.deepEqual(Object.keys(activity[0]).sort(), [
      'automatic', 'batch', 'createdAt', 'dst', 'id', 'kind', 'message', 'src', 'stampLost', 'status', 'waitingFor',
    ]);
    assert.equal(await call(kelbo, 'undo', { id: activity[0].id }), null);
    assert.ok(existsSync(moved[0]) && !existsSync(renamed));
    assert.deepEqual(await call(kelbo, 'undo_batch', { batch: activity[1].batch }), { undone: 2, failed: [] });
    assert.ok(existsSync(join(box.downloads, 'Quiz 1.docx')));
    assert.ok(existsSync(join(box.downloads, 'Quiz 1 answers.pdf')));
    const undone = await call(kelbo, 'list_activity', {});
    assert.deepEqual(
      undone.map((op) => op.status),
      ['undone', 'undone', 'undone', 'done'],
    );
    await kelbo.stop();
    kelbo = undefined;
  });

  it('settles at the next start a move that an exit cut short', async () => {
    await kelbo?.stop(); // still running when the first test failed halfway
    // A sandbox of its own: a first start makes the database, then the journal is left as an exit
    // in the middle of a move leaves it.
    const cut = sandbox('moves-cut-short');
    kelbo = await startWithBridge(cut);
    await kelbo.stop();
    // The file had reached its target when the program ended; a partial copy lies beside it.
    const unit = join(cut.documents, 'Unit 1');
    mkdirSync(unit);
    const target = join(unit, 'Seating plan.xlsx');
    writeFileSync(target, 'seats');
    writeFileSync(join(unit, '.kelbo-partial-Seating plan.xlsx'), 'se');
    sql(
      cut,
      `INSERT INTO ops(kind, src, dst, status, automatic, created_at) VALUES('move', '${join(cut.desktop, 'Seating plan.xlsx')}', '${target}', 'pending', 0, 1)`,
    );
    kelbo = await startWithBridge(cut);
    const lines = logLines(cut);
    assert.ok(lines.some((l) => l.endsWith('[kelbo_lib::ops] start: removed a copy Kelbo was closed in the middle of')));
    assert.ok(lines.some((l) => l.endsWith('[kelbo_lib::ops] start: settled 1 changes Kelbo was closed in the middle of')));
    assert.ok(!existsSync(join(unit, '.kelbo-partial-Seating plan.xlsx')));
    assert.equal(sql(cut, "SELECT status FROM ops WHERE dst LIKE '%Seating plan.xlsx'"), 'done');
  });

  // A laptop that lost power in the middle of a move onto a stick starts again with the stick out.
  it('leaves a move cut short on a stick that is out waiting in Activity, and settles it once the stick is in', async (t) => {
    await kelbo?.stop();
    kelbo = undefined;
    if (process.getuid() !== 0) return t.skip('a drive of its own needs root');
    const cut = sandbox('moves-stick-out');
    const stick = loopDrive(cut.root);
    t.after(() => stick.remove());
    stick.plugIn(join(cut.documents, 'Stick'));
    const lessons = realpathSync(join(cut.documents, 'Stick'));
    kelbo = await startWithBridge(cut);
    await kelbo.stop();
    kelbo = undefined;
    // The file had reached the stick when the power went; the journal did not hear of it.
    const target = join(lessons, 'Seating plan.xlsx');
    writeFileSync(target, 'seats');
    sql(
      cut,
      `INSERT INTO ops(kind, src, dst, status, automatic, created_at, drives) VALUES('move', '${join(cut.desktop, 'Seating plan.xlsx')}', '${target}', 'pending', 0, strftime('%s', 'now'), json_array('/', '${lessons}'))`,
    );
    stick.takeOut();

    kelbo = await startWithBridge(cut);
    const { driver } = kelbo;
    await skipTour(driver);
    await driver.findElement(By.css('[data-testid="nav-activity"]')).click();
    const rowText = async () => {
      const rows = await driver.findElements(By.css('[data-testid="activity-row"]'));
      return rows.length === 1 ? rows[0].getAttribute('textContent') : '';
    };
    await waitFor('the move waiting for the stick', async () => (await rowText()).includes('Seating plan.xlsx is waiting for Stick'));
    assert.match(await rowText(), /Kelbo finishes this change once it can reach Stick again/);
    assert.equal((await driver.findElements(By.css('[data-testid="activity-row"] button'))).length, 0, 'no Undo for a change that waits');
    assert.equal(sql(cut, 'SELECT status FROM ops'), 'pending');
    await pageScreenshot(driver, 'activity-waiting-for-a-stick');

    stick.plugIn(lessons);
    await waitFor('the move settled once the stick is in', async () => (await rowText()).startsWith('Moved Seating plan.xlsx'));
    assert.equal(sql(cut, 'SELECT status, waiting_for IS NULL FROM ops'), 'done|1');
    assert.equal((await driver.findElements(By.css('[data-testid="activity-row"] [data-testid="undo"]'))).length, 1);
  });
});

describe('files a trip to the Trash leaves behind', () => {
  const box = sandbox('moves-left-behind');
  const downloads = realpathSync(box.downloads);
  const held = join(downloads, 'Held');
  const cannotChange = 'Your computer did not allow that change. Check the file in your file manager, then try again.';
  const gone = 'That file is no longer there. Search for it in Find.';
  let kelbo;
  let unlock = () => {};
  after(async () => {
    unlock();
    await kelbo?.stop();
  });

  it('are each named with the cause a move of them gives, in the toast and in Activity', async () => {
    mkdirSync(held);
    const quiz = join(downloads, 'Term quiz.txt');
    const grades = join(held, 'Term grades.txt');
    const marks = join(held, 'Term marks.txt');
    for (const file of [quiz, grades, marks]) writeFileSync(file, 'term');
    kelbo = await startWithBridge(box);
    const { driver } = kelbo;
    await waitForStartupScan(driver, 3);
    await skipTour(driver);
    await driver.findElement(By.css('[data-testid="search-input"]')).sendKeys('term');
    for (const file of [quiz, grades, marks]) {
      const check = await driver.wait(until.elementLocated(By.css(`[data-testid="results"] [data-path="${file}"] .row-check`)), patience);
      // Clear of the action bar, which floats over the rows at the foot of the view.
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', check);
      await check.click();
    }
    unlock = lockFolder(held);

    await driver.findElement(By.xpath('//div[@data-testid="action-bar"]//button[contains(., "Trash")]')).click();
    const confirm = By.xpath('//div[@data-testid="recycle-confirm"]//button[contains(@class, "button-primary")]');
    await (await driver.wait(until.elementLocated(confirm), patience)).click();
    const toast = await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="toast"][contains(., "to the Trash")]')), patience);
    // The toast shows one line; its whole text is there for her to point at and for screen readers.
    assert.equal(
      await toast.findElement(By.css('.toast-text')).getAttribute('textContent'),
      `Moved 1 of 3 to the Trash. 2 files did not go to the Trash. Term grades.txt and Term marks.txt: ${cannotChange}`,
    );
    assert.ok(!existsSync(quiz) && existsSync(grades) && existsSync(marks));
    await pageScreenshot(driver, 'trash-left-behind');

    await toast.findElement(By.css('[data-testid="toast-activity"]')).click();
    // The trip's batch lists the two files that did not go, each with its cause.
    const causes = await waitFor('the two files in Activity', async () => {
      const details = await driver.findElements(By.css('[data-testid="activity-batch-failed"] .activity-detail'));
      return details.length === 2 && Promise.all(details.map((detail) => detail.getText()));
    });
    assert.deepEqual(causes, [cannotChange, cannotChange]);

    const moved = await callPage(driver, 'moveFiles', [grades, marks], box.documents);
    assert.ok(moved.ok, JSON.stringify(moved));
    assert.deepEqual(moved.value.failed, [
      { name: 'Term grades.txt', message: cannotChange },
      { name: 'Term marks.txt', message: cannotChange },
    ]);
  });

  it('are named when they were gone before the trip, as a move names them', async () => {
    const { driver } = kelbo;
    const paths = ['Old plan.txt', 'Old list.txt'].map((name) => join(downloads, name));
    const trashed = await callPage(driver, 'recycleFiles', paths);
    assert.ok(trashed.ok, JSON.stringify(trashed));
    const named = [
      { name: 'Old plan.txt', message: gone },
      { name: 'Old list.txt', message: gone },
    ];
    assert.deepEqual(trashed.value, { entries: [], failed: named });
    const moved = await callPage(driver, 'moveFiles', paths, box.documents);
    assert.ok(moved.ok, JSON.stringify(moved));
    assert.deepEqual(moved.value.failed, named);
  });
});
