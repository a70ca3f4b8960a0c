// Grey placeholder rows where a list's rows will be while it loads.
import type { CSSProperties } from 'react';

export function SkeletonRows({ label, rows = 3 }: { label: string; rows?: number }) {
  return (
    <div className="rows skeleton-rows" role="status" aria-label={`${label}...`}>
      {Array.from({ length: rows }, (_, i) => (
        <div className="skeleton-row" aria-hidden="true" key={i}>
          <span className="skeleton-tile" />
          <span className="skeleton-lines">
            <span className="skeleton-bar" style={{ '--bar-width': `${62 - 9 * i}%` } as CSSProperties} />
            <span className="skeleton-bar is-short" style={{ '--bar-width': `${38 + 6 * i}%` } as CSSProperties} />
          </span>
        </div>
      ))}
    </div>
  );
}
