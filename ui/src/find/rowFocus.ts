// Arrow keys between file rows, and between the search box and the first row.
import { focusInView, searchBoxSelector } from '../frame/focus';

function rowBodies(): HTMLButtonElement[] {
  return [...document.querySelectorAll<HTMLButtonElement>('[data-testid="main"] .row-body')].filter((candidate) => !candidate.disabled);
}

/**
 * Focuses the enabled row body `step` places away from `body` in the main area; nothing past the
 * last, and from the first one up, the search box above the rows.
 */
export function moveRowFocus(body: HTMLElement, step: 1 | -1): void {
  const bodies = rowBodies();
  const index = bodies.indexOf(body as HTMLButtonElement);
  if (index < 0) return;
  const target = bodies[index + step];
  const above = index === 0 && step === -1 ? document.querySelector<HTMLElement>(searchBoxSelector) : null;
  if (target) focusInView(target);
  else if (above) focusInView(above);
}

/** From the search box down to the first row; false when there is none. */
export function focusFirstRow(): boolean {
  const first = rowBodies()[0];
  if (!first) return false;
  focusInView(first);
  return true;
}
