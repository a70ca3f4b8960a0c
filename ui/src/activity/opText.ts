// How the Activity view words the journal: one entry's title and detail, a batch's title and
// where it came from, the list entries (batches and single changes) and the first page's size.
import { cleanOr } from '../frame/errors';
import { pageSizes } from '../frame/paging';
import { lastComponent, monthFolderName, whereText } from '../frame/places';
import type { Op } from '../frame/types';

export const recycleLostMessage =
  'Your computer removed it without putting it in the Trash, so it cannot be brought back.';

export const stillWhereItWas = 'It is still where it was. Try again from Find.';

export type ListEntry =
  | { type: 'batch'; batch: string; ops: Op[]; createdAt: number }
  | { type: 'single'; op: Op; createdAt: number };

/** The file or folder name at the end of a path; empty for none. */
export function baseName(path: string | null): string {
  return path ? lastComponent(path) : '';
}

function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? '' : path.slice(0, cut);
}

/** "in Documents > Lessons" for the folder a path lies in; empty for none. */
export function opWhere(path: string | null, roots: readonly string[]): string {
  return path ? whereText(folderOf(path), roots) : '';
}

export function stripped(place: string): string {
  return place.replace(/^in /, '');
}

interface Wording {
  failedTitle: string;
  failedDetail: string;
  title: string;
  detail: string;
}

function wording(op: Op, roots: readonly string[]): Wording {
  const from = baseName(op.src);
  const n = op.kind === 'newFolder' ? from : baseName(op.dst ?? op.src);
  switch (op.kind) {
    case 'autoSort':
      return {
        failedTitle: `Could not file ${from}`,
        failedDetail: 'It is still where it was. Right-click it in your file manager to try again.',
        title: `Filed ${n}`,
        detail: opWhere(op.dst, roots),
      };
    case 'rename':
      return {
        failedTitle: `Could not rename ${from}`,
        failedDetail: stillWhereItWas,
        title: `Renamed ${from}`,
        detail: `now ${n}`,
      };
    case 'newFolder':
      return {
        failedTitle: `Could not make the folder ${n}`,
        failedDetail: 'Try again from Move to.',
        title: `New folder ${n}`,
        detail: opWhere(op.src, roots),
      };
    case 'recycle':
      return {
        failedTitle: `Could not send ${from} to the Trash`,
        failedDetail:
          'Your computer could not move it to the Trash. Try again, or delete it in your file manager if you are sure.',
        title: `Moved ${from} to the Trash`,
        detail: opWhere(op.src, roots),
      };
    case 'copy':
      return {
        failedTitle: `Could not make a copy of ${from}`,
        failedDetail: 'The template was not touched. Try again from Find.',
        title: `New copy ${n}`,
        detail: `from template ${from}`,
      };
    default:
      return {
        failedTitle: `Could not move ${from}`,
        failedDetail: stillWhereItWas,
        title: `Moved ${n}`,
        detail: `${opWhere(op.src, roots)} to ${stripped(opWhere(op.dst, roots))}`,
      };
  }
}

/** Whether an exit cut the change short on a drive or folder Kelbo cannot reach now. */
export function isWaiting(op: Op): boolean {
  return op.waitingFor !== null;
}

/** The title and detail of one entry: what it waits for, its failure, or what it did. */
export function opText(op: Op, roots: readonly string[]): { title: string; detail: string } {
  if (op.waitingFor !== null) {
    const place = lastComponent(op.waitingFor);
    return {
      title: `${baseName(op.src)} is waiting for ${place}`,
      detail: `Kelbo finishes this change once it can reach ${place} again.`,
    };
  }
  const words = wording(op, roots);
  if (op.status === 'failed') return { title: words.failedTitle, detail: cleanOr(op.message, words.failedDetail) };
  return { title: words.title, detail: words.detail };
}

function grouped(count: number): string {
  return count.toLocaleString('en-US');
}

function fileCount(count: number): string {
  return count === 1 ? '1 file' : `${grouped(count)} files`;
}

function folderCount(count: number): string {
  return count === 1 ? '1 folder' : `${grouped(count)} folders`;
}

export function batchTitle(batch: string, ops: readonly Op[]): string {
  const total = ops.length;
  const undone = ops.filter((op) => op.status === 'undone').length;
  if (undone > 0) return undone === total ? `Put back ${fileCount(total)}` : `Put back ${grouped(undone)} of ${fileCount(total)}`;

  const kept = ops.filter((op) => op.status !== 'failed');
  const folders = [...new Set((kept.length > 0 ? kept : ops).map((op) => folderOf(op.dst ?? '')))];
  const countPart =
    kept.length === total || kept.length === 0 ? fileCount(total) : `${grouped(kept.length)} of ${fileCount(total)}`;
  const verb = kept.length === 0 ? 'Could not move' : 'Moved';

  if (ops.every((op) => op.kind === 'recycle')) return `${verb} ${countPart} to the Trash`;
  if (batch.startsWith('move-')) {
    const into = folders.length === 1 && folders[0] !== '' ? ` to ${monthFolderName(lastComponent(folders[0]))}` : '';
    return `${verb} ${countPart}${into}`;
  }
  if (batch.startsWith('kelbo-'))
    return kept.length === 0 ? `Could not file ${fileCount(total)}` : `Filed ${countPart} into ${folderCount(folders.length)}`;
  return kept.length === 0
    ? `Could not organize ${fileCount(total)}`
    : `Organized ${countPart} into ${folderCount(folders.length)}`;
}

export function batchFrom(batch: string, ops: readonly Op[], roots: readonly string[]): string {
  if (batch.startsWith('organize-')) return 'from the Desktop and Downloads';
  const places = new Set(ops.map((op) => opWhere(op.src, roots)));
  const [only] = places;
  return places.size === 1 && only !== '' ? `from ${stripped(only)}` : 'from several folders';
}

export function canShowInFolder(op: Op): boolean {
  return op.status === 'done' && op.dst !== null && ['autoSort', 'move', 'rename', 'copy'].includes(op.kind);
}

/** Neighbouring entries of one batch become one list entry; the others stand alone. */
export function groupBatches(ops: readonly Op[]): ListEntry[] {
  const entries: ListEntry[] = [];
  for (const op of ops) {
    const last = entries[entries.length - 1];
    if (op.batch === null) entries.push({ type: 'single', op, createdAt: op.createdAt });
    else if (last?.type === 'batch' && last.batch === op.batch) last.ops.push(op);
    else entries.push({ type: 'batch', batch: op.batch, ops: [op], createdAt: op.createdAt });
  }
  return entries;
}

/** Today's and yesterday's entries, but at least 10 and at most 30. */
export function activityFirstPage(days: readonly { title: string; items: readonly unknown[] }[]): number {
  const recent = days
    .filter((day) => day.title === 'Today' || day.title === 'Yesterday')
    .reduce((sum, day) => sum + day.items.length, 0);
  return Math.min(pageSizes.firstPageMax, Math.max(pageSizes.firstPageMin, recent));
}
