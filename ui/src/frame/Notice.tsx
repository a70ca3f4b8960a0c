// An inline notice that a load failed, with "Try again".
import { AlertCircle } from 'lucide-react';

interface NoticeProps {
  text: string;
  onRetry: () => void;
  testId: string;
  /** Content stays on screen beside it: announce politely instead of at once. */
  quiet?: boolean;
}

export function Notice({ text, onRetry, testId, quiet = false }: NoticeProps) {
  return (
    <p className="notice" data-testid={testId} role={quiet ? 'status' : 'alert'}>
      <AlertCircle size={18} aria-hidden="true" className="notice-icon" />
      <span className="notice-text">{text}</span>
      <button type="button" className="button button-quiet" data-testid={`${testId}-retry`} onClick={onRetry}>
        Try again
      </button>
    </p>
  );
}
