// The to-do list in the real program: a task added and completed in the To do view lands in the
// to-do database, and the worker's first pass writes the day's snapshot beside it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { invoke, logLines, pageScreenshot, sandbox, startWithBridge, waitFor } from './support/kelbo.mjs';

const byTestId = (id) => By.css(`[data-testid="${id}"]`);

describe('to do', () => {
  const box = sandbox('todo');
  let kelbo;

  before(async () => {
    kelbo = await startWithBridge(box);
    // Without the walkthrough over it, the view can be used as a teacher would.
    const info = await invoke(kelbo.driver, 'get_app_info');
    assert.equal(info.value.tasksUnavailable, false);
    assert.equal(info.value.tasksRestored, null);
    await invoke(kelbo.driver, 'set_settings', { settings: { ...info.value.settings, tourDone: true } });
    await kelbo.driver.navigate().refresh();
    await waitFor('the bridge', () => kelbo.driver.executeScript('return typeof window.__KELBO_SHELL__ === "object"'));
  });
  after(async () => kelbo?.stop());

  it('adds a task with a due day and completes it from the view', async () => {
    const { driver } = kelbo;
    const nav = await waitFor('the To do item', async () => (await driver.findElements(byTestId('nav-todo')))[0] ?? false);
    await nav.click();
    const input = await waitFor('the add box', async () => (await driver.findElements(byTestId('todo-input')))[0] ?? false);
    await input.sendKeys('Submit SF2 for October');
    await driver.findElement(byTestId('todo-due')).click();
    await (await waitFor('the calendar', async () => (await driver.findElements(byTestId('date-today')))[0] ?? false)).click();
    await driver.findElement(byTestId('todo-add')).click();

    const row = await waitFor('the new row', async () => (await driver.findElements(byTestId('task-row')))[0] ?? false);
    assert.match(await row.getAttribute('textContent'), /Submit SF2 for October/);
    assert.match(await row.getAttribute('textContent'), /due today/);
    await pageScreenshot(driver, 'todo-added');

    const listed = await invoke(driver, 'list_tasks');
    assert.equal(listed.value.length, 1);
    assert.equal(listed.value[0].doneAt, null);

    await row.findElement(byTestId('task-check')).click();
    await waitFor('the Done fold', async () => (await driver.findElements(byTestId('todo-done'))).length === 1);
    const done = await invoke(driver, 'list_tasks');
    assert.equal(typeof done.value[0].doneAt, 'number');
    await driver.findElement(byTestId('todo-done-toggle')).click();
    await pageScreenshot(driver, 'todo-done');
  });

  it('keeps the list in its own file and snapshots it on the first pass of the day', async () => {
    assert.equal(existsSync(join(box.data, 'tasks.sqlite')), true);
    await waitFor('the snapshot', () => existsSync(join(box.data, 'tasks.backup.sqlite')));
    assert.ok(logLines(box).some((line) => line.endsWith('[info] [kelbo_lib::worker] tasks snapshot saved')));
  });
});
