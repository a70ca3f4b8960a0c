// The keyboard shortcut to Find: Ctrl+F (Cmd+F), and "/" outside text fields.

export function isFindShortcut(event: KeyboardEvent): boolean {
  if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'f') return true;
  const target = event.target;
  return event.key === '/' && !(target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement);
}

/** A modal dialog, the walkthrough or the date pop-up is open: shortcuts stand aside. */
export function isDialogOpen(): boolean {
  return document.querySelector('[role="dialog"]') !== null;
}
