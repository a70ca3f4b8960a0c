// The built page in a real browser: it renders into #root in the embedded typeface.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, screenshot, serveDist } from './support/browser.mjs';

describe('built page', () => {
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

  it('renders the root in the typeface', async () => {
    const { page, messages } = await openPage(browser, server.url);
    await page.waitForSelector('#root > *');
    await page.evaluate(() => document.fonts.ready);
    const family = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    assert.match(family, /^"?Atkinson Hyperlegible Next"?/);
    const loaded = await page.evaluate(() =>
      [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'Atkinson Hyperlegible Next' && f.status === 'loaded'),
    );
    assert.ok(loaded);
    assert.deepEqual(messages.filter((m) => m.startsWith('pageerror')), []);
    await screenshot(page, 'page-1180');
  });
});
