// Toasts sit at the window's top right. While the user works in a field that the stack would cover
// there (the search box, To do's add row), or over a notice's action, the stack moves to the bottom
// right so she can still see what she types and the button beside it.
import { useEffect, useState } from 'react';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** A field counts with the controls it belongs with: its form, or the search box around it. */
export const fieldGroupSelector = 'form, .search';
const fieldSelector = 'input:not([type="checkbox"]):not([type="radio"]), textarea, select';

// The stack's place at the top right, as the stylesheet puts it (.toasts).
const titlebarHeight = 44;
const edge = 24;
const stackWidth = 440;
const oneToastHeight = 64;

/** Where the stack stands at the top right of a window of that width, for a stack of that height. */
export function topStackBox(windowWidth: number, stackHeight: number): Box {
  const width = Math.min(stackWidth, windowWidth - 32);
  const right = windowWidth - edge;
  const top = titlebarHeight + edge;
  return { left: right - width, top, right, bottom: top + Math.max(stackHeight, oneToastHeight) };
}

export function overlaps(a: Box, b: Box): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

/** The focused field's group, when the stack at the top right would cover it; else null. */
export function fieldUnderTopStack(stackHeight: number, focused: Element | null = document.activeElement): Element | null {
  if (!focused || !focused.matches(fieldSelector) || focused.closest('.dialog, .tour')) return null;
  const group = focused.closest(fieldGroupSelector) ?? focused;
  return overlaps(group.getBoundingClientRect(), topStackBox(window.innerWidth, stackHeight)) ? group : null;
}

/** The fields a view is typed into (the search box, To do's add row) and the action of a notice
 * (Find's "How to fix", a "Try again") stay clear even unfocused: a stack over them would catch
 * the click meant for them, or hide the way out of what the notice says. */
export const keepClearSelector = '.search, .todo-add, .notice .button';

/** A view's entry field or notice action that the stack at the top right would cover; else null. */
export function entryFieldUnderTopStack(stackHeight: number): Element | null {
  const box = topStackBox(window.innerWidth, stackHeight);
  for (const field of document.querySelectorAll(keepClearSelector)) {
    if (!field.closest('.dialog, .tour') && overlaps(field.getBoundingClientRect(), box)) return field;
  }
  return null;
}

/** True while the stack should stand at the bottom right, out of the way of the field in use. */
export function useToastsLow(stack: { current: HTMLElement | null }, count: number): boolean {
  const [low, setLow] = useState(false);
  useEffect(() => {
    if (count === 0) return;
    const update = (event?: Event) => {
      // Where the focus goes: on its way out of a field, the element that takes it next.
      const next = event?.type === 'focusout' ? ((event as FocusEvent).relatedTarget as Element | null) : document.activeElement;
      // Into the stack itself (Undo, Dismiss): the stack stays put, or the button would move under the pointer.
      if (next && stack.current?.contains(next)) return;
      const height = stack.current?.offsetHeight ?? 0;
      setLow(fieldUnderTopStack(height, next) !== null || entryFieldUnderTopStack(height) !== null);
    };
    update();
    document.addEventListener('focusin', update);
    document.addEventListener('focusout', update);
    window.addEventListener('resize', update);
    return () => {
      document.removeEventListener('focusin', update);
      document.removeEventListener('focusout', update);
      window.removeEventListener('resize', update);
    };
  }, [stack, count]);
  return low;
}
