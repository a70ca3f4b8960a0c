// The window's own title bar (the window has no system frame): its drag area and, inside the
// program, the minimise, maximise and close buttons.
import { useEffect, useState } from 'react';
import type { ReactNode } from 'react';
import { useAppStore } from './appStore';
import { insideShell, windowCommand } from './shell';
import type { WindowOperation } from './shell';
import { failureText } from './errors';

// The window buttons' 10 by 10 line drawings, in the current text colour.
function Drawing({ children }: { children: ReactNode }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" aria-hidden="true">
      {children}
    </svg>
  );
}

const minimizeDrawing = <path d="M0 5.5h10" />;
const maximizeDrawing = <rect x="0.5" y="0.5" width="9" height="9" />;
const restoreDrawing = (
  <>
    <rect x="0.5" y="2.5" width="7" height="7" />
    <path d="M2.5 2.5v-2h7v7h-2" />
  </>
);
const closeDrawing = <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" />;

function WindowButtons() {
  const fail = useAppStore((state) => state.fail);
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let current = true;
    const ask = () => {
      windowCommand('isMaximized').then(
        (answer) => {
          if (current) setMaximized(answer === true);
        },
        (failure: unknown) => console.warn('Kelbo: could not read the window state', failureText(failure)),
      );
    };
    ask();
    window.addEventListener('resize', ask);
    return () => {
      current = false;
      window.removeEventListener('resize', ask);
    };
  }, []);

  const run = (operation: WindowOperation) => () => {
    windowCommand(operation).catch(fail);
  };
  const middle = maximized ? 'Restore' : 'Maximize';
  return (
    <div className="window-buttons">
      <button type="button" className="window-button" aria-label="Minimize" title="Minimize" onClick={run('minimize')}>
        <Drawing>{minimizeDrawing}</Drawing>
      </button>
      <button type="button" className="window-button" aria-label={middle} title={middle} onClick={run('toggleMaximize')}>
        <Drawing>{maximized ? restoreDrawing : maximizeDrawing}</Drawing>
      </button>
      <button type="button" className="window-button is-close" aria-label="Close" title="Close" onClick={run('close')}>
        <Drawing>{closeDrawing}</Drawing>
      </button>
    </div>
  );
}

// The shell moves the window on a press on the bar itself (not on its buttons) and toggles
// maximised on a double press: its drag-region marker says where.
export function TitleBar() {
  return (
    <header className="titlebar" data-testid="titlebar" data-kelbo-drag-region="">
      {insideShell() && <WindowButtons />}
    </header>
  );
}
