// The toasts on screen, newest last; pointing at one or tabbing into it holds its timer.
import { AlertCircle, CircleCheck, Undo2, X } from 'lucide-react';
import { useRef } from 'react';
import { offersUndo, useAppStore } from './appStore';
import type { Toast } from './appStore';
import { useToastsLow } from './toastPlacement';
import { undoToast } from './undo';

function ToastItem({ toast }: { toast: Toast }) {
  const holdToast = useAppStore((state) => state.holdToast);
  const releaseToast = useAppStore((state) => state.releaseToast);
  const dismissToast = useAppStore((state) => state.dismissToast);
  const isError = toast.kind === 'error';
  const Icon = isError ? AlertCircle : CircleCheck;
  const hold = () => holdToast(toast.id);
  const release = () => releaseToast(toast.id);
  return (
    <div
      className={isError ? 'toast toast-error' : 'toast'}
      role={isError ? 'alert' : 'status'}
      data-testid="toast"
      onMouseEnter={hold}
      onMouseLeave={release}
      onFocus={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) hold();
      }}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) release();
      }}
    >
      <Icon size={22} aria-hidden="true" className="toast-icon" />
      <span className="toast-text">{toast.text}</span>
      {offersUndo(toast) && (
        <button type="button" className="button button-quiet" data-testid="toast-undo" onClick={() => void undoToast(toast)}>
          <Undo2 size={18} aria-hidden="true" />
          Undo
        </button>
      )}
      <button type="button" className="icon-button" aria-label="Dismiss" onClick={() => dismissToast(toast.id)}>
        <X size={20} aria-hidden="true" />
      </button>
    </div>
  );
}

export function ToastStack() {
  const toasts = useAppStore((state) => state.toasts);
  const stack = useRef<HTMLDivElement>(null);
  const low = useToastsLow(stack, toasts.length);
  if (toasts.length === 0) return null;
  return (
    <div className={low ? 'toasts is-low' : 'toasts'} aria-live="polite" ref={stack}>
      {toasts.map((toast) => (
        <ToastItem toast={toast} key={toast.id} />
      ))}
    </div>
  );
}
