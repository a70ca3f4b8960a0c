// Arrow keys between file rows.

/** Focuses the enabled row body `step` places away from `body` in the main area; nothing past either end. */
export function moveRowFocus(body: HTMLElement, step: 1 | -1): void {
  const bodies = [...document.querySelectorAll<HTMLButtonElement>('[data-testid="main"] .row-body')].filter(
    (candidate) => !candidate.disabled,
  );
  const index = bodies.indexOf(body as HTMLButtonElement);
  const target = index < 0 ? undefined : bodies[index + step];
  if (!target) return;
  target.focus();
  target.scrollIntoView({ block: 'nearest' });
}
