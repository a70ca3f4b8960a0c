// The toasts on screen, newest last; pointing at one or tabbing into it holds its timer. The
// polite live region stays in the page even while no toast shows, so that the first one is
// announced. F6 takes the focus to the newest toast and back. The toasts stand in the title bar,
// in the stretch left of the window buttons that holds no control: no toast covers a row's
// buttons, a field or a notice, and no control moves when a toast comes or goes. There is room
// for one toast there; the newest stands in front and the older ones wait behind it, out of
// reach, until it goes.
import { AlertCircle, CircleCheck, History, Undo2, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef } from 'react';
import { offersUndo, useAppStore } from './appStore';
import type { Toast } from './appStore';
import { focusBeforeToasts, focusFirst, focusIfNothingFocused, noteFocusBeforeToasts } from './focus';
import { isDialogOpen, isToastShortcut } from './shortcuts';
import { undoToast } from './undo';

/** Told with every toast that offers Undo, to assistive technology only. */
export const undoHintText = 'Press Ctrl+Z to undo, or F6 to reach this message.';

// Where the focus was before it came to a toast (by F6 or a click on its button): it goes back
// there when the user leaves the toast with Escape or F6, or when the toast goes away under the focus.
function goBack(): boolean {
  const target = focusBeforeToasts();
  if (target === null) return false;
  target.focus();
  return true;
}

/** The first button of the newest toast, the one in front: its Undo, else Dismiss. */
function frontButton(stack: Element | null): HTMLElement | null {
  const toasts = stack?.querySelectorAll('[data-testid="toast"]') ?? [];
  const newest = toasts[toasts.length - 1];
  return newest?.querySelector<HTMLElement>('[data-testid="toast-undo"], button') ?? null;
}

function toggleToastFocus(stack: HTMLElement): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && stack.contains(active)) {
    goBack();
    return;
  }
  const button = frontButton(stack);
  if (button === null) return;
  noteFocusBeforeToasts(active);
  button.focus();
}

/** The toast's way to the Activity view: the toast goes, and the focus lands on the view's title. */
function openActivity(toast: Toast): void {
  const store = useAppStore.getState();
  store.dismissToast(toast.id);
  store.setView('activity');
  void focusFirst();
}

/** `behind`: how many newer toasts stand in front of this one (0 for the newest). */
function ToastItem({ toast, behind }: { toast: Toast; behind: number }) {
  const holdToast = useAppStore((state) => state.holdToast);
  const releaseToast = useAppStore((state) => state.releaseToast);
  const dismissToast = useAppStore((state) => state.dismissToast);
  const element = useRef<HTMLDivElement>(null);
  const isError = toast.kind === 'error';
  const Icon = isError ? AlertCircle : CircleCheck;
  const pointed = useRef(false);
  const hold = () => holdToast(toast.id);
  const release = () => releaseToast(toast.id);
  const pointAway = () => {
    if (!pointed.current) return;
    pointed.current = false;
    release();
  };

  // A toast that goes while it has the focus hands it back rather than drop it to the page.
  useLayoutEffect(() => {
    const node = element.current;
    return () => {
      if (node === null || !node.contains(document.activeElement)) return;
      if (!goBack()) void focusIfNothingFocused();
    };
  }, []);

  // Sent behind a newer toast, it is out of reach: the pointer no longer holds it, and the focus
  // goes on to the toast in front.
  useLayoutEffect(() => {
    const node = element.current;
    if (behind === 0 || node === null) return;
    pointAway();
    if (node.contains(document.activeElement)) frontButton(node.parentElement)?.focus();
  }, [behind]);

  return (
    <div
      className={isError ? 'toast toast-error' : 'toast'}
      role={isError ? 'alert' : 'status'}
      data-testid="toast"
      data-behind={behind}
      inert={behind > 0}
      ref={element}
      onMouseEnter={() => {
        pointed.current = true;
        hold();
      }}
      onMouseLeave={pointAway}
      onFocus={(event) => {
        const from = event.relatedTarget as Element | null;
        if (event.currentTarget.contains(from)) return;
        hold();
        // Clicked into from the page (F6 notes its origin itself): remember where the user was.
        if (from !== null && !from.closest('[data-testid="toasts"]')) noteFocusBeforeToasts(from);
      }}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) release();
      }}
      onKeyDown={(event) => {
        if (event.key === 'Escape' && goBack()) event.stopPropagation();
      }}
    >
      <Icon size={22} aria-hidden="true" className="toast-icon" />
      <div className="toast-body">
        <span className="toast-text">{toast.text}</span>
        {offersUndo(toast) && <span className="visually-hidden"> {undoHintText}</span>}
        {(offersUndo(toast) || toast.activity) && (
          <span className="toast-actions">
            {offersUndo(toast) && (
              <button type="button" className="button button-quiet" data-testid="toast-undo" onClick={() => void undoToast(toast)}>
                <Undo2 size={18} aria-hidden="true" />
                Undo
              </button>
            )}
            {toast.activity && (
              <button type="button" className="button button-quiet" data-testid="toast-activity" onClick={() => openActivity(toast)}>
                <History size={18} aria-hidden="true" />
                Activity
              </button>
            )}
          </span>
        )}
      </div>
      <button type="button" className="icon-button" aria-label="Dismiss" onClick={() => dismissToast(toast.id)}>
        <X size={20} aria-hidden="true" />
      </button>
    </div>
  );
}

export function ToastStack() {
  const toasts = useAppStore((state) => state.toasts);
  const stack = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isToastShortcut(event) || isDialogOpen() || stack.current === null) return;
      event.preventDefault();
      toggleToastFocus(stack.current);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div className="toasts" aria-live="polite" data-testid="toasts" ref={stack}>
      {toasts.map((toast, index) => (
        <ToastItem toast={toast} behind={toasts.length - 1 - index} key={toast.id} />
      ))}
    </div>
  );
}
