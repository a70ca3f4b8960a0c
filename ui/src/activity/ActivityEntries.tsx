// One list entry of Activity: a batch block with its failed and still-moved files, or the row of
// a single change, each with Undo, Show in folder and the state of what could not be done.
import { AlertTriangle, Copy, FolderInput, FolderOpen, FolderPlus, HardDrive, Pencil, RotateCcw, Trash2 } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { relativeDate } from '../frame/dates';
import type { Op } from '../frame/types';
import { revealFile } from '../find/fileActions';
import { baseName, batchFrom, batchTitle, canShowInFolder, isWaiting, opText, recycleLostMessage } from './opText';
import { undoAll, undoOne } from './viewActions';

const kindIcons: Record<string, LucideIcon> = {
  rename: Pencil,
  newFolder: FolderPlus,
  recycle: Trash2,
  copy: Copy,
};

function classes(...names: (string | false)[]): string {
  return names.filter(Boolean).join(' ');
}

function EntryIcon({ op, filed = false }: { op: Op; filed?: boolean }) {
  const failed = op.status === 'failed';
  const Icon = isWaiting(op) ? HardDrive : failed ? AlertTriangle : (kindIcons[op.kind] ?? FolderInput);
  return (
    <span className={classes('activity-mark', filed && 'is-filed', failed && 'is-warning')} aria-hidden="true">
      <Icon size={20} />
    </span>
  );
}

function ShowInFolder({ op }: { op: Op }) {
  return (
    <button
      type="button"
      className="icon-button"
      data-testid="activity-show"
      title="Show in folder"
      aria-label={`Show ${baseName(op.dst)} in its folder`}
      onClick={() => void revealFile(op.dst ?? op.src)}
    >
      <FolderOpen size={20} aria-hidden="true" />
    </button>
  );
}

/** `what` is the entry's title, so that each Undo says which change it takes back. */
function UndoButton({ id, what }: { id: number; what: string }) {
  return (
    <button type="button" className="button" data-testid="undo" aria-label={`Undo: ${what}`} onClick={() => void undoOne(id)}>
      Undo
    </button>
  );
}

function UndoneState() {
  return (
    <span className="activity-state">
      <RotateCcw size={18} aria-hidden="true" />
      Undone
    </span>
  );
}

/** A change an exit cut short on a drive that is away: nothing to offer until Kelbo has settled it. */
function WaitingState() {
  return <span className="activity-state">Waiting</span>;
}

function FailedActions({ op }: { op: Op }) {
  const lost = op.kind === 'recycle' && op.message === recycleLostMessage;
  return (
    <>
      <span className="activity-state">Not done</span>
      {!lost && (
        <button type="button" className="button button-subtle" data-testid="failed-reveal" onClick={() => void revealFile(op.src)}>
          Show the file
        </button>
      )}
    </>
  );
}

function withoutFinalPeriod(text: string): string {
  return text.replace(/\.$/, '');
}

export function SingleRow({ op, roots }: { op: Op; roots: readonly string[] }) {
  const { title, detail } = opText(op, roots);
  const waiting = isWaiting(op);
  const filed = !waiting && op.status === 'done' && (op.kind === 'autoSort' || op.kind === 'move');
  const shortDetail = withoutFinalPeriod(detail);
  return (
    <div
      className={classes('activity-row', op.status === 'undone' && 'is-muted')}
      data-testid="activity-row"
      data-op={op.id}
    >
      <EntryIcon op={op} filed={filed} />
      <div className="activity-text">
        <strong className="activity-title">{title}</strong>
        <span className="activity-detail">
          {shortDetail}
          {shortDetail !== '' && ' · '}
          {relativeDate(op.createdAt)}
        </span>
      </div>
      <div className="activity-actions">
        {waiting && <WaitingState />}
        {!waiting && op.status === 'done' && (
          <>
            {canShowInFolder(op) && <ShowInFolder op={op} />}
            <UndoButton id={op.id} what={title} />
          </>
        )}
        {!waiting && op.status === 'undone' && <UndoneState />}
        {!waiting && op.status === 'failed' && <FailedActions op={op} />}
      </div>
    </div>
  );
}

/** One file's row inside a batch, under the batch's head. */
function InnerRow(props: { op: Op; testId: string; title: string; detail: string; filed?: boolean; children: ReactNode }) {
  const { op, testId, title, detail, filed = false, children } = props;
  return (
    <div className="activity-row is-inner" data-testid={testId} data-op={op.id}>
      <EntryIcon op={op} filed={filed} />
      <div className="activity-text">
        <strong className="activity-title">{title}</strong>
        <span className="activity-detail">{detail}</span>
      </div>
      <div className="activity-actions">{children}</div>
    </div>
  );
}

export function BatchBlock({ batch, ops: all, createdAt, roots }: { batch: string; ops: Op[]; createdAt: number; roots: readonly string[] }) {
  // The head speaks of the changes that are settled; those that wait for a drive stand below it.
  const waiting = all.filter(isWaiting);
  const settled = all.filter((op) => !isWaiting(op));
  const ops = settled.length > 0 ? settled : all;
  const allRecycle = ops.every((op) => op.kind === 'recycle');
  const someDone = settled.some((op) => op.status === 'done');
  const anyFailed = settled.some((op) => op.status === 'failed');
  const allFailed = settled.length > 0 && settled.every((op) => op.status === 'failed');
  const anyUndone = settled.some((op) => op.status === 'undone');
  const showable = settled.find(canShowInFolder);
  const Mark = allRecycle ? Trash2 : FolderInput;
  const muted = !someDone && !allFailed;
  const title = batchTitle(batch, ops);

  return (
    <div className="activity-batch" data-testid="activity-batch" data-batch={batch}>
      <div className={classes('activity-row', 'activity-head', muted && 'is-muted')}>
        <span
          className={classes('activity-mark', someDone && !allRecycle && 'is-filed', anyFailed && 'is-warning')}
          aria-hidden="true"
        >
          <Mark size={20} />
        </span>
        <div className="activity-text">
          <strong className="activity-title">{title}</strong>
          <span className="activity-detail">
            {batchFrom(batch, ops, roots)} · {relativeDate(createdAt)}
          </span>
        </div>
        <div className="activity-actions">
          {someDone ? (
            <>
              {showable && <ShowInFolder op={showable} />}
              <button
                type="button"
                className="button"
                data-testid="undo-batch"
                aria-label={`Undo all: ${title}`}
                onClick={() => void undoAll(batch)}
              >
                Undo all
              </button>
            </>
          ) : allFailed ? (
            <span className="activity-state">Not done</span>
          ) : anyUndone ? (
            <UndoneState />
          ) : (
            <WaitingState />
          )}
        </div>
      </div>
      {waiting.map((op) => (
        <InnerRow key={op.id} op={op} testId="activity-batch-waiting" {...opText(op, roots)}>
          <WaitingState />
        </InnerRow>
      ))}
      {settled
        .filter((op) => op.status === 'failed')
        .map((op) => (
          <InnerRow key={op.id} op={op} testId="activity-batch-failed" {...opText(op, roots)}>
            <FailedActions op={op} />
          </InnerRow>
        ))}
      {anyUndone &&
        settled
          .filter((op) => op.status === 'done')
          .map((op) => (
            <InnerRow
              key={op.id}
              op={op}
              testId="activity-batch-still"
              title={opText(op, roots).title}
              detail="Still in its new place. Undo it on its own to try again."
              filed
            >
              {canShowInFolder(op) && <ShowInFolder op={op} />}
              <UndoButton id={op.id} what={title} />
            </InnerRow>
          ))}
    </div>
  );
}
