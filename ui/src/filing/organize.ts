// The words of the organiser's plan: where a folder lies below School Files, how many files go
// into how many folders, and how many of the plan's folders are new.
import { monthFolderName } from '../frame/places';
import type { OrganizePlan } from './types';

/** The place of a folder below School Files for display: "Grade 5 > Math", "PDF > May 2024". */
export function schoolFilesPath(dir: string, schoolFiles: string): string {
  const rest = dir.toLowerCase().startsWith(schoolFiles.toLowerCase()) ? dir.slice(schoolFiles.length) : dir;
  const parts = rest
    .split(/[/\\]/)
    .filter((part) => part !== '')
    .map(monthFolderName);
  return parts.length === 0 ? 'School Files' : parts.join(' > ');
}

/** "12 files into 3 folders", "1 file into 1 folder". */
export function filesIntoFolders(files: number, folders: number): string {
  const fileText = files === 1 ? '1 file' : `${files.toLocaleString()} files`;
  const folderText = folders === 1 ? '1 folder' : `${folders.toLocaleString()} folders`;
  return `${fileText} into ${folderText}`;
}

export function newFolderCount(plan: OrganizePlan): number {
  return plan.folders.filter((folder) => !folder.exists).length;
}
