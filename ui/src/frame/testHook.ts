// The page's own command functions, offered to the end-to-end tests of the real program so that
// they call the back end exactly as the views do (the command names and the objects the page
// sends), never with hand-written calls. Offered only when the back end says it runs in test mode
// (its folders and data are a test's own) and the page is driven by WebDriver, which the program
// allows only in test mode. It adds nothing a script in the page could not already do through the
// shell's bridge: no command, no permission.
import { api, eventNames, listenEvent } from './commands';
import type { AppInfo } from './types';

export interface PageHook {
  api: typeof api;
  listenEvent: typeof listenEvent;
  eventNames: typeof eventNames;
}

declare global {
  interface Window {
    __kelboPage?: PageHook;
  }
}

export function offerTestHook(info: AppInfo): void {
  if (!info.testMode || !navigator.webdriver) return;
  window.__kelboPage = { api, listenEvent, eventNames };
}
