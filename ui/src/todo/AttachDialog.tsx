// "Attach a file": searches the index as the teacher types and links the file she picks.
import { useEffect, useRef, useState } from 'react';
import { api } from '../frame/commands';
import { Dialog } from '../frame/Dialog';
import { errorText } from '../frame/errors';
import { KindIcon } from '../frame/KindTile';
import { whereText } from '../frame/places';
import type { FileHit } from '../frame/types';
import { useTaskStore } from './store';

export const attachResultLimit = 20;
export const attachSearchDelay = 200;

interface AttachDialogProps {
  taskId: number;
  roots: readonly string[];
  onClose: () => void;
}

interface Answer {
  query: string;
  rows: FileHit[];
}

export function AttachDialog({ taskId, roots, onClose }: AttachDialogProps) {
  const attach = useTaskStore((state) => state.attach);
  const [text, setText] = useState('');
  const [answer, setAnswer] = useState<Answer | null>(null);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);
  const query = text.trim();

  useEffect(() => {
    if (query === '') return;
    const asked = ++latest.current;
    const timer = setTimeout(() => {
      api
        .find(query, { kinds: [], sources: [] })
        .then((result) => {
          if (asked !== latest.current) return;
          setAnswer({ query, rows: result.groups.slice(0, attachResultLimit).map((group) => group.latest) });
          setError(null);
        })
        .catch((failure: unknown) => {
          if (asked !== latest.current) return;
          setError(errorText(failure));
        });
    }, attachSearchDelay);
    return () => {
      clearTimeout(timer);
      latest.current += 1;
    };
  }, [query]);

  const pick = async (path: string) => {
    if (await attach(taskId, path)) onClose();
  };

  return (
    <Dialog title="Attach a file" testId="attach-dialog" onClose={onClose}>
      <label className="field">
        <span>Search your files</span>
        <input
          type="search"
          data-testid="attach-search"
          placeholder="A name, or a word inside the file"
          autoComplete="off"
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
      </label>
      {query !== '' && answer !== null && answer.rows.length > 0 && (
        <ul className="attach-results" aria-label="Files found">
          {answer.rows.map((file) => (
            <li key={file.path}>
              <button type="button" className="attach-option" data-testid="attach-option" onClick={() => void pick(file.path)}>
                <KindIcon kind={file.kind} />
                <span className="attach-option-text">
                  <span className="attach-option-name">{file.name}</span>
                  <span className="hint">{whereText(file.parent, roots)}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {answer !== null && answer.query === query && query !== '' && answer.rows.length === 0 && (
        <p className="empty" role="status">
          Nothing found. Try another word.
        </p>
      )}
      {error !== null && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" className="button" onClick={onClose}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}
