// The dialog behind "Move to...": the folders the back end offers, and a new folder made inside
// one of them. It moves nothing; it hands the chosen folder back.
import { Folder, FolderPlus } from 'lucide-react';
import { type KeyboardEvent, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { api } from '../frame/commands';
import { Dialog } from '../frame/Dialog';
import { errorText } from '../frame/errors';
import { focusInView } from '../frame/focus';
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

/** Letters typed within this time of each other make one word to look for, as in a file manager's list. */
export const typeAheadPause = 1000;

/** A folder's own name as the list shows it: the last part of its trail. */
export function folderName(label: string): string {
  const parts = trailText(label).split(' > ');
  return parts[parts.length - 1];
}

/**
 * The folder that typing `typed` goes to from the one at `from`: the next whose name starts with
 * it, around the end of the list. A single letter looks past the current folder, so pressing it
 * again steps through the names that start with it; a longer word may stay on the current one.
 */
export function typeAheadTarget(names: readonly string[], from: number, typed: string): number | null {
  const word = typed.toLocaleLowerCase();
  const repeated = [...word].every((letter) => letter === word[0]);
  const start = repeated ? from + 1 : from;
  for (let step = 0; step < names.length; step += 1) {
    const index = (start + step) % names.length;
    if (names[index].toLocaleLowerCase().startsWith(repeated ? word[0] : word)) return index;
  }
  return null;
}

/**
 * The arrow keys, Home and End walk the folder list, as they do a list in the file manager, and
 * typing a name's first letters goes to that folder; the list is one Tab stop (the folder that
 * has the focus keeps it).
 */
function useFolderKeys(): (event: KeyboardEvent<HTMLDivElement>) => void {
  const typed = useRef({ word: '', at: 0 });
  return (event) => {
    const options = [...event.currentTarget.querySelectorAll<HTMLButtonElement>('.folder-option')];
    const index = options.indexOf(document.activeElement as HTMLButtonElement);
    if (options.length === 0 || index < 0) return;
    const step = folderKeys[event.key];
    let target: number | null = null;
    if (step) {
      target = step(index, options.length);
    } else {
      const letter = event.key.length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey;
      const fresh = event.timeStamp - typed.current.at > typeAheadPause;
      // A space on its own presses the folder; within a word it is part of the name.
      if (!letter || (event.key === ' ' && (fresh || typed.current.word === ''))) return;
      typed.current = { word: (fresh ? '' : typed.current.word) + event.key, at: event.timeStamp };
      const names = options.map((option) => option.dataset.name ?? '');
      target = typeAheadTarget(names, index, typed.current.word);
    }
    event.preventDefault();
    if (target !== null) focusInView(options[target]);
  };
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
  // A folder just made: it takes the focus once it is listed (the button that made it goes).
  const [made, setMade] = useState<string | null>(null);
  const folderKeyDown = useFolderKeys();

  // The first folder takes the focus once the list arrives, unless the user is typing a new
  // folder's name. Until then the dialog's first control, New folder, has it.
  useEffect(() => {
    if (focusedList.current || destinations.length === 0) return;
    focusedList.current = true;
    const list = listRef.current;
    if (document.activeElement?.matches('[data-testid="new-folder-name"]')) return;
    list?.querySelector<HTMLButtonElement>('.folder-option')?.focus();
  }, [destinations]);

  useLayoutEffect(() => {
    if (made === null) return;
    setMade(null);
    const option = [...(listRef.current?.querySelectorAll<HTMLButtonElement>('.folder-option') ?? [])].find(
      (candidate) => candidate.dataset.path === made,
    );
    if (option) focusInView(option);
  }, [made]);

  const target = destinations.find((entry) => entry.path === chosen) ?? destinations[0];
  const tabStop = [current, chosen].find((path) => destinations.some((entry) => entry.path === path)) ?? destinations[0]?.path;

  const create = async () => {
    if (!target) return;
    const trimmed = name.trim();
    try {
      const path = await api.createFolder(target.path, trimmed);
      setDestinations([{ path, label: `${target.label} > ${trimmed}`, recent: false }, ...destinations]);
      setChosen(path);
      setMade(path);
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
      <div className="folder-list" role="group" aria-label="Folders" ref={listRef} onKeyDown={folderKeyDown}>
        {destinations.map((entry) => (
          <button
            type="button"
            key={entry.path}
            className="folder-option"
            data-path={entry.path}
            data-name={folderName(entry.label)}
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
      {/* In the order they are drawn: New folder apart at the start, the action last. */}
      <div className="dialog-buttons">
        {!creating && (
          <button type="button" className="button button-quiet dialog-buttons-aside" onClick={() => setCreating(true)}>
            <FolderPlus size={20} aria-hidden="true" />
            New folder
          </button>
        )}
        <button type="button" className="button" onClick={onClose}>
          Cancel
        </button>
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
      </div>
    </Dialog>
  );
}
