import { offerTestHook } from './testHook';
import { api } from './commands';
import { appInfo } from '../test-support/fixtures';

describe('the end-to-end hook', () => {
  afterEach(() => {
    delete window.__kelboPage;
    delete (navigator as { webdriver?: boolean }).webdriver;
  });

  it.each([
    ['test mode under WebDriver', true, true, true],
    ['test mode in a window of its own', true, false, false],
    ['a normal run under WebDriver', false, true, false],
    ['a normal run', false, false, false],
  ])('is offered only in %s', (_, testMode, automated, offered) => {
    Object.defineProperty(navigator, 'webdriver', { value: automated, configurable: true });
    offerTestHook(appInfo({ testMode }));
    expect(window.__kelboPage?.api === api).toBe(offered);
  });
});
