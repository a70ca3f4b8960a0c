// The bar that floats over Find's rows while files are selected: Move to, Rename, Pin, Recycle
// Bin and Clear selection, with the folder picker and the recycle confirmation they open.
import { FolderInput, Pencil, Pin, Trash2, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useFindStore } from '../find/store';
import { Dialog } from '../frame/Dialog';
import { isDialogOpen } from '../frame/shortcuts';
import type { FileHit } from '../frame/types';
import { FolderPicker } from './FolderPicker';
import { movesOldFiles, selectedFiles } from './selection';
import { clearSelected, moveSelected, pinSelected, recycleSelected } from './selectionActions';

export interface ActionBarProps {
  /** Opens the rename field of the one selected file. */
  onRename: (path: string) => void;
}

const namesListed = 5;

export function fileCountText(count: number): string {
  return count === 1 ? '1 file' : `${count} files`;
}

function RecycleConfirm({ files, onConfirm, onClose }: { files: FileHit[]; onConfirm: () => void; onClose: () => void }) {
  const one = files.length === 1;
  const rest = files.length - namesListed;
  return (
    <Dialog
      title={one ? 'Move this file to the Trash?' : `Move ${files.length} files to the Trash?`}
      onClose={onClose}
      testId="recycle-confirm"
    >
      <ul className="dialog-files" aria-label="Files">
        {files.slice(0, namesListed).map((file) => (
          <li key={file.path}>{file.name}</li>
        ))}
        {rest > 0 && <li className="more">and {rest} more</li>}
      </ul>
      <p>
        {one ? 'A file on this computer goes' : 'Files on this computer go'} to the Trash, so you can bring{' '}
        {one ? 'it' : 'them'} back from Activity or from the Trash. A file on a flash drive or a network folder
        stays where it is.
      </p>
      <div className="dialog-buttons">
        <button type="button" className="button" onClick={onClose}>
          {one ? 'Keep it' : 'Keep them'}
        </button>
        <button type="button" className="button button-primary" onClick={onConfirm}>
          Move to Trash
        </button>
      </div>
    </Dialog>
  );
}

type OpenDialog = 'none' | 'picker' | 'recycle';

export function ActionBar({ onRename }: ActionBarProps) {
  const selected = useFindStore((state) => state.selected);
  const result = useFindStore((state) => state.result);
  const [dialog, setDialog] = useState<OpenDialog>('none');
  const barRef = useRef<HTMLDivElement>(null);
  const shown = selected.length > 0;

  // Shift+F10 and the context-menu key reach the bar from anywhere in the view.
  useEffect(() => {
    if (!shown) return;
    const onKey = (event: KeyboardEvent) => {
      const wanted = (event.key === 'F10' && event.shiftKey) || event.key === 'ContextMenu';
      if (!wanted || isDialogOpen()) return;
      event.preventDefault();
      barRef.current?.querySelector<HTMLButtonElement>('button')?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [shown]);

  if (!shown) return null;

  const files = selectedFiles(result, selected);
  const one = selected.length === 1;
  const close = () => setDialog('none');

  return (
    <>
      <div className="action-bar" role="toolbar" aria-label="Selected files" data-testid="action-bar" ref={barRef}>
        <span className="action-bar-count" data-testid="action-bar-count" aria-live="polite">
          {fileCountText(selected.length)}
          <span className="visually-hidden">
            {` selected. Shift+F10 goes to ${one ? 'Move to, Rename, Pin' : 'Move to, Pin'} and Trash.`}
          </span>
        </span>
        <span className="action-bar-divider" aria-hidden="true" />
        <button type="button" className="button button-subtle" onClick={() => setDialog('picker')}>
          <FolderInput size={20} aria-hidden="true" />
          Move to...
        </button>
        {one && (
          <button type="button" className="button button-subtle" onClick={() => onRename(selected[0])}>
            <Pencil size={20} aria-hidden="true" />
            Rename
          </button>
        )}
        <button type="button" className="button button-subtle" onClick={() => void pinSelected()}>
          <Pin size={20} aria-hidden="true" />
          Pin
        </button>
        <button type="button" className="button button-subtle" onClick={() => setDialog('recycle')}>
          <Trash2 size={20} aria-hidden="true" />
          Trash
        </button>
        <span className="action-bar-divider" aria-hidden="true" />
        <button type="button" className="icon-button" aria-label="Clear selection" title="Clear selection" onClick={clearSelected}>
          <X size={20} aria-hidden="true" />
        </button>
      </div>
      {dialog === 'picker' && (
        <FolderPicker
          count={selected.length}
          warnOld={movesOldFiles(files, Math.floor(Date.now() / 1000))}
          onClose={close}
          onPick={(folder) => {
            close();
            void moveSelected(folder);
          }}
        />
      )}
      {dialog === 'recycle' && (
        <RecycleConfirm
          files={files}
          onClose={close}
          onConfirm={() => {
            close();
            void recycleSelected();
          }}
        />
      )}
    </>
  );
}
