// The start of the window, as the program's log tells it: once per page load, the moment the first
// view has been painted, so that the time from the program's start to a usable window can be read.
import { sendLog } from './commands';

let told = false;

/** Logs, once, that `view` has been painted, with the time since the page began loading. */
export function tellFirstViewPainted(view: string): void {
  // Under the test seam there is no program and no log.
  if (told || window.__kelboMock) return;
  told = true;
  // An animation frame's callbacks run before its paint; a task queued from one runs after it.
  requestAnimationFrame(() =>
    setTimeout(() => sendLog('info', `first view painted: ${view}, ${Math.round(performance.now())} ms after the page began loading`)),
  );
}
