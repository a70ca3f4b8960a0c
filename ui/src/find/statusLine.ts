// The line under the Find view's title: how far the scan has come, else what was filed this week.
import type { IndexStatus } from '../frame/types';

export function statusLineText(index: IndexStatus, sortedThisWeek: number): string | null {
  if (index.scanning)
    return index.total === 0
      ? 'Getting to know your files...'
      : `Getting to know your files: ${index.scanned.toLocaleString()} of ${index.total.toLocaleString()} so far.`;
  if (sortedThisWeek === 0) return null;
  return sortedThisWeek === 1 ? '1 file filed for you this week.' : `${sortedThisWeek} files filed for you this week.`;
}

/** "1 file" or "1,234 files". */
export function fileCountText(count: number): string {
  return count === 1 ? '1 file' : `${count.toLocaleString()} files`;
}
