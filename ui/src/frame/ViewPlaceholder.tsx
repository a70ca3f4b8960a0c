// Stands in the main area for a view that is not built yet: its title, and a plain line that
// says so. It offers nothing it cannot do.
import type { ReactNode } from 'react';
import type { AppInfo } from './types';

/** What the application root passes every view. */
export interface ViewProps {
  info: AppInfo;
}

export function ViewPlaceholder({ title, testId, children }: { title: string; testId: string; children?: ReactNode }) {
  return (
    <section className="view" data-testid={testId}>
      <header className="view-head">
        <h1 className="view-title">{title}</h1>
        <p className="view-lead">This part of Kelbo is not built yet.</p>
      </header>
      {children}
    </section>
  );
}
