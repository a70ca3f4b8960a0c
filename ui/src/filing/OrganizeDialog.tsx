// The organiser's confirmation: what the plan does in School Files terms (how many files into
// which folders, which are new, every file on request), "Not now" and the confirm button. The
// dialog calls no command; its opener runs the plan.
import { ChevronDown, ChevronRight, Folder } from 'lucide-react';
import { useState } from 'react';
import { Dialog } from '../frame/Dialog';
import './filing.css';
import { filesIntoFolders, newFolderCount, schoolFilesPath } from './organize';
import type { OrganizePlan } from './types';

/** The most folders the folder list names. */
export const organizeFoldersShown = 8;

interface OrganizeDialogProps {
  plan: OrganizePlan;
  schoolFiles: string;
  busy: boolean;
  onConfirm: () => void;
  onClose: () => void;
}

function newFolderSentence(count: number): string {
  if (count === 0) return '';
  return count === 1 ? ' 1 new folder will be made in School Files.' : ` ${count} new folders will be made in School Files.`;
}

export function OrganizeDialog({ plan, schoolFiles, busy, onConfirm, onClose }: OrganizeDialogProps) {
  const [everyFile, setEveryFile] = useState(false);
  const moves = plan.moves.length;
  const hidden = plan.folders.length - organizeFoldersShown;
  return (
    <Dialog
      title={`Organize ${filesIntoFolders(moves, plan.folders.length)}?`}
      testId="organize-dialog"
      onClose={busy ? () => undefined : onClose}
    >
      <p>
        Grade and subject come from each file name. Files with no clue go by type and month.
        {newFolderSentence(newFolderCount(plan))}
      </p>
      <ul className="folder-list organize-folders" aria-label="Folders">
        {plan.folders.slice(0, organizeFoldersShown).map((folder) => (
          <li className="organize-folder" key={folder.dir}>
            <Folder size={18} aria-hidden="true" />
            <span className="organize-folder-name">{schoolFilesPath(folder.dir, schoolFiles)}</span>
            {!folder.exists && <span className="organize-new">new</span>}
            <span className="section-count">{folder.count === 1 ? '1 file' : `${folder.count} files`}</span>
          </li>
        ))}
        {hidden > 0 && <li className="organize-more">{hidden === 1 ? 'and 1 more folder' : `and ${hidden} more folders`}</li>}
      </ul>
      <button
        type="button"
        className="button button-quiet align-start"
        data-testid="organize-every-file"
        aria-expanded={everyFile}
        onClick={() => setEveryFile(!everyFile)}
      >
        {everyFile ? <ChevronDown size={18} aria-hidden="true" /> : <ChevronRight size={18} aria-hidden="true" />}
        {everyFile ? 'Hide the files' : 'See every file'}
      </button>
      {everyFile && (
        <ul className="organize-files" aria-label="Every file and where it goes">
          {plan.moves.map((move) => (
            <li key={move.path}>
              <strong>{move.name}</strong>
              <span>
                to {schoolFilesPath(move.destDir, schoolFiles)} ({move.reason})
              </span>
            </li>
          ))}
        </ul>
      )}
      {plan.skipped > 0 && (
        <p className="field-note">
          {plan.skipped === 1
            ? '1 shortcut, installer or zip file stays where it is.'
            : `${plan.skipped} shortcuts, installers and zip files stay where they are.`}
        </p>
      )}
      <p className="field-note">One Undo puts everything back.</p>
      <div className="dialog-buttons">
        <button type="button" className="button" onClick={onClose} disabled={busy}>
          Not now
        </button>
        <button type="button" className="button button-primary" data-testid="organize-confirm" onClick={onConfirm} disabled={busy}>
          {busy ? 'Organizing...' : moves === 1 ? 'Organize 1 file' : `Organize ${moves.toLocaleString()} files`}
        </button>
      </div>
    </Dialog>
  );
}
