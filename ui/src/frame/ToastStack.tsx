// The toasts on screen, newest last; pointing at one or tabbing into it holds its timer. The
// polite live region stays in the page even while no toast shows, so that the first one is
// announced. F6 takes the focus to the newest toast and back. The stack stands in a band of its
// own below the main area, so that no toast covers a row's buttons, a field or a notice.
import { AlertCircle, CircleCheck, History, Undo2, X } from 'lucide-react';
import { type RefObject, useEffect, useLayoutEffect, useRef } from 'react';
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

function toggleToastFocus(stack: HTMLElement): void {
  const toasts = stack.querySelectorAll<HTMLElement>('[data-testid="toast"]');
  const newest = toasts[toasts.length - 1];
  const active = document.activeElement;
  if (active instanceof HTMLElement && stack.contains(active)) {
    goBack();
    return;
  }
  if (!newest) return;
  noteFocusBeforeToasts(active);
  newest.querySelector<HTMLElement>('[data-testid="toast-undo"], button')?.focus();
}

/** The toast's way to the Activity view: the toast goes, and the focus lands on the view's title. */
function openActivity(toast: Toast): void {
  const store = useAppStore.getState();
  store.dismissToast(toast.id);
  store.setView('activity');
  void focusFirst();
}

function ToastItem({ toast }: { toast: Toast }) {
  const holdToast = useAppStore((state) => state.holdToast);
  const releaseToast = useAppStore((state) => state.releaseToast);
  const dismissToast = useAppStore((state) => state.dismissToast);
  const element = useRef<HTMLDivElement>(null);
  const isError = toast.kind === 'error';
  const Icon = isError ? AlertCircle : CircleCheck;
  const hold = () => holdToast(toast.id);
  const release = () => releaseToast(toast.id);

  // A toast that goes while it has the focus hands it back rather than drop it to the page.
  useLayoutEffect(() => {
    const node = element.current;
    return () => {
      if (node === null || !node.contains(document.activeElement)) return;
      if (!goBack()) void focusIfNothingFocused();
    };
  }, []);

  return (
    <div
      className={isError ? 'toast toast-error' : 'toast'}
      role={isError ? 'alert' : 'status'}
      data-testid="toast"
      ref={element}
      onMouseEnter={hold}
      onMouseLeave={release}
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

/** Between the main area and the toasts below it, as between the main area and the window's edge. */
const toastBandGap = 12;

/**
 * While toasts show, the main area gives up the height of the stack at its foot (the stylesheet
 * reads `--toast-room`). The view keeps its top, so nothing moves under the pointer; what stood
 * at its foot is scrolled to.
 */
function useToastRoom(ref: RefObject<HTMLDivElement | null>, count: number) {
  useLayoutEffect(() => {
    const stack = ref.current;
    const app = stack?.parentElement;
    if (!stack || !app) return;
    const fit = () => app.style.setProperty('--toast-room', count === 0 ? '0px' : `${stack.offsetHeight + toastBandGap}px`);
    fit();
    const growing = new ResizeObserver(fit);
    growing.observe(stack);
    return () => {
      growing.disconnect();
      app.style.removeProperty('--toast-room');
    };
  }, [ref, count]);
}

export function ToastStack() {
  const toasts = useAppStore((state) => state.toasts);
  const stack = useRef<HTMLDivElement>(null);
  useToastRoom(stack, toasts.length);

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
      {toasts.map((toast) => (
        <ToastItem toast={toast} key={toast.id} />
      ))}
    </div>
  );
}
