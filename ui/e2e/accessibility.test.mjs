// axe-core (WCAG 2.1 A and AA) over every view and dialog of the built page with a teacher's
// realistic data, at 1280x800 and 880x800 (where the sidebar is a rail and the preview a drawer).
// Any serious or critical violation fails the scene that shows it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { axeViolations } from './support/axe.mjs';
import { pageErrors, useBrowser } from './support/browser.mjs';
import { longPlan, sampleInfo, sampleMock } from './support/sample.mjs';

const openPage = useBrowser();

async function goTo(page, nav, view) {
  await page.getByTestId(nav).click();
  await page.getByTestId(view).waitFor();
}

async function search(page) {
  await page.getByTestId('search-input').fill('photosynthesis');
  await page.getByTestId('results').getByTestId('file-row').first().waitFor();
}

// Each scene brings a fresh page to one state; the sweep checks the page as the scene leaves it.
// A scene named in `sceneData` runs on that data instead of the sample's.
const sceneData = {
  'Clean up, organise dialog with every file of a long plan': { organizePlan: longPlan },
};

const scenes = {
  'Find, home': async (page) => {
    await page.getByTestId('recent-day').first().waitFor();
    await page.getByTestId('templates').waitFor();
  },
  'Find, results with copies unfolded': async (page) => {
    await search(page);
    await page.getByTestId('copies-toggle').first().click();
    await page.getByTestId('same-name-toggle').first().click();
  },
  'Find, preview': async (page) => {
    await search(page);
    await page.getByTestId('results').locator('.row-body').first().click();
    await page.getByTestId('preview').locator('pre').waitFor();
  },
  'Find, selection and rename': async (page) => {
    await search(page);
    await page.getByTestId('results').locator('.row-check').first().check();
    await page.getByTestId('action-bar').waitFor();
    await page.getByTestId('action-bar').getByRole('button', { name: 'Rename' }).click();
    await page.getByTestId('rename-input').fill('Photosynthesis: quiz');
  },
  'Find, folder picker': async (page) => {
    await search(page);
    await page.getByTestId('results').locator('.row-check').first().check();
    await page.getByTestId('action-bar').getByRole('button', { name: 'Move to...' }).click();
    await page.getByTestId('folder-picker').locator('.folder-option').first().waitFor();
    await page.getByTestId('folder-picker').getByRole('button', { name: 'New folder' }).click();
  },
  'Find, recycle confirmation': async (page) => {
    await search(page);
    for (const check of (await page.getByTestId('results').locator('.row-check').all()).slice(0, 7)) await check.check();
    await page.getByTestId('action-bar').getByRole('button', { name: /Trash|Recycle Bin/ }).click();
    await page.getByTestId('recycle-confirm').waitFor();
  },
  'Find, toasts over the update banner': async (page) => {
    await page.getByTestId('update-banner').waitFor();
    await page.evaluate(() => {
      window.__kelboTest.emit('kelbo://sorted', { name: 'Quiz 3.docx', folder: 'Documents > School Files > Grade 7', path: '/x', count: 1 });
      window.__kelboTest.emit('kelbo://sorted', { name: 'Memo.pdf', folder: 'Documents > School Files > PDF', path: '/y', count: 1 });
    });
    await page.getByTestId('toast').nth(1).waitFor();
  },
  'To do, details and calendar': async (page) => {
    await goTo(page, 'nav-todo', 'todo-view');
    await page.getByTestId('task-open').first().click();
    await page.getByTestId('task-details').waitFor();
    await page.getByTestId('task-due').click();
    await page.getByTestId('date-pop').waitFor();
  },
  'To do, attach dialog': async (page) => {
    await goTo(page, 'nav-todo', 'todo-view');
    await page.getByTestId('task-open').first().click();
    await page.getByTestId('task-attach').click();
    await page.getByTestId('attach-dialog').waitFor();
  },
  'Clean up': async (page) => {
    await goTo(page, 'nav-cleanup', 'cleanup-view');
    await page.getByTestId('organize-card').waitFor();
    await page.getByTestId('cleanup-view').getByRole('checkbox').first().check();
  },
  'Clean up, organise dialog': async (page) => {
    await goTo(page, 'nav-cleanup', 'cleanup-view');
    await page.getByTestId('organize-open').click();
    await page.getByTestId('organize-dialog').waitFor();
  },
  'Clean up, organise dialog with every file of a long plan': async (page) => {
    await goTo(page, 'nav-cleanup', 'cleanup-view');
    await page.getByTestId('organize-open').click();
    await page.getByTestId('organize-every-file').click();
    await page.getByRole('list', { name: 'Every file and where it goes' }).waitFor();
  },
  'Clean up, recycle ticked copies': async (page) => {
    await goTo(page, 'nav-cleanup', 'cleanup-view');
    await page.getByTestId('cleanup-view').getByRole('checkbox').first().check();
    await page.getByTestId('recycle-ticked').click();
    await page.getByTestId('ticked-recycle-confirm').waitFor();
  },
  'Clean up, recycle an old download': async (page) => {
    await goTo(page, 'nav-cleanup', 'cleanup-view');
    await page.getByTestId('suggestion-recycle').first().click();
    await page.getByTestId('old-recycle-confirm').waitFor();
  },
  Activity: async (page) => {
    await goTo(page, 'nav-activity', 'activity-view');
    await page.getByTestId('activity-row').first().waitFor();
  },
  'Sorted folders with the preview': async (page) => {
    await goTo(page, 'nav-folders', 'folders-view');
    await page.getByTestId('sorted-layout').waitFor();
    await page.locator('[data-testid="sorted-folder"][data-folder="Grade 5"]').click();
    await page.getByTestId('sorted-files').locator('.row-body').first().click();
    await page.getByTestId('preview').waitFor();
  },
  Settings: async (page) => {
    await goTo(page, 'nav-settings', 'settings-view');
    await page.getByTestId('subject-rules').waitFor();
    await page.getByTestId('browser-row').first().waitFor();
  },
};

describe('accessibility sweep (axe-core, WCAG 2.1 A and AA)', () => {
  for (const width of [1280, 880]) {
    for (const [name, scene] of Object.entries(scenes)) {
      it(`${name} at ${width}x800 has no serious or critical violation`, async () => {
        const data = { update: { version: '0.5.0', notes: '', cannotInstall: null }, ...sceneData[name] };
        const { page, messages } = await openPage({ mockSource: sampleMock(data), width, height: 800 });
        await page.getByTestId('find-view').waitFor();
        await page.evaluate(() => document.fonts.ready);
        await scene(page);
        assert.deepEqual(await axeViolations(page), []);
        assert.deepEqual(pageErrors(messages), []);
        await page.close();
      });
    }

    it(`the walkthrough at ${width}x800 has no serious or critical violation`, async () => {
      const { page, messages } = await openPage({ mockSource: sampleMock({ info: sampleInfo({ tourDone: false }) }), width, height: 800 });
      await page.getByTestId('tour').waitFor();
      assert.deepEqual(await axeViolations(page), []);
      await page.getByTestId('tour-next').click();
      await page.getByTestId('tour-next').click();
      assert.deepEqual(await axeViolations(page), []);
      assert.deepEqual(pageErrors(messages), []);
      await page.close();
    });
  }
});
