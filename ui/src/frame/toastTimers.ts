// The timing of toasts on screen, kept outside the store: time spent held does not count.

interface ToastTimer {
  /** Milliseconds still to run before the toast goes. */
  left: number;
  /** Clock time (ms) when the timer last started running. */
  started: number;
  handle: ReturnType<typeof setTimeout> | null;
  /** How many reasons hold the toast now (pointer over it, focus inside it). */
  holds: number;
}

export const toastTimers = new Map<number, ToastTimer>();

export function createToastTimer(id: number, duration: number): void {
  toastTimers.set(id, { left: duration, started: 0, handle: null, holds: 0 });
}

export function startToastTimer(id: number, onExpire: (id: number) => void): void {
  const timer = toastTimers.get(id);
  if (!timer || timer.holds > 0 || timer.handle !== null) return;
  timer.started = Date.now();
  timer.handle = setTimeout(() => onExpire(id), Math.max(0, timer.left));
}

export function pauseToastTimer(id: number): void {
  const timer = toastTimers.get(id);
  if (!timer || timer.handle === null) return;
  clearTimeout(timer.handle);
  timer.handle = null;
  timer.left -= Date.now() - timer.started;
}

export function forgetToastTimer(id: number): void {
  pauseToastTimer(id);
  toastTimers.delete(id);
}

export function holdToastTimer(id: number): void {
  const timer = toastTimers.get(id);
  if (!timer) return;
  timer.holds += 1;
  pauseToastTimer(id);
}

/** Removes one hold (never below zero); answers true when none is left. */
export function releaseToastTimer(id: number): boolean {
  const timer = toastTimers.get(id);
  if (!timer) return false;
  timer.holds = Math.max(0, timer.holds - 1);
  return timer.holds === 0;
}
