// One indexed file and what can be done with it: select, preview, open, show in its folder, copy,
// pin, and unfold its copies and the other files of the same name.
import { ChevronRight, Copy, FolderOpen, Pin } from 'lucide-react';
import { useId, useState } from 'react';
import type { KeyboardEvent } from 'react';
import { flushSync } from 'react-dom';
import { InlineRename } from '../actions/InlineRename';
import { focusFirst, focusNow, rowSelector } from '../frame/focus';
import { KindTile } from '../frame/KindTile';
import { isProgram, whereText } from '../frame/places';
import type { FileHit } from '../frame/types';
import { useTourStore } from '../tour/store';
import { copyFile, openFile, revealFile, setPinned } from './fileActions';
import { moveRowFocus } from './rowFocus';
import { copiesLabel, originLine, sameNameLabel, snippetHtml } from './rowText';
import { useFindStore } from './store';

export interface FileRowProps {
  file: FileHit;
  roots: readonly string[];
  /** The row heads a group of results. */
  latest?: boolean;
  others?: FileHit[];
  sameName?: FileHit[];
  /** A walkthrough sample: every control is switched off. */
  sample?: boolean;
  /** Carries the walkthrough's "recent" and "open" anchors. */
  tourOpen?: boolean;
  compact?: boolean;
  /** No checkbox, no pin, never selected. */
  browse?: boolean;
  /** The file's rename field may open here; false where another row of the same file holds it. */
  renameHere?: boolean;
}

const originTones: Record<string, string> = {
  Messenger: 'is-messenger',
  Gmail: 'is-gmail',
  'Google Drive': 'is-drive',
  DepEd: 'is-deped',
};

/** "Open the program" for programs and scripts (by extension, or by the index's program fact). */
export function openLabel(extension: string, program = false): string {
  return program || isProgram(extension) ? 'Open the program' : 'Open';
}

/** What the keys do on a row, told to assistive technology; the pointer's way is the tooltip. */
export const rowKeysText = 'Space shows the preview. Enter opens the file.';

/**
 * A comma for assistive technology between the parts of a row. The row is named by what it shows,
 * file name first, so that a spoken or typed name matches the screen; the commas keep the parts apart.
 */
function Pause() {
  return <span className="visually-hidden">, </span>;
}

function classes(...names: (string | false)[]): string {
  return names.filter(Boolean).join(' ');
}

interface FoldProps {
  files: FileHit[];
  label: string;
  hideLabel: string;
  testId: string;
  roots: readonly string[];
}

/** A group's further members, folded away until asked for; they are ordinary rows. */
function Fold({ files, label, hideLabel, testId, roots }: FoldProps) {
  const [open, setOpen] = useState(false);
  if (files.length === 0) return null;
  return (
    <div className="row-fold" data-testid={testId}>
      <button
        type="button"
        className="fold-toggle"
        aria-expanded={open}
        data-testid={`${testId}-toggle`}
        onClick={() => setOpen(!open)}
      >
        <ChevronRight size={18} aria-hidden="true" className="fold-chevron" />
        {open ? hideLabel : label}
      </button>
      {open && (
        <div className="row-fold-rows">
          {files.map((file) => (
            <FileRow key={file.path} file={file} roots={roots} />
          ))}
        </div>
      )}
    </div>
  );
}

export function FileRow({
  file,
  roots,
  latest = false,
  others = [],
  sameName = [],
  sample = false,
  tourOpen = false,
  compact = false,
  browse = false,
  renameHere = true,
}: FileRowProps) {
  const selected = useFindStore((state) => !browse && state.selected.includes(file.path));
  const previewed = useFindStore((state) => state.previewPath === file.path);
  const renaming = useFindStore((state) => !browse && renameHere && state.renaming === file.path);
  const tourActive = useTourStore((state) => state.active);

  const keysId = useId();
  const origin = originLine(file);
  const place = whereText(file.parent, roots);
  const headsCopies = latest && others.length > 0;
  const open = openLabel(file.ext, file.program);

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      moveRowFocus(event.currentTarget, event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      void openFile(file.path);
    }
  };

  return (
    <div className="file-row-group">
      <div
        className={classes(
          'row',
          selected && 'is-selected',
          previewed && 'is-previewed',
          tourActive && tourOpen && 'is-revealed',
          compact && 'is-compact',
          browse && 'is-browse',
        )}
        data-testid="file-row"
        data-path={file.path}
        data-tour={tourOpen ? 'recent' : undefined}
      >
        {!browse && (
          <input
            type="checkbox"
            className="row-check"
            aria-label={`Select ${file.name}`}
            checked={selected}
            disabled={sample}
            onChange={() => useFindStore.getState().toggleSelected(file.path)}
          />
        )}
        <KindTile kind={file.kind} extension={file.ext} program={file.program} />
        {renaming ? (
          <InlineRename
            file={file}
            onRenamed={() => {
              // The row shows its name again at once and holds the focus while the list refreshes.
              flushSync(() => useFindStore.getState().setRenaming(null));
              focusNow(rowSelector(file.path));
            }}
            onCancelRename={() => {
              useFindStore.getState().setRenaming(null);
              void focusFirst(rowSelector(file.path));
            }}
          />
        ) : (
          <button
            type="button"
            className="row-body"
            aria-expanded={previewed}
            aria-describedby={sample ? undefined : keysId}
            title={sample ? undefined : 'Click to preview, double-click to open'}
            disabled={sample}
            onClick={() => useFindStore.getState().setPreview(previewed ? null : file.path)}
            onDoubleClick={() => void openFile(file.path)}
            onKeyDown={onKeyDown}
          >
            <span className="row-name">
              <span className="row-name-text">{file.name}</span>
              {headsCopies && (
                <>
                  <Pause />
                  <span className="badge">Latest</span>
                </>
              )}
              {sample && (
                <>
                  <Pause />
                  <span className="badge">Sample</span>
                </>
              )}
            </span>
            <Pause />
            <span className="row-origin">
              {file.originLabel && file.downloadedAt !== null && (
                <span className={classes('origin-dot', originTones[file.originLabel] ?? 'is-other')} aria-hidden="true" />
              )}
              {origin}
            </span>
            <Pause />
            <span className="row-place">{place}</span>
            {file.snippet && (
              <>
                <Pause />
                <span className="row-snippet" dangerouslySetInnerHTML={{ __html: snippetHtml(file.snippet) }} />
              </>
            )}
          </button>
        )}
        {!sample && (
          <span id={keysId} hidden>
            {rowKeysText}
          </span>
        )}
        <div className="row-actions">
          <button
            type="button"
            className="button row-open"
            aria-label={`${open} ${file.name}`}
            data-tour={tourOpen ? 'open' : undefined}
            disabled={sample}
            onClick={() => void openFile(file.path)}
          >
            {open}
          </button>
          <button
            type="button"
            className="icon-button row-tool"
            aria-label={`Show ${file.name} in its folder`}
            title="Show in folder"
            disabled={sample}
            onClick={() => void revealFile(file.path)}
          >
            <FolderOpen size={20} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="icon-button row-tool"
            aria-label={`Copy ${file.name}`}
            title="Copy the file to paste into a message"
            disabled={sample}
            onClick={() => void copyFile(file.path)}
          >
            <Copy size={20} aria-hidden="true" />
          </button>
          {!browse && (
            <button
              type="button"
              className="icon-button row-pin"
              aria-pressed={file.pinned}
              aria-label={`${file.pinned ? 'Unpin' : 'Pin'} ${file.name}`}
              title={file.pinned ? 'Unpin' : 'Pin to the top'}
              disabled={sample}
              onClick={(event) => void setPinned(file.path, !file.pinned, event.currentTarget)}
            >
              <Pin size={20} aria-hidden="true" fill={file.pinned ? 'currentColor' : 'none'} />
            </button>
          )}
        </div>
      </div>
      <Fold files={others} label={copiesLabel(others.length)} hideLabel="Hide copies" testId="copies" roots={roots} />
      <Fold
        files={sameName}
        label={sameNameLabel(sameName.length)}
        hideLabel="Hide the files with the same name"
        testId="same-name"
        roots={roots}
      />
    </div>
  );
}
