// The records of filing and organising, as the back end's commands write them.
import type { FileGroup, FileHit } from '../frame/types';

/** One folder below School Files; `folder` is its path relative to School Files ("Grade 5/Math"). */
export interface SortedFolder {
  path: string;
  folder: string;
  name: string;
  /** Files in it and anywhere below it. */
  count: number;
}

export interface SortedFile {
  path: string;
  parent: string;
  /** Relative folder; empty directly in School Files. */
  folder: string;
  name: string;
  ext: string;
  kind: string;
  size: number;
  modified: number;
}

/** The reply of `sorted_tree`. */
export interface SortedTree {
  root: string;
  exists: boolean;
  folders: SortedFolder[];
  files: SortedFile[];
  total: number;
  truncated: boolean;
}

export interface PlannedMove {
  path: string;
  name: string;
  ext: string;
  kind: string;
  modified: number;
  destDir: string;
  reason: string;
}

export interface PlanFolder {
  dir: string;
  count: number;
  exists: boolean;
}

/** The reply of `organize_plan`. */
export interface OrganizePlan {
  moves: PlannedMove[];
  folders: PlanFolder[];
  skipped: number;
}

/** The reply of `organize_run`. */
export interface OrganizeResult {
  batch: string;
  moved: number;
  folders: number;
  failed: string[];
}

export interface Suggestion {
  file: FileHit;
  suggestedDir: string;
}

/** The reply of `cleanup_report`. */
export interface CleanupReport {
  duplicates: FileGroup[];
  sameName: FileGroup[];
  desktop: Suggestion[];
  oldDownloads: Suggestion[];
}
