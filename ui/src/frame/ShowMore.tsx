// "Showing 20 of 1,234" and the button that shows the next step.
import { ChevronDown } from 'lucide-react';
import { showMoreLabel } from './paging';

interface ShowMoreProps {
  shown: number;
  total: number;
  step: number;
  onMore: () => void;
  testId: string;
}

export function ShowMore({ shown, total, step, onMore, testId }: ShowMoreProps) {
  const label = showMoreLabel(shown, total, step);
  if (label === null) return null;
  return (
    <div className="show-more" data-testid={testId}>
      <span className="show-more-count">
        Showing {shown.toLocaleString()} of {total.toLocaleString()}
      </span>
      <button type="button" className="button" onClick={onMore}>
        <ChevronDown size={18} aria-hidden="true" />
        {label}
      </button>
    </div>
  );
}
