// A file's new name typed in its row: the stem is editable, the extension stays. Problems show
// as the user types; a taken name offers the free one.
import { Check, X } from 'lucide-react';
import { useId, useState } from 'react';
import { nameExtension, nameStem } from '../frame/places';
import type { FileHit } from '../frame/types';
import { freeNameText, nameProblem, typedStem } from './nameRules';
import { renameOne } from './selectionActions';

export interface InlineRenameProps {
  file: FileHit;
  onRenamed: () => void;
  onCancelRename: () => void;
}

export function InlineRename({ file, onRenamed, onCancelRename }: InlineRenameProps) {
  const stem = nameStem(file.name);
  const extension = nameExtension(file.name);
  const [text, setText] = useState(stem);
  const [error, setError] = useState<string | null>(null);
  const [offer, setOffer] = useState<{ stem: string; free: string } | null>(null);
  const noteId = useId();

  const problem = nameProblem(typedStem(text, extension));
  const note = offer
    ? `A file called ${offer.stem}${extension} already exists. Use ${offer.free} instead?`
    : (problem ?? error);
  const invalid = offer === null && (problem !== null || error !== null);

  const save = async (pickFree: boolean) => {
    const wanted = typedStem(text, extension);
    if (wanted === stem) {
      onCancelRename();
      return;
    }
    if (nameProblem(wanted) !== null) return;
    const outcome = await renameOne(file.path, wanted, pickFree, () => {
      setError(null);
      setOffer(null);
      onRenamed();
    });
    if (outcome.kind === 'taken') setOffer({ stem: wanted, free: freeNameText(wanted, extension) });
    else if (outcome.kind === 'failed') setError(outcome.text);
  };

  return (
    <div className="rename">
      <div className="rename-line">
        <input
          className="input rename-input"
          aria-label="New name"
          data-testid="rename-input"
          autoFocus
          autoComplete="off"
          spellCheck={false}
          aria-invalid={invalid}
          aria-describedby={noteId}
          value={text}
          onChange={(event) => {
            setText(event.target.value);
            setError(null);
            setOffer(null);
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              void save(false);
            } else if (event.key === 'Escape') {
              event.preventDefault();
              onCancelRename();
            }
          }}
        />
        {extension !== '' && <span className="rename-extension">{extension}</span>}
        <button type="button" className="icon-button" aria-label="Save name" title="Save name" onClick={() => void save(false)}>
          <Check size={20} aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" aria-label="Cancel rename" title="Cancel rename" onClick={onCancelRename}>
          <X size={20} aria-hidden="true" />
        </button>
      </div>
      <p
        id={noteId}
        className={invalid ? 'rename-note is-error' : 'rename-note'}
        data-testid="rename-note"
        aria-live="polite"
      >
        {note}
      </p>
      {offer && (
        <button type="button" className="button button-quiet align-start" data-testid="rename-use-free" onClick={() => void save(true)}>
          Use {offer.free}
        </button>
      )}
    </div>
  );
}
