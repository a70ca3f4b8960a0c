// The School Files tree as the Sorted folders view shows it: folder nodes with single-child
// chains merged, their labels, and the groups of file rows for the chosen folder.
import { monthFolderName } from '../frame/places';
import type { FileHit } from '../frame/types';
import type { SortedFile, SortedTree } from './types';

export interface FolderNode {
  /** The relative folder the node stands for; for a merged chain, the deepest one. */
  folder: string;
  /** Display names of the folders the node stands for, top first. */
  trail: string[];
  count: number;
  children: FolderNode[];
}

export interface FolderGroupItems {
  folder: string;
  files: SortedFile[];
}

/** How many files lie directly in each relative folder. */
export function filesPerFolder(tree: SortedTree): Map<string, number> {
  const own = new Map<string, number>();
  for (const file of tree.files) own.set(file.folder, (own.get(file.folder) ?? 0) + 1);
  return own;
}

/** A folder without files of its own and with exactly one sub-folder shows as one node with it. */
export function mergeSingleChild(node: FolderNode, own: Map<string, number>): FolderNode {
  let current = node;
  while ((own.get(current.folder) ?? 0) === 0 && current.children.length === 1) {
    const child = current.children[0];
    current = { folder: child.folder, trail: [...current.trail, ...child.trail], count: child.count, children: child.children };
  }
  return { ...current, children: current.children.map((child) => mergeSingleChild(child, own)) };
}

export function buildFolderTree(tree: SortedTree): FolderNode[] {
  const own = filesPerFolder(tree);
  const byFolder = new Map<string, FolderNode>();
  const top: FolderNode[] = [];
  for (const folder of tree.folders) {
    const node: FolderNode = { folder: folder.folder, trail: [monthFolderName(folder.name)], count: folder.count, children: [] };
    const slash = folder.folder.lastIndexOf('/');
    const parent = slash < 0 ? undefined : byFolder.get(folder.folder.slice(0, slash));
    if (parent) parent.children.push(node);
    else top.push(node);
    byFolder.set(folder.folder, node);
  }
  return top.map((node) => mergeSingleChild(node, own));
}

export function allFolders(nodes: readonly FolderNode[]): Set<string> {
  const folders = new Set<string>();
  const visit = (node: FolderNode) => {
    folders.add(node.folder);
    node.children.forEach(visit);
  };
  nodes.forEach(visit);
  return folders;
}

export function fileCountText(count: number): string {
  return count === 1 ? '1 file' : `${count.toLocaleString()} files`;
}

export function folderTitle(folder: string): string {
  if (folder === '') return 'School Files';
  return folder.split('/').map(monthFolderName).join(' > ');
}

export function toFileHit(file: SortedFile): FileHit {
  return {
    id: 0,
    path: file.path,
    parent: file.parent,
    name: file.name,
    ext: file.ext,
    kind: file.kind,
    size: file.size,
    modified: file.modified,
    originLabel: null,
    downloadedAt: null,
    groupKey: '',
    snippet: null,
    pinned: false,
    // The sorted tree is read from the folders, without the index's program fact; Move to Kelbo
    // and the organiser leave programs where they are, so School Files holds none of their own.
    program: false,
  };
}

/** The chosen folder's files and those below it, grouped by folder: School Files itself first. */
export function folderGroups(tree: SortedTree, chosen: string | null): FolderGroupItems[] {
  const files =
    chosen === null ? tree.files : tree.files.filter((file) => file.folder === chosen || file.folder.startsWith(`${chosen}/`));
  const byFolder = new Map<string, SortedFile[]>();
  for (const file of files) {
    const list = byFolder.get(file.folder);
    if (list) list.push(file);
    else byFolder.set(file.folder, [file]);
  }
  const order = ['', ...tree.folders.map((folder) => folder.folder)];
  return order.flatMap((folder) => {
    const list = byFolder.get(folder);
    return list ? [{ folder, files: list }] : [];
  });
}
