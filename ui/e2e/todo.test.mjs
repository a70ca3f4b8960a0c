// The To do view in Chromium with the substitute back end: groups with an overdue task, the open
// details with an attached file and a missing one, the calendar pop-up, and a narrow window.
// Screenshots go to ui/test-results.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot, useBrowser } from './support/browser.mjs';
import { appInfo, mockSource } from './support/mock.mjs';

const openPage = useBrowser();

const pad = (n) => String(n).padStart(2, '0');
const dayFromToday = (days) => {
  const date = new Date();
  date.setDate(date.getDate() + days);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
};

let nextId = 1;
const task = (title, changes = {}) => ({
  id: nextId++,
  title,
  due: null,
  repeat: 'never',
  doneAt: null,
  createdAt: nextId,
  files: [],
  ...changes,
});

const docs = '/home/teacher/Documents';
const tasks = [
  task('Submit SF2 for October', {
    due: dayFromToday(-2),
    repeat: 'month',
    files: [
      { path: `${docs}/School Files/Forms/SF2 October.xlsx`, name: 'SF2 October.xlsx', ext: 'xlsx', kind: 'excel', missing: false },
      { path: `${docs}/Old/Class list.docx`, name: 'Class list.docx', ext: 'docx', kind: 'word', missing: true },
    ],
  }),
  task('Print the quarter exam for Grade 7 and Grade 8 sections', { due: dayFromToday(0) }),
  task('Parent meeting notes', { due: dayFromToday(1) }),
  task('Check the reading log', { due: dayFromToday(12), repeat: 'week' }),
  task('Tidy the Downloads folder'),
  task('Send the attendance sheet', { due: dayFromToday(-3), doneAt: Math.floor(Date.now() / 1000) - 3600 }),
];

describe('To do view in a browser', () => {
  async function openTodo(width = 1180, height = 760) {
    const opened = await openPage({
      mockSource: mockSource({ info: appInfo({ tourDone: true, todoSeen: true }), tasks }),
      width,
      height,
    });
    await opened.page.evaluate(() => document.fonts.ready);
    await opened.page.getByRole('button', { name: 'To do' }).click();
    await opened.page.getByTestId('todo-view').waitFor();
    return opened;
  }

  it('groups the open tasks and shows the details of one', async () => {
    const { page, messages } = await openTodo();
    assert.deepEqual(await page.locator('.todo-group-title').allTextContents(), ['Overdue', 'Today', 'Tomorrow', 'Later', 'No date']);
    assert.equal(await page.locator('.todo-group-title.is-overdue').count(), 1);
    await screenshot(page, 'todo-list');

    await page.getByTestId('task-open').first().click();
    const details = page.getByTestId('task-details');
    await details.waitFor();
    assert.equal(await page.getByTestId('task-file').count(), 2);
    assert.match(await page.locator('.task-file.is-missing').textContent(), /Can't find this file/);
    await screenshot(page, 'todo-details');

    await page.getByTestId('task-due').click();
    const pop = page.getByTestId('date-pop');
    await pop.waitFor();
    const box = await pop.boundingBox();
    const field = await page.getByTestId('task-due').boundingBox();
    assert.ok(box.y >= field.y + field.height || box.y + box.height <= field.y, 'the calendar does not cover its field');
    assert.ok(box.y >= 8 && box.y + box.height <= 760 - 8 + 1, 'the calendar stays inside the window');
    await screenshot(page, 'todo-date-picker');
    await page.keyboard.press('Escape');
    assert.equal(await pop.count(), 0);
    assert.deepEqual(messages.filter((m) => m.startsWith('pageerror')), []);
  });

  it('fits a narrow window', async () => {
    const { page } = await openTodo(560, 760);
    await page.getByTestId('task-open').first().click();
    const overflow = await page.getByTestId('main').evaluate((main) => main.scrollWidth - main.clientWidth);
    assert.ok(overflow <= 1, `the view scrolls sideways by ${overflow}px`);
    await screenshot(page, 'todo-narrow');
  });
});
