import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import { appInfo } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';
import { useFindStore } from '../find/store';
import { SortedFoldersView } from './SortedFoldersView';
import type { SortedFile, SortedTree } from './types';

const root = '/home/teacher/Documents/School Files';

function file(folder: string, name: string): SortedFile {
  const parent = folder === '' ? root : `${root}/${folder}`;
  return { path: `${parent}/${name}`, parent, folder, name, ext: 'pdf', kind: 'pdf', size: 1, modified: 1_780_000_000 };
}

function tree(folders: [string, number][], files: SortedFile[], changes: Partial<SortedTree> = {}): SortedTree {
  return {
    root,
    exists: true,
    folders: folders.map(([folder, count]) => ({ path: `${root}/${folder}`, folder, name: folder.slice(folder.lastIndexOf('/') + 1), count })),
    files,
    total: files.length,
    truncated: false,
    ...changes,
  };
}

async function renderView() {
  const info = appInfo({}, { tourDone: true });
  useAppStore.setState({ info });
  const view = render(<SortedFoldersView info={info} />);
  await act(async () => {});
  return view;
}

describe('SortedFoldersView', () => {
  beforeEach(() => {
    resetStores();
    vi.useFakeTimers({ shouldAdvanceTime: true });
  });
  afterEach(() => {
    removeMock();
    vi.useRealTimers();
  });

  it('shows the folder list and the groups of the chosen folder', async () => {
    installMock({
      sorted_tree: () =>
        tree(
          [['Grade 5', 3], ['Grade 5/Math', 2]],
          [file('', 'loose.pdf'), file('Grade 5', 'plan.pdf'), file('Grade 5/Math', 'a.pdf'), file('Grade 5/Math', 'b.pdf')],
        ),
      renderer_log: () => null,
    });
    await renderView();
    expect(screen.getByTestId('sorted-total')).toHaveTextContent('4 files in 2 folders.');
    expect(screen.getByTestId('sorted-folder-all')).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getAllByTestId('sorted-group').map((g) => g.dataset.folder)).toEqual(['', 'Grade 5', 'Grade 5/Math']);

    const math = screen.getAllByTestId('sorted-folder').find((b) => b.dataset.folder === 'Grade 5/Math')!;
    // Named by what it shows, with the count spoken out.
    expect(math).not.toHaveAttribute('aria-label');
    expect(math).toHaveTextContent('Grade 5 > Math, 2 files');
    expect(screen.getByTestId('sorted-folder-all')).toHaveTextContent('All files, 4 files');
    // Each group is a region named by its heading, whatever characters the folder's name holds.
    expect(screen.getByRole('region', { name: /^Grade 5 > Math/ })).toHaveAttribute('data-folder', 'Grade 5/Math');
    fireEvent.click(screen.getAllByTestId('sorted-folder')[0]);
    expect(screen.getAllByTestId('sorted-group').map((g) => g.dataset.folder)).toEqual(['Grade 5', 'Grade 5/Math']);
    expect(within(screen.getAllByTestId('sorted-group')[0]).getByRole('heading')).toHaveTextContent('Grade 5 1 file');
  });

  it('pages a long group by 20', async () => {
    const files = Array.from({ length: 45 }, (_, i) => file('Math', `f${String(i).padStart(2, '0')}.pdf`));
    installMock({ sorted_tree: () => tree([['Math', 45]], files) });
    await renderView();
    const group = screen.getByTestId('sorted-group');
    expect(within(group).getAllByTestId('file-row')).toHaveLength(20);
    fireEvent.click(within(screen.getByTestId('sorted-more')).getByRole('button', { name: 'Show 20 more' }));
    expect(within(group).getAllByTestId('file-row')).toHaveLength(40);
    fireEvent.click(within(screen.getByTestId('sorted-more')).getByRole('button', { name: 'Show 5 more' }));
    expect(within(group).getAllByTestId('file-row')).toHaveLength(45);
    expect(screen.queryByTestId('sorted-more')).toBeNull();
  });

  it.each([
    [false, 'School Files is not there yet'],
    [true, 'No files in School Files yet'],
  ])('an empty School Files (there: %s) offers Find', async (exists, line) => {
    installMock({ sorted_tree: () => tree(exists ? [['Empty', 0]] : [], [], { exists }) });
    await renderView();
    const card = screen.getByTestId('folders-empty');
    expect(card).toHaveTextContent(line);
    expect(screen.queryByTestId('sorted-folders')).toBeNull();
    fireEvent.click(within(card).getByRole('button', { name: 'Go to Find' }));
    expect(useAppStore.getState().view).toBe('find');
  });

  it('a failed first load offers Try again; a failed refresh keeps the tree under a quiet notice', async () => {
    let fail = true;
    const mock = installMock({
      sorted_tree: () => {
        if (fail) throw { code: 'io', message: 'Kelbo could not read School Files. Check it in your file manager, then try again.' };
        return tree([['Math', 1]], [file('Math', 'a.pdf')]);
      },
      renderer_log: () => null,
    });
    await renderView();
    expect(screen.getByTestId('folders-load-failed')).toHaveTextContent('Kelbo could not read School Files.');
    expect(mock.argsOf('renderer_log')[0]).toEqual({
      level: 'error',
      message: 'Kelbo could not read School Files. Check it in your file manager, then try again.',
    });

    fail = false;
    fireEvent.click(screen.getByTestId('folders-load-failed-retry'));
    await act(async () => {});
    expect(screen.getByTestId('sorted-layout')).toBeInTheDocument();

    fail = true;
    await act(async () => mock.emit('kelbo://changed', null));
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(screen.getByTestId('folders-refresh-failed')).toHaveAttribute('role', 'status');
    expect(screen.getByTestId('sorted-layout')).toBeInTheDocument();
  });

  it('falls back to All files when the chosen folder is gone after a refresh', async () => {
    let reply = tree([['Grade 5', 2], ['Grade 5/Math', 1], ['Grade 5/Science', 1]], [file('Grade 5/Math', 'a.pdf'), file('Grade 5/Science', 'b.pdf')]);
    const mock = installMock({ sorted_tree: () => reply });
    await renderView();
    fireEvent.click(screen.getAllByTestId('sorted-folder').find((b) => b.dataset.folder === 'Grade 5/Science')!);
    expect(screen.getAllByTestId('sorted-group').map((g) => g.dataset.folder)).toEqual(['Grade 5/Science']);

    reply = tree([['Grade 5', 1], ['Grade 5/Math', 1]], [file('Grade 5/Math', 'a.pdf')]);
    await act(async () => mock.emit('kelbo://changed', null));
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(screen.getByTestId('sorted-folder-all')).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getAllByTestId('sorted-group').map((g) => g.dataset.folder)).toEqual(['Grade 5/Math']);
  });

  it('notes a cut-short tree and clears a preview carried over from Find', async () => {
    useFindStore.setState({ previewPath: '/home/teacher/Downloads/x.pdf' });
    installMock({ sorted_tree: () => tree([], [file('', 'a.pdf')], { total: 20_000, truncated: true }) });
    await renderView();
    expect(useFindStore.getState().previewPath).toBeNull();
    expect(screen.getByTestId('sorted-truncated')).toHaveTextContent(
      `Showing the first ${(20_000).toLocaleString()} files. Open the folder in your file manager to see the rest.`,
    );
  });
});
