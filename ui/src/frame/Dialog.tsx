// The modal dialog shell of every dialog: focus goes in and comes back, Escape and the backdrop
// close it, Tab stays inside.
import { useEffect, useRef } from 'react';
import type { ReactNode } from 'react';
import { focusIfNothingFocused, isTabKey, trapFocus } from './focus';

interface DialogProps {
  title: string;
  children: ReactNode;
  onClose: () => void;
  testId: string;
}

export function Dialog({ title, children, onClose, testId }: DialogProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = dialogRef.current?.querySelector<HTMLElement>('button, input, [tabindex]');
    first?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        // The key closes the dialog and does nothing else: a search field that kept the focus
        // would otherwise clear itself too.
        event.preventDefault();
        closeRef.current();
      }
      else if (isTabKey(event) && dialogRef.current) trapFocus(event, dialogRef.current);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      // The opener may have gone with what the dialog did: then the view's own choice, or the
      // search box, rather than the page body.
      if (opener?.isConnected) opener.focus();
      else void focusIfNothingFocused();
    };
  }, []);

  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) closeRef.current();
      }}
    >
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby="dialog-title" data-testid={testId} ref={dialogRef}>
        <h2 id="dialog-title">{title}</h2>
        {children}
      </div>
    </div>
  );
}
