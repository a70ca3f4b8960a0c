// The selected files as the action bar sees them.
import type { FileHit, FindResult } from '../frame/types';

/** Seven days: a download older than this has likely reached Word's Recent list. */
export const recentDownloadSeconds = 604_800;

function everyHit(result: FindResult): FileHit[] {
  const hits = [...result.pinned, ...result.recent];
  for (const group of result.groups) hits.push(group.latest, ...group.others, ...group.sameName);
  return hits;
}

/** The hits of the result whose path is selected, one per path, in the order they are met. */
export function selectedFiles(result: FindResult | null, selected: readonly string[]): FileHit[] {
  if (result === null) return [];
  const wanted = new Set(selected);
  const seen = new Set<string>();
  const files: FileHit[] = [];
  for (const hit of everyHit(result)) {
    if (!wanted.has(hit.path) || seen.has(hit.path)) continue;
    seen.add(hit.path);
    files.push(hit);
  }
  return files;
}

/** True when a selected file was not downloaded, or was downloaded more than a week ago. */
export function movesOldFiles(files: readonly FileHit[], nowSeconds: number): boolean {
  return files.some((file) => file.downloadedAt === null || nowSeconds - file.downloadedAt > recentDownloadSeconds);
}
