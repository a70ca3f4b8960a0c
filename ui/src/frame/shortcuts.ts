// The keyboard shortcuts: Ctrl+F (Cmd+F) and "/" outside text fields to Find, Ctrl+Z (Cmd+Z)
// outside text fields to undo the latest change, F6 to the newest toast and back.

export function isFindShortcut(event: KeyboardEvent): boolean {
  if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'f') return true;
  const target = event.target;
  return event.key === '/' && !(target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement);
}

/** A modal dialog, the walkthrough or the date pop-up is open: shortcuts stand aside. */
export function isDialogOpen(): boolean {
  return document.querySelector('[role="dialog"]') !== null;
}

const nonTextInputs = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image']);

/** A place where Ctrl+Z belongs to the typed text. */
function isTextField(target: EventTarget | null): boolean {
  if (target instanceof HTMLInputElement) return !nonTextInputs.has(target.type);
  if (target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLElement && target.isContentEditable;
}

export function isUndoShortcut(event: KeyboardEvent): boolean {
  return (
    (event.ctrlKey || event.metaKey) &&
    !event.shiftKey &&
    !event.altKey &&
    event.key.toLowerCase() === 'z' &&
    !isTextField(event.target)
  );
}

export function isToastShortcut(event: KeyboardEvent): boolean {
  return event.key === 'F6' && !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey;
}
