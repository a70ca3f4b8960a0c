// Keyboard discipline: the focus trap of dialogs and the walkthrough, and where the focus goes
// after an action has changed the screen.
import type { KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useAppStore } from './appStore';

export const focusableSelector =
  'button:not(:disabled), input:not(:disabled), select:not(:disabled), a[href], [tabindex]:not([tabindex="-1"])';

export const searchBoxSelector = '[data-testid="search-input"]';
export const viewTitleSelector = '[data-testid="main"] .view-title';

export function rowSelector(path: string): string {
  return `[data-testid="main"] [data-testid="file-row"][data-path="${CSS.escape(path)}"] .row-body`;
}

/** A row of Clean up's lists: a copy or a suggestion. */
export function suggestionSelector(path: string): string {
  return `.suggestion[data-path="${CSS.escape(path)}"]`;
}

/**
 * What to focus for the row of a file wherever a view lists it: Find's row body, or the first
 * control of a Clean up row (a copy's tick box, a suggestion's first button).
 */
export function pathTargets(path: string): string[] {
  return [rowSelector(path), `[data-testid="main"] ${suggestionSelector(path)} :is(input, button)`];
}

// Where the focus was before it went into the toasts (F6, or a click on a toast's button): it
// goes back there when the user leaves them, and an Undo puts the user back there.
let beforeToasts: HTMLElement | null = null;

export function noteFocusBeforeToasts(element: Element | null): void {
  beforeToasts = element instanceof HTMLElement && element !== document.body ? element : null;
}

/** The element the focus came from into the toasts, while it is still on the page; forgets it. */
export function focusBeforeToasts(): HTMLElement | null {
  const element = beforeToasts;
  beforeToasts = null;
  return element !== null && element.isConnected ? element : null;
}

/** Rendered: not hidden by display none, itself or through an ancestor. */
function isRendered(element: Element): element is HTMLElement {
  return element instanceof HTMLElement && element.offsetParent !== null;
}

type KeyEvent = KeyboardEvent | ReactKeyboardEvent;

/**
 * Tab or Shift+Tab. WebKitGTK names Shift+Tab "Unidentified" (the desktop sends it as its left-tab
 * key); its code is still Tab.
 */
export function isTabKey(event: KeyEvent): boolean {
  return event.key === 'Tab' || event.code === 'Tab';
}

/** Keeps Tab and Shift+Tab inside `container`. */
export function trapFocus(event: KeyEvent, container: HTMLElement): void {
  if (!isTabKey(event)) return;
  // Every descendant in document order, whatever the order of the selector list; a button out of
  // the Tab order (the folders of a list that is one Tab stop) is no place for Tab to wrap to.
  const focusable = [...container.querySelectorAll('*')].filter(
    (element): element is HTMLElement => element.matches(focusableSelector) && isRendered(element) && element.tabIndex >= 0,
  );
  if (focusable.length === 0) {
    event.preventDefault();
    return;
  }
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  const active = document.activeElement;
  const outside = !container.contains(active);
  if (event.shiftKey && (active === first || outside)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (active === last || outside)) {
    event.preventDefault();
    first.focus();
  }
}

/** The data-path of every file row in the main area, in order, each once. */
export function rowPathsOnScreen(): string[] {
  const rows = document.querySelectorAll('[data-testid="main"] [data-testid="file-row"]');
  const paths = [...rows].map((row) => row.getAttribute('data-path') ?? '').filter((path) => path !== '');
  return [...new Set(paths)];
}

/** Where the focus should go when the rows of `paths` leave the list: the row after, then the one before. */
export function neighbourRowSelectors(paths: readonly string[]): string[] {
  const onScreen = rowPathsOnScreen();
  const leaving = new Set(paths);
  const first = onScreen.findIndex((path) => leaving.has(path));
  if (first < 0) return [];
  const after = onScreen.slice(first + 1).find((path) => !leaving.has(path));
  const before = first > 0 ? onScreen[first - 1] : undefined;
  return [after, before].filter((path): path is string => path !== undefined).map(rowSelector);
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

async function twoFrames(): Promise<void> {
  await nextFrame();
  await nextFrame();
}

function usable(selector: string): HTMLElement | null {
  const element = document.querySelector(selector);
  if (!element || !isRendered(element)) return null;
  if ((element as HTMLButtonElement).disabled) return null;
  return element;
}

/**
 * Focuses the first usable candidate at once, without waiting for the screen to settle; nothing
 * when none is usable. Keeps the focus on the page while a slower step is still under way.
 */
export function focusNow(...candidates: string[]): void {
  for (const selector of candidates) {
    const element = selector === '' ? null : usable(selector);
    if (!element) continue;
    element.focus({ preventScroll: true });
    return;
  }
}

/** Focuses the first usable candidate, else the search box, else the view title. */
export async function focusFirst(...candidates: string[]): Promise<void> {
  await focusPlace(candidates);
}

/**
 * Focuses `element` and scrolls it into view only as far as needed. WebKit's own scroll on focus
 * would centre an element that is partly out of view, and the view would jump.
 */
export function focusInView(element: HTMLElement): void {
  element.focus({ preventScroll: true });
  element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

function focusElement(element: HTMLElement): void {
  // A heading cannot take the focus by itself.
  if (element.tabIndex < 0 && !element.hasAttribute('tabindex')) element.setAttribute('tabindex', '-1');
  focusInView(element);
}

/**
 * Gives the focus back to `element`, where the user was, once the screen has settled; when that
 * element is gone or hidden by then, to the first usable candidate as `focusFirst` does.
 */
export async function returnFocus(element: HTMLElement | null, ...candidates: string[]): Promise<void> {
  await focusPlace([element, ...candidates]);
}

// The user's presses of a key or the pointer, counted from the first focus placement on.
let presses = 0;
let countingPresses = false;

function countPresses(): void {
  if (countingPresses) return;
  countingPresses = true;
  const count = () => {
    presses += 1;
  };
  document.addEventListener('keydown', count, true);
  document.addEventListener('pointerdown', count, true);
}

/**
 * Once the screen has settled, focuses the first usable candidate, each a selector or an element
 * (which must still be on the page); else the search box, else the view title.
 */
export async function focusPlace(candidates: readonly (string | HTMLElement | null | undefined)[]): Promise<void> {
  countPresses();
  const view = useAppStore.getState().view;
  const pressed = presses;
  await twoFrames();
  // Frames can come late (a busy machine, a window being resized): a focus meant for a view the
  // teacher has left meanwhile would land on the next view's title and scroll it to its top, and
  // one for a place she has already left herself (F6 to the new toast, a click into the search
  // box) would pull her back.
  if (useAppStore.getState().view !== view) return;
  if (presses !== pressed && document.activeElement !== null && document.activeElement !== document.body) return;
  for (const candidate of [...candidates, searchBoxSelector, viewTitleSelector]) {
    const element = typeof candidate === 'string' ? (candidate === '' ? null : usable(candidate)) : candidate;
    if (!element || !element.isConnected || !isRendered(element) || (element as HTMLButtonElement).disabled) continue;
    focusElement(element);
    return;
  }
}

export async function focusIfNothingFocused(...candidates: (string | HTMLElement | null)[]): Promise<void> {
  await twoFrames();
  const active = document.activeElement;
  if (active === null || active === document.body) await focusPlace(candidates);
}

/** Focuses a card's title and scrolls the card to the top of its scroll area. */
export async function focusCard(testId: string): Promise<void> {
  await twoFrames();
  const card = document.querySelector(`[data-testid="${CSS.escape(testId)}"]`);
  if (!(card instanceof HTMLElement)) return;
  const title = card.querySelector('.card-title');
  const target = title instanceof HTMLElement ? title : card;
  if (!target.hasAttribute('tabindex')) target.setAttribute('tabindex', '-1');
  target.focus({ preventScroll: true });
  card.scrollIntoView({ block: 'start' });
}
