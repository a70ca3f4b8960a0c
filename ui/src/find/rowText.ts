// The texts of a file row and the preview pane.
import { relativeDate } from '../frame/dates';
import type { FileHit } from '../frame/types';

/** The markers the back end puts around each matched term of a snippet. */
export const snippetOpen = '\uE000';
export const snippetClose = '\uE001';

/** "from Messenger, yesterday", "downloaded, 5 October", or "edited today 3:05 PM". */
export function originLine(file: FileHit, now: Date = new Date()): string {
  if (file.downloadedAt !== null) {
    const label = file.originLabel && file.originLabel !== 'Unknown source' ? `from ${file.originLabel}` : 'downloaded';
    return `${label}, ${relativeDate(file.downloadedAt, now)}`;
  }
  return `edited ${relativeDate(file.modified, now)}`;
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  if (bytes < 1_073_741_824) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${(bytes / 1_073_741_824).toFixed(1)} GB`;
}

export function copiesLabel(count: number): string {
  return count === 1 ? '1 other copy' : `${count} other copies`;
}

export function sameNameLabel(count: number): string {
  return count === 1 ? '1 other file with the same name' : `${count} other files with the same name`;
}

const markedRun = new RegExp(`${snippetOpen}([^${snippetOpen}${snippetClose}]*)${snippetClose}`, 'g');
const markers = new RegExp(`[${snippetOpen}${snippetClose}]`, 'g');

/** The snippet as HTML: its text escaped, each marked term in a mark element, stray markers gone. */
export function snippetHtml(snippet: string): string {
  return snippet
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(markedRun, '<mark>$1</mark>')
    .replace(markers, '');
}
