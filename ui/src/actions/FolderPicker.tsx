// The dialog behind "Move to...": the folders the back end offers, and a new folder made inside
// one of them. It moves nothing; it hands the chosen folder back.
import { Folder, FolderPlus } from 'lucide-react';
import { type KeyboardEvent, useEffect, useRef, useState } from 'react';
import { api } from '../frame/commands';
import { Dialog } from '../frame/Dialog';
import { errorText } from '../frame/errors';
import { trailText } from '../frame/places';
import type { Destination } from '../frame/types';

export interface FolderPickerProps {
  count: number;
  /** Some of the files are not fresh downloads, so Word may know them by their place. */
  warnOld: boolean;
  onPick: (path: string) => void;
  onClose: () => void;
}

function warningText(count: number): string {
  return count === 1
    ? 'Recent files lists will lose this file. Find will still show it.'
    : 'Recent files lists will lose these files. Find will still show them.';
}

function useDestinations(): [Destination[], (list: Destination[]) => void, string | null, (text: string | null) => void] {
  const [destinations, setDestinations] = useState<Destination[]>([]);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    api.destinations().then(
      (list) => {
        if (live) setDestinations(list);
      },
      (failure: unknown) => {
        if (live) setError(errorText(failure));
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return [destinations, setDestinations, error, setError];
}

const folderKeys: Record<string, (index: number, count: number) => number> = {
  ArrowDown: (index, count) => Math.min(index + 1, count - 1),
  ArrowUp: (index) => Math.max(index - 1, 0),
  Home: () => 0,
  End: (_, count) => count - 1,
};

/**
 * The arrow keys, Home and End walk the folder list, as they do a list in the file manager; the
 * list is one Tab stop (the folder that has the focus keeps it), so Tab goes on to "Move here".
 */
function moveBetweenFolders(event: KeyboardEvent<HTMLDivElement>): void {
  const step = folderKeys[event.key];
  if (!step) return;
  const options = [...event.currentTarget.querySelectorAll<HTMLButtonElement>('.folder-option')];
  const index = options.indexOf(document.activeElement as HTMLButtonElement);
  if (options.length === 0 || index < 0) return;
  event.preventDefault();
  const target = options[step(index, options.length)];
  target.focus();
  target.scrollIntoView({ block: 'nearest' });
}

export function FolderPicker({ count, warnOld, onPick, onClose }: FolderPickerProps) {
  const [destinations, setDestinations, error, setError] = useDestinations();
  const [chosen, setChosen] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState('');
  // The one folder of the list that Tab reaches: the last one focused, else the chosen, else the first.
  const [current, setCurrent] = useState<string | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const focusedList = useRef(false);

  // The first folder takes the focus once the list arrives, unless the user is typing a new
  // folder's name. Until then the focus may still be on the button that opened the dialog (the
  // dialog's first control, "Move here", waits disabled for a choice).
  useEffect(() => {
    if (focusedList.current || destinations.length === 0) return;
    focusedList.current = true;
    const list = listRef.current;
    if (document.activeElement?.matches('[data-testid="new-folder-name"]')) return;
    list?.querySelector<HTMLButtonElement>('.folder-option')?.focus();
  }, [destinations]);

  const target = destinations.find((entry) => entry.path === chosen) ?? destinations[0];
  const tabStop = [current, chosen].find((path) => destinations.some((entry) => entry.path === path)) ?? destinations[0]?.path;

  const create = async () => {
    if (!target) return;
    const trimmed = name.trim();
    try {
      const path = await api.createFolder(target.path, trimmed);
      setDestinations([{ path, label: `${target.label} > ${trimmed}`, recent: false }, ...destinations]);
      setChosen(path);
      setCreating(false);
      setName('');
      setError(null);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return (
    <Dialog title={count === 1 ? 'Move this file to' : `Move ${count} files to`} onClose={onClose} testId="folder-picker">
      {warnOld && <p className="picker-warning">{warningText(count)}</p>}
      <div className="folder-list" role="group" aria-label="Folders" ref={listRef} onKeyDown={moveBetweenFolders}>
        {destinations.map((entry) => (
          <button
            type="button"
            key={entry.path}
            className="folder-option"
            aria-pressed={entry.path === chosen}
            tabIndex={entry.path === tabStop ? 0 : -1}
            onFocus={() => setCurrent(entry.path)}
            onClick={() => setChosen(entry.path)}
          >
            <Folder size={20} aria-hidden="true" className="folder-option-icon" />
            <span className="folder-option-label">{trailText(entry.label)}</span>
            {entry.recent && <span className="folder-option-hint">recent</span>}
          </button>
        ))}
      </div>
      {creating && (
        <label className="field">
          <span className="field-label">
            New folder inside {target ? trailText(target.label) : 'the chosen folder'}
          </span>
          <input
            className="input"
            data-testid="new-folder-name"
            autoFocus
            autoComplete="off"
            spellCheck={false}
            value={name}
            onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== 'Enter') return;
              event.preventDefault();
              void create();
            }}
          />
        </label>
      )}
      {error !== null && (
        <p className="field-error" role="alert" data-testid="picker-error">
          {error}
        </p>
      )}
      {/* The action first, so that it is the next Tab after the list; drawn as everywhere, last. */}
      <div className="dialog-buttons is-action-first">
        {creating ? (
          <button type="button" className="button button-primary" disabled={name.trim() === ''} onClick={() => void create()}>
            Create folder
          </button>
        ) : (
          <button
            type="button"
            className="button button-primary"
            data-testid="move-confirm"
            disabled={chosen === null}
            onClick={() => chosen !== null && onPick(chosen)}
          >
            Move here
          </button>
        )}
        <button type="button" className="button" onClick={onClose}>
          Cancel
        </button>
        {!creating && (
          <button type="button" className="button button-quiet dialog-buttons-aside" onClick={() => setCreating(true)}>
            <FolderPlus size={20} aria-hidden="true" />
            New folder
          </button>
        )}
      </div>
    </Dialog>
  );
}
