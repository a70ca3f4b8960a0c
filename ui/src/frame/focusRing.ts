// The keyboard's focus ring on focus that the page moves itself. WebKit draws :focus-visible on
// what Tab reaches, but not on an element a script focuses: the first row after ArrowDown from the
// search box, the row that came back after Ctrl+Z or Undo, a renamed row, the drawer's close
// button. Enter would then act on a row she cannot see. So while she works by keyboard, whatever
// takes the focus is marked, and the stylesheet draws the mark as it draws :focus-visible; a press
// of the pointer ends that until her next key, as browsers do for their own ring.

/** The attribute that marks an element focused while the keyboard is in use. */
export const focusRingAttribute = 'data-focus-ring';

// A modifier pressed alone is no keyboard work yet: it may be on its way to a click.
const modifierKeys = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'OS']);

/** Follows the keyboard and the pointer in `doc`; answers the function that stops following. */
export function followKeyboardFocus(doc: Document = document): () => void {
  let keyboard = false;
  const mark = (target: EventTarget | null) => {
    if (keyboard && target instanceof HTMLElement && target !== doc.body) target.setAttribute(focusRingAttribute, '');
  };
  const onKey = (event: KeyboardEvent) => {
    if (modifierKeys.has(event.key)) return;
    keyboard = true;
  };
  const onPointer = () => {
    keyboard = false;
  };
  const onFocusIn = (event: FocusEvent) => mark(event.target);
  const onFocusOut = (event: FocusEvent) => {
    if (event.target instanceof Element) event.target.removeAttribute(focusRingAttribute);
  };
  // Capture: the key is noted before any handler of the page moves the focus in answer to it.
  doc.addEventListener('keydown', onKey, true);
  doc.addEventListener('pointerdown', onPointer, true);
  doc.addEventListener('focusin', onFocusIn, true);
  doc.addEventListener('focusout', onFocusOut, true);
  return () => {
    doc.removeEventListener('keydown', onKey, true);
    doc.removeEventListener('pointerdown', onPointer, true);
    doc.removeEventListener('focusin', onFocusIn, true);
    doc.removeEventListener('focusout', onFocusOut, true);
  };
}
