// The school year in the real program, with its clock pinned to Wednesday 10 September 2025: To
// do's "Open Settings" lands on the School year card, the year and its quarters are picked there
// in the calendars, and then To do offers "Every quarter" and Find filters by the current quarter
// and the school year, each over the right days.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { realpathSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { invoke, pageScreenshot, pinnedClock, sandbox, skipTour, startWithBridge, waitFor } from './support/kelbo.mjs';

const byTestId = (id) => By.css(`[data-testid="${id}"]`);
const monthNames = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

// Files by their modification time (UTC, the program's zone here) against the year 2025-06-16 ..
// 2026-03-31 and its second quarter 2025-09-01 .. 2025-11-07, the quarter that holds the day.
const files = {
  'Before the year.docx': '2025-05-20T12:00:00Z',
  'First quarter lesson.docx': '2025-07-15T12:00:00Z',
  'Second quarter lesson.docx': '2025-09-03T12:00:00Z',
  'Last day of the quarter.docx': '2025-11-07T23:30:00Z',
  'Third quarter lesson.docx': '2025-11-10T00:30:00Z',
};

async function element(driver, what, locator) {
  return waitFor(what, async () => (await driver.findElements(locator))[0] ?? false);
}

// Opens the day field, turns the calendar to the day's month and picks the day.
async function pickDay(driver, testId, day) {
  await (await element(driver, testId, byTestId(testId))).click();
  const title = await (await element(driver, 'the calendar', byTestId('date-title'))).getText();
  const [monthName, year] = title.split(' ');
  const shown = Number(year) * 12 + monthNames.indexOf(monthName);
  const wanted = Number(day.slice(0, 4)) * 12 + Number(day.slice(5, 7)) - 1;
  for (let i = 0; i < Math.abs(wanted - shown); i++) await driver.findElement(byTestId(wanted > shown ? 'date-next' : 'date-prev')).click();
  await (await element(driver, day, By.css(`[data-testid="date-pop"] [data-day="${day}"]`))).click();
  await waitFor(`${testId} to show ${day}`, async () => (await driver.findElement(byTestId(testId)).getAttribute('data-value')) === day);
}

async function openTaskDetails(driver) {
  await driver.findElement(byTestId('nav-todo')).click();
  const task = await element(driver, 'the task', byTestId('task-open'));
  // The list keeps the details it last opened.
  if ((await task.getAttribute('aria-expanded')) !== 'true') await task.click();
  return element(driver, 'the task details', byTestId('task-repeat'));
}

const quarterOption = (driver) =>
  driver.executeScript(`return document.querySelector('[data-testid="task-repeat"] option[value="quarter"]').disabled`);

describe('the school year and its quarters', () => {
  const box = sandbox('school-year');
  let kelbo;
  let documents;

  before(async () => {
    for (const [name, modified] of Object.entries(files)) {
      const file = join(box.documents, name);
      writeFileSync(file, 'a lesson');
      utimesSync(file, new Date(modified), new Date(modified));
    }
    documents = realpathSync(box.documents);
    kelbo = await startWithBridge(box, { env: pinnedClock('2025-09-10 10:00:00') });
    await skipTour(kelbo.driver);
    const added = await invoke(kelbo.driver, 'add_task', { title: 'Submit the quarterly report', due: '2025-09-12' });
    assert.equal(added.ok, true, JSON.stringify(added));
  });
  after(async () => kelbo?.stop());

  it('sends To do to the School year card while the quarters are not set', async () => {
    const { driver } = kelbo;
    await openTaskDetails(driver);
    assert.equal(await quarterOption(driver), true);
    const note = await driver.findElement(byTestId('quarter-note'));
    assert.match(await note.getAttribute('textContent'), /^Add the quarter dates in Settings first\./);
    await note.findElement(byTestId('quarter-settings')).click();

    await waitFor('the card title to take the focus', () =>
      driver.executeScript(`return document.activeElement?.id === 'school-year-title'`),
    );
    // The card is scrolled to the top of the view's scrolling area, below its small margin.
    const offset = await waitFor('the card at the top', async () => {
      const gap = await driver.executeScript(`
        const card = document.querySelector('[data-testid="school-year-card"]');
        let area = card.parentElement;
        while (area && !(area.scrollHeight > area.clientHeight && /auto|scroll/.test(getComputedStyle(area).overflowY))) area = area.parentElement;
        return area && area.scrollTop > 0 ? card.getBoundingClientRect().top - area.getBoundingClientRect().top : null;`);
      return gap !== null && gap >= 0 && gap < 48 ? String(gap) : false;
    });
    assert.ok(Number(offset) < 48);
    await pageScreenshot(driver, 'school-year-card-focused');
  });

  it('saves the year and the quarters picked in the calendars', async () => {
    const { driver } = kelbo;
    await pickDay(driver, 'school-year-start', '2025-06-16');
    await pickDay(driver, 'school-year-end', '2026-03-31');
    await pickDay(driver, 'quarter-start-1', '2025-06-16');
    await pickDay(driver, 'quarter-end-1', '2025-08-29');
    await pickDay(driver, 'quarter-start-2', '2025-09-01');
    await pickDay(driver, 'quarter-end-2', '2025-11-07');

    const blank = (name) => ({ name, start: '', end: '' });
    const stored = await waitFor('the saved quarters', async () => {
      const { value } = await invoke(driver, 'get_settings');
      return value.quarters[1]?.end === '2025-11-07' ? value : false;
    });
    assert.deepEqual(stored.schoolYear, { name: 'School year', start: '2025-06-16', end: '2026-03-31' });
    assert.deepEqual(stored.quarters, [
      { name: 'Quarter 1', start: '2025-06-16', end: '2025-08-29' },
      { name: 'Quarter 2', start: '2025-09-01', end: '2025-11-07' },
      blank('Quarter 3'),
      blank('Quarter 4'),
    ]);
    await pageScreenshot(driver, 'school-year-card-filled');
  });

  it('offers "Every quarter" in To do once the quarters are usable', async () => {
    const { driver } = kelbo;
    const repeat = await openTaskDetails(driver);
    assert.equal(await quarterOption(driver), false);
    assert.equal((await driver.findElements(byTestId('quarter-note'))).length, 0);
    await repeat.findElement(By.css('option[value="quarter"]')).click();
    await waitFor('the quarterly task', async () => (await invoke(driver, 'list_tasks')).value[0].repeat === 'quarter');
  });

  it('filters Find by the current quarter and by the school year', async () => {
    const { driver } = kelbo;
    await driver.findElement(byTestId('nav-find')).click();
    const shownFor = async (label, names) => {
      const chip = await element(driver, label, By.xpath(`//div[@aria-label="When"]/button[normalize-space()="${label}"]`));
      if ((await chip.getAttribute('aria-pressed')) !== 'true') await chip.click();
      const wanted = names.map((name) => join(documents, name)).sort();
      await waitFor(`the files of ${label}`, async () => {
        const paths = await driver.executeScript(
          `return [...new Set([...document.querySelectorAll('[data-testid="main"] [data-testid="file-row"]')].map((row) => row.dataset.path))]`,
        );
        return JSON.stringify(paths.sort()) === JSON.stringify(wanted);
      });
    };
    await shownFor('School year', [
      'First quarter lesson.docx',
      'Second quarter lesson.docx',
      'Last day of the quarter.docx',
      'Third quarter lesson.docx',
    ]);
    await shownFor('Quarter 2', ['Second quarter lesson.docx', 'Last day of the quarter.docx']);
    await pageScreenshot(driver, 'find-this-quarter');

    // A quarter without a name is "This quarter".
    await driver.findElement(byTestId('nav-settings')).click();
    const name = await element(driver, 'the name of quarter 2', byTestId('quarter-name-2'));
    // Typed away as a teacher would, each change saved.
    await name.sendKeys(Key.END, ...Array.from('Quarter 2', () => Key.BACK_SPACE));
    await waitFor('the cleared name', async () => (await invoke(driver, 'get_settings')).value.quarters[1].name === '');
    await driver.findElement(byTestId('nav-find')).click();
    await shownFor('This quarter', ['Second quarter lesson.docx', 'Last day of the quarter.docx']);
  });
});
