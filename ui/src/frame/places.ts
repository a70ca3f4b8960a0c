// Where a file lives and what its name says, in the words every view uses.
import { monthNames } from './dates';

/** Extensions of programs and scripts rather than documents (lower case, no dot): the Windows
 *  kinds, and this desktop's launchers, shell scripts and packaged programs. */
export const programExtensions = new Set([
  'exe',
  'msi',
  'bat',
  'cmd',
  'ps1',
  'vbs',
  'js',
  'jse',
  'wsf',
  'hta',
  'lnk',
  'url',
  'scr',
  'com',
  'reg',
  'desktop',
  'sh',
  'appimage',
  'run',
]);

/** "2026-10" becomes "October 2026"; every other name stays as it is. */
export function monthFolderName(name: string): string {
  const match = /^(\d{4})-(\d{2})$/.exec(name);
  if (!match) return name;
  const month = Number(match[2]);
  return month >= 1 && month <= 12 ? `${monthNames[month - 1]} ${match[1]}` : name;
}

/** A " > " trail from the back end with its month folders written by name. */
export function trailText(trail: string): string {
  return trail.split(' > ').map(monthFolderName).join(' > ');
}

// Paths are split on "/" and, for paths written the Windows way, on "\" too.
const separators = /[/\\]/;

/** The last part of a path: the file or folder name. */
export function lastComponent(path: string): string {
  const parts = path.split(separators);
  return parts[parts.length - 1];
}

function insideRoot(path: string, root: string): boolean {
  if (root === '') return false;
  if (path === root) return true;
  if (/[/\\]$/.test(root)) return path.startsWith(root);
  return path.startsWith(`${root}/`) || path.startsWith(`${root}\\`);
}

/** "in Documents > Lessons", "in School Files > Word > October 2026", or "in this computer". */
export function whereText(path: string, roots: readonly string[]): string {
  const root = roots.find((candidate) => insideRoot(path, candidate));
  const label = root === undefined ? '' : lastComponent(root.replace(/[/\\]+$/, ''));
  const rest = root === undefined ? path : path.slice(root.length);
  const pieces = rest
    .split(separators)
    .filter((piece) => piece !== '')
    .map(monthFolderName);
  // School Files under Documents reads as a place of its own.
  if (label !== '' && !(label === 'Documents' && pieces[0] === 'School Files')) pieces.unshift(label);
  return pieces.length === 0 ? 'in this computer' : `in ${pieces.join(' > ')}`;
}

/** True for an extension ("exe", ".EXE") in `programExtensions`; false when absent. */
export function isProgram(extension: string | null | undefined): boolean {
  const bare = (extension ?? '').replace(/^\./, '').toLowerCase();
  return programExtensions.has(bare);
}

// Only a dot after the first character splits a name: ".profile" has no extension.
function lastDot(name: string): number {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? dot : -1;
}

export function nameStem(name: string): string {
  const dot = lastDot(name);
  return dot < 0 ? name : name.slice(0, dot);
}

export function nameExtension(name: string): string {
  const dot = lastDot(name);
  return dot < 0 ? '' : name.slice(dot);
}
