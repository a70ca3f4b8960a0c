import { describe, expect, it } from 'vitest';
import { allFolders, buildFolderTree, folderGroups, folderTitle } from './sortedTree';
import type { SortedFile, SortedTree } from './types';

const root = '/home/teacher/Documents/School Files';

function file(folder: string, name: string): SortedFile {
  const parent = folder === '' ? root : `${root}/${folder}`;
  return { path: `${parent}/${name}`, parent, folder, name, ext: 'pdf', kind: 'pdf', size: 1, modified: 1 };
}

function tree(folders: [string, number][], files: SortedFile[]): SortedTree {
  return {
    root,
    exists: true,
    folders: folders.map(([folder, count]) => ({
      path: `${root}/${folder}`,
      folder,
      name: folder.slice(folder.lastIndexOf('/') + 1),
      count,
    })),
    files,
    total: files.length,
    truncated: false,
  };
}

describe('buildFolderTree', () => {
  it('merges a folder without files of its own into its only sub-folder', () => {
    const nodes = buildFolderTree(tree([['Grade 5', 3], ['Grade 5/Math', 3]], [file('Grade 5/Math', 'a'), file('Grade 5/Math', 'b'), file('Grade 5/Math', 'c')]));
    expect(nodes).toHaveLength(1);
    expect(nodes[0]).toMatchObject({ folder: 'Grade 5/Math', trail: ['Grade 5', 'Math'], count: 3, children: [] });
  });

  it('keeps a folder with files of its own, or with two sub-folders, above what lies below', () => {
    const own = buildFolderTree(tree([['Grade 5', 2], ['Grade 5/Math', 1]], [file('Grade 5', 'x'), file('Grade 5/Math', 'y')]));
    expect(own.map((node) => node.folder)).toEqual(['Grade 5']);
    expect(own[0].children.map((node) => node.folder)).toEqual(['Grade 5/Math']);

    const two = buildFolderTree(
      tree(
        [['PDF', 2], ['PDF/2024-05', 1], ['PDF/2024-13', 1], ['PDF/2024-05/Deep', 1]],
        [file('PDF/2024-05/Deep', 'a'), file('PDF/2024-13', 'b')],
      ),
    );
    expect(two[0].trail).toEqual(['PDF']);
    expect(two[0].children.map((node) => node.trail)).toEqual([['May 2024', 'Deep'], ['2024-13']]);
    expect(allFolders(two)).toEqual(new Set(['PDF', 'PDF/2024-05/Deep', 'PDF/2024-13']));
  });

});

describe('folderTitle', () => {
  it.each([
    ['', 'School Files'],
    ['Grade 5/Math', 'Grade 5 > Math'],
    ['PDF/2024-05', 'PDF > May 2024'],
  ])('%s', (folder, title) => expect(folderTitle(folder)).toBe(title));
});

describe('folderGroups', () => {
  const sample = tree(
    [['Grade 5', 3], ['Grade 5/Math', 2], ['Grade 50', 1]],
    [file('', 'root.pdf'), file('Grade 5', 'own.pdf'), file('Grade 5/Math', 'm1.pdf'), file('Grade 5/Math', 'm2.pdf'), file('Grade 50', 'x.pdf')],
  );

  it('starts with School Files itself when every file is shown', () => {
    expect(folderGroups(sample, null).map((group) => group.folder)).toEqual(['', 'Grade 5', 'Grade 5/Math', 'Grade 50']);
  });

  it('shows the chosen folder first, then the folders below it, and nothing of a sibling that shares its start', () => {
    const groups = folderGroups(sample, 'Grade 5');
    expect(groups.map((group) => group.folder)).toEqual(['Grade 5', 'Grade 5/Math']);
    expect(groups[1].files.map((f) => f.name)).toEqual(['m1.pdf', 'm2.pdf']);
  });
});
