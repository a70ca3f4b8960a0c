import { fireEvent, render, screen, within } from '@testing-library/react';
import { OrganizeDialog } from './OrganizeDialog';
import { filesIntoFolders, schoolFilesPath } from './organize';
import type { OrganizePlan, PlanFolder, PlannedMove } from './types';

const school = '/home/teacher/Documents/School Files';

function move(name: string, destDir = `${school}/Math`): PlannedMove {
  return { path: `/home/teacher/Desktop/${name}`, name, ext: 'pdf', kind: 'pdf', modified: 1, destDir, reason: 'Math, from the name' };
}

function folders(count: number, exists = true): PlanFolder[] {
  return Array.from({ length: count }, (_, i) => ({ dir: `${school}/F${i}`, count: 1, exists }));
}

function plan(changes: Partial<OrganizePlan> = {}): OrganizePlan {
  return { moves: [move('a.pdf')], folders: [{ dir: `${school}/Math`, count: 1, exists: false }], skipped: 0, ...changes };
}

function renderDialog(p: OrganizePlan, busy = false) {
  const onConfirm = vi.fn();
  const onClose = vi.fn();
  render(<OrganizeDialog plan={p} schoolFiles={school} busy={busy} onConfirm={onConfirm} onClose={onClose} />);
  return { onConfirm, onClose, dialog: screen.getByTestId('organize-dialog') };
}

describe('schoolFilesPath', () => {
  it.each([
    [`${school}/Math`, 'Math'],
    [`${school}/PDF/2024-05`, 'PDF > May 2024'],
    [school, 'School Files'],
    [`${school}/`, 'School Files'],
    ['/home/teacher/documents/school files/Grade 5', 'Grade 5'],
    ['/elsewhere/Grade 5', 'elsewhere > Grade 5'],
  ])('%s', (dir, text) => expect(schoolFilesPath(dir, school)).toBe(text));
});

describe('filesIntoFolders', () => {
  it.each([
    [1, 1, '1 file into 1 folder'],
    [12, 3, '12 files into 3 folders'],
    [1234, 2, `${(1234).toLocaleString()} files into 2 folders`],
  ])('%i files, %i folders', (files, count, text) => expect(filesIntoFolders(files, count)).toBe(text));
});

describe('OrganizeDialog', () => {
  it('one file into one new folder', () => {
    const { dialog, onConfirm } = renderDialog(plan());
    expect(within(dialog).getByRole('heading')).toHaveTextContent('Organize 1 file into 1 folder?');
    expect(dialog).toHaveTextContent('Files with no clue go by type and month. 1 new folder will be made in School Files.');
    const row = dialog.querySelector('.organize-folder')!;
    expect(row).toHaveTextContent('Math');
    expect(row.querySelector('.organize-new')).toHaveTextContent('new');
    expect(row.querySelector('.section-count')).toHaveTextContent('1 file');
    fireEvent.click(screen.getByTestId('organize-confirm'));
    expect(screen.getByTestId('organize-confirm')).toHaveTextContent('Organize 1 file');
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it('says nothing of new folders when all exist', () => {
    const { dialog } = renderDialog(plan({ folders: folders(2, true), moves: [move('a'), move('b')] }));
    expect(dialog).not.toHaveTextContent('new folder');
    expect(dialog.querySelector('.organize-new')).toBeNull();
  });

  it.each([
    [8, 8, null],
    [9, 8, 'and 1 more folder'],
    [20, 8, 'and 12 more folders'],
  ])('%i folders list %i rows', (count, rows, more) => {
    const { dialog } = renderDialog(plan({ folders: folders(count, false) }));
    expect(dialog.querySelectorAll('.organize-folder')).toHaveLength(rows);
    if (more === null) expect(dialog.querySelector('.organize-more')).toBeNull();
    else expect(dialog.querySelector('.organize-more')).toHaveTextContent(more);
    expect(dialog).toHaveTextContent(`${count} new folders will be made`);
  });

  it('groups digits in the title and the button only', () => {
    const moves = Array.from({ length: 1234 }, (_, i) => move(`f${i}.pdf`));
    const { dialog } = renderDialog(plan({ moves, folders: [{ dir: `${school}/Math`, count: 1234, exists: true }], skipped: 1500 }));
    const grouped = (1234).toLocaleString();
    expect(within(dialog).getByRole('heading')).toHaveTextContent(`Organize ${grouped} files into 1 folder?`);
    expect(screen.getByTestId('organize-confirm')).toHaveTextContent(`Organize ${grouped} files`);
    expect(dialog.querySelector('.section-count')).toHaveTextContent('1234 files');
    expect(dialog).toHaveTextContent('1500 shortcuts, installers and zip files stay where they are.');
  });

  it('notes one skipped file and lists every file on request', () => {
    const { dialog } = renderDialog(plan({ skipped: 1, moves: [move('a.pdf'), move('b.pdf', `${school}/PDF/2024-05`)] }));
    expect(dialog).toHaveTextContent('1 shortcut, installer or zip file stays where it is.');
    const toggle = screen.getByTestId('organize-every-file');
    expect(toggle).toHaveFocus();
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
    fireEvent.click(toggle);
    const list = within(dialog).getByRole('list', { name: 'Every file and where it goes' });
    expect(within(list).getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      'a.pdfto Math (Math, from the name)',
      'b.pdfto PDF > May 2024 (Math, from the name)',
    ]);
    expect(toggle).toHaveTextContent('Hide the files');
  });

  it('ignores Escape and the buttons while the run is under way', () => {
    const { onClose, onConfirm } = renderDialog(plan(), true);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByTestId('organize-confirm')).toBeDisabled();
    expect(screen.getByTestId('organize-confirm')).toHaveTextContent('Organizing...');
    expect(screen.getByRole('button', { name: 'Not now' })).toBeDisabled();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('Escape and Not now close it otherwise', () => {
    const { onClose } = renderDialog(plan());
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
