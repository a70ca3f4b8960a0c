import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import type { FileGroup, FileHit, Op } from '../frame/types';
import { appInfo, fileHit } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';
import { undoToast } from '../frame/undo';
import { CleanUpView } from './CleanUpView';
import { moveEachResultText, organizeFailureText } from './cleanupText';
import type { CleanupReport, OrganizePlan, Suggestion } from './types';

const school = '/home/teacher/Documents/School Files';
const desktop = '/home/teacher/Desktop';

function report(changes: Partial<CleanupReport> = {}): CleanupReport {
  return { duplicates: [], sameName: [], desktop: [], oldDownloads: [], ...changes };
}

function emptyPlan(changes: Partial<OrganizePlan> = {}): OrganizePlan {
  return { moves: [], folders: [], skipped: 0, ...changes };
}

function suggestion(name: string, folder = desktop, to = `${school}/Math`): Suggestion {
  return { file: fileHit({ path: `${folder}/${name}` }), suggestedDir: to };
}

function done(id: number, src: string, dst: string, changes: Partial<Op> = {}): Op {
  return { id, kind: 'move', src, dst, status: 'done', message: null, automatic: false, createdAt: 1, batch: null, stampLost: false, waitingFor: null, ...changes };
}

async function renderView(handlers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const mock = installMock({ renderer_log: () => null, list_activity: () => [], ...handlers });
  const info = appInfo({}, { tourDone: true });
  useAppStore.setState({ info });
  render(
    <main data-testid="main">
      <CleanUpView info={info} />
    </main>,
  );
  await act(async () => {});
  return mock;
}

const toastTexts = () => useAppStore.getState().toasts.map((toast) => toast.text);

describe('texts', () => {
  it.each([
    [{ batch: null, moved: ['/a'], failed: [] }, { text: 'Moved 1 file into School Files.', error: false }],
    [{ batch: 'b', moved: ['/a', '/b'], failed: [] }, { text: 'Moved 2 files into School Files.', error: false }],
    [
      { batch: 'b', moved: ['/a'], failed: [{ name: 'x.pdf', message: 'That file is open in another program. Close it there, then try again.' }] },
      { text: 'Moved 1 of 2 files into School Files. x.pdf: That file is open in another program. Close it there, then try again.', error: true },
    ],
    [
      { batch: 'b', moved: ['/a', '/b'], failed: [{ name: 'x.pdf', message: 'Gone.' }, { name: 'y.pdf', message: 'no' }] },
      { text: 'Moved 2 of 4 files into School Files. 2 files stayed where they were. x.pdf: Gone. y.pdf: no', error: true },
    ],
    [
      { batch: null, moved: [], failed: [{ name: 'x.pdf', message: '' }, { name: 'y.pdf', message: 'no' }] },
      { text: 'None of the 2 could be moved. x.pdf: It is still where it was. Try again in a moment. y.pdf: no', error: true },
    ],
    [{ batch: null, moved: [], failed: [{ name: 'x.pdf', message: 'Gone.' }] }, { text: 'x.pdf: Gone.', error: true }],
  ])('moveEachResultText %#', (result, expected) => expect(moveEachResultText(result, 'School Files')).toEqual(expected));

  it('names three failed files and more', () => {
    expect(organizeFailureText(['a'])).toBe('1 file was left where it was: a. It may be open in another program.');
    expect(organizeFailureText(['a', 'b', 'c', 'd', 'e'])).toBe(
      '5 files were left where they were: a, b, c and more. It may be open in another program.',
    );
  });
});

describe('CleanUpView', () => {
  beforeEach(resetStores);
  afterEach(removeMock);

  it('an empty report and plan is all tidy', async () => {
    await renderView({ cleanup_report: () => report(), organize_plan: () => emptyPlan() });
    expect(screen.getByTestId('cleanup-tidy')).toHaveTextContent('All tidy');
    expect(screen.queryByTestId('organize-card')).toBeNull();
  });

  it('a plan with moves and an empty report shows only the organise card', async () => {
    const plan = emptyPlan({
      moves: [{ path: `${desktop}/a.pdf`, name: 'a.pdf', ext: 'pdf', kind: 'pdf', modified: 1, destDir: `${school}/Math`, reason: 'Math, from the name' }],
      folders: [{ dir: `${school}/Math`, count: 1, exists: false }],
    });
    await renderView({ cleanup_report: () => report(), organize_plan: () => plan });
    expect(screen.getByTestId('organize-card')).toHaveTextContent('Sorts 1 loose file into folders');
    expect(screen.getByTestId('organize-open')).toHaveTextContent('Organize 1 file...');
    expect(screen.queryByTestId('tidy-card')).toBeNull();
  });

  it('a copy that is also loose on the Desktop shows only as a copy', async () => {
    const latest = fileHit({ path: '/home/teacher/Documents/Plan.docx', groupKey: 'plan|docx' });
    const copy = fileHit({ path: `${desktop}/Plan (2).docx`, groupKey: 'plan|docx' });
    const group: FileGroup = { latest, others: [copy], sameName: [] };
    await renderView({
      cleanup_report: () => report({ duplicates: [group], desktop: [{ file: copy, suggestedDir: school }] }),
      organize_plan: () => emptyPlan(),
    });
    expect(screen.getByTestId('dupes-card')).toBeInTheDocument();
    expect(screen.queryByTestId('desktop-card')).toBeNull();
    expect(screen.getByTestId('recycle-ticked')).toBeDisabled();
    expect(screen.getByTestId('recycle-ticked')).toHaveTextContent('Move ticked copies to the Trash');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Select Plan (2).docx' }));
    expect(screen.getByTestId('recycle-ticked')).toHaveTextContent('Move 1 copy to the Trash');
  });

  it('counts the ticked copies in the Trash words', async () => {
    const latest = fileHit({ path: '/home/teacher/Documents/Plan.docx', groupKey: 'plan|docx' });
    const copies = ['Plan (2).docx', 'Plan (3).docx'].map((name) => fileHit({ path: `${desktop}/${name}`, groupKey: 'plan|docx' }));
    await renderView({ cleanup_report: () => report({ duplicates: [{ latest, others: copies, sameName: [] }] }), organize_plan: () => emptyPlan() });
    for (const copy of copies) fireEvent.click(screen.getByRole('checkbox', { name: `Select ${copy.name}` }));
    expect(screen.getByTestId('recycle-ticked')).toHaveTextContent('Move 2 copies to the Trash');
  });

  it('a fold of six starts closed and one of 23 pages by ten', async () => {
    const many = Array.from({ length: 23 }, (_, i) => suggestion(`f${i}.pdf`));
    await renderView({ cleanup_report: () => report({ desktop: many, oldDownloads: many.slice(0, 6).map((s) => suggestion(s.file.name, '/home/teacher/Downloads')) }), organize_plan: () => emptyPlan() });
    expect(screen.getByTestId('old-card-toggle')).toHaveAttribute('aria-expanded', 'false');
    fireEvent.click(screen.getByTestId('desktop-card-toggle'));
    const list = () => within(screen.getByTestId('desktop-list')).getAllByRole('listitem');
    expect(list()).toHaveLength(10);
    fireEvent.click(within(screen.getByTestId('desktop-card-more')).getByRole('button'));
    expect(list()).toHaveLength(20);
    fireEvent.click(within(screen.getByTestId('desktop-card-more')).getByRole('button', { name: 'Show 3 more' }));
    expect(list()).toHaveLength(23);
  });

  it('"Move it there" moves the file and offers Undo of its journal entry', async () => {
    const item = suggestion('Grade 5 Math.docx');
    let moved = false;
    const mock = await renderView({
      cleanup_report: () => report({ desktop: moved ? [] : [item] }),
      organize_plan: () => emptyPlan(),
      move_files: () => {
        moved = true;
        return { batch: null, moved: [`${school}/Math/Grade 5 Math.docx`], failed: [] };
      },
      list_activity: () => [done(7, item.file.path, `${school}/Math/Grade 5 Math.docx`, { stampLost: true })],
    });
    // Each row's buttons say which file they act on.
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Move it there: Grade 5 Math.docx' })));
    expect(mock.argsOf('move_files')[0]).toEqual({ paths: [item.file.path], destination: `${school}/Math` });
    const toast = useAppStore.getState().toasts[0];
    expect(toast.text).toBe('Moved to School Files > Math. Your computer will no longer mark it as from the internet.');
    expect(toast.undoIds).toEqual([7]);
    expect(screen.getByTestId('cleanup-tidy')).toBeInTheDocument();
  });

  it('Undo from its toast brings the file back into the list', async () => {
    const item = suggestion('Grade 5 Math.docx');
    const there = `${school}/Math/Grade 5 Math.docx`;
    let moved = false;
    await renderView({
      cleanup_report: () => report({ desktop: moved ? [] : [item] }),
      organize_plan: () => emptyPlan(),
      move_files: () => {
        moved = true;
        return { batch: null, moved: [there], failed: [] };
      },
      list_activity: () => [done(7, item.file.path, there)],
      undo: () => {
        moved = false;
        return done(7, item.file.path, there, { status: 'undone' });
      },
      find: () => ({ groups: [], pinned: [], orphanPins: [], recent: [], index: { scanning: false, scanned: 0, total: 0, files: 0 } }),
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Move it there: Grade 5 Math.docx' })));
    expect(screen.queryByRole('button', { name: 'Move it there: Grade 5 Math.docx' })).toBeNull();
    await act(async () => undoToast(useAppStore.getState().toasts[0]));
    expect(screen.getByRole('button', { name: 'Move it there: Grade 5 Math.docx' })).toBeInTheDocument();
  });

  it('"Skip" hides the row and moves the focus to the next row', async () => {
    const items = [suggestion('a.pdf'), suggestion('b.pdf')];
    await renderView({ cleanup_report: () => report({ desktop: items }), organize_plan: () => emptyPlan() });
    await act(async () => fireEvent.click(within(screen.getAllByRole('listitem')[0]).getByRole('button', { name: 'Skip a.pdf' })));
    expect(within(screen.getByTestId('desktop-list')).getAllByRole('listitem')).toHaveLength(1);
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(document.activeElement?.textContent).toBe('Move it there');
  });

  it('"Move all as suggested" sends every shown suggestion and offers the batch', async () => {
    const items = Array.from({ length: 12 }, (_, i) => suggestion(`f${i}.pdf`));
    const mock = await renderView({
      cleanup_report: () => report({ desktop: items }),
      organize_plan: () => emptyPlan(),
      move_each: () => ({ batch: 'move-1-0', moved: items.map((s) => s.file.path), failed: [] }),
    });
    fireEvent.click(screen.getByTestId('desktop-card-toggle'));
    await act(async () => fireEvent.click(screen.getByTestId('desktop-move-all')));
    expect((mock.argsOf('move_each')[0].moves as unknown[]).length).toBe(12);
    const toast = useAppStore.getState().toasts[0];
    expect(toast.text).toBe('Moved 12 files into School Files.');
    expect(toast.undoBatch).toBe('move-1-0');
  });

  it('"Move all as suggested" tells how many stayed and names them, and offers Activity, which lists them, beside Undo of the batch', async () => {
    const items = ['a.pdf', 'b.pdf', 'c.pdf'].map((name) => suggestion(name));
    const inUse = 'That file is open in another program. Close it there, then try again.';
    await renderView({
      cleanup_report: () => report({ desktop: items }),
      organize_plan: () => emptyPlan(),
      move_each: () => ({
        batch: 'move-1-0',
        moved: [`${school}/Math/a.pdf`],
        failed: [
          { name: 'b.pdf', message: inUse },
          { name: 'c.pdf', message: inUse },
        ],
      }),
      list_activity: () => [
        done(3, items[2].file.path, `${school}/Math/c.pdf`, { status: 'failed', message: inUse, batch: 'move-1-0' }),
        done(2, items[1].file.path, `${school}/Math/b.pdf`, { status: 'failed', message: inUse, batch: 'move-1-0' }),
        done(1, items[0].file.path, `${school}/Math/a.pdf`, { batch: 'move-1-0' }),
      ],
    });
    // Three suggestions: the fold is open already.
    await act(async () => fireEvent.click(screen.getByTestId('desktop-move-all')));
    expect(useAppStore.getState().toasts).toEqual([
      expect.objectContaining({
        text: `Moved 1 of 3 files into School Files. 2 files stayed where they were. b.pdf and c.pdf: ${inUse}`,
        kind: 'error',
        undoBatch: 'move-1-0',
        activity: true,
      }),
    ]);
  });

  it('runs the organiser from its dialog and tells what moved and what stayed', async () => {
    const moves = ['a', 'b', 'c', 'd', 'e', 'f'].map((n) => ({
      path: `${desktop}/${n}.pdf`, name: `${n}.pdf`, ext: 'pdf', kind: 'pdf', modified: 1, destDir: `${school}/PDF/2024-05`, reason: 'r',
    }));
    const mock = await renderView({
      cleanup_report: () => report(),
      organize_plan: () => emptyPlan({ moves, folders: [{ dir: `${school}/PDF/2024-05`, count: 6, exists: true }] }),
      organize_run: () => ({ batch: 'organize-1-0', moved: 1, folders: 1, failed: ['b.pdf', 'c.pdf', 'd.pdf', 'e.pdf', 'f.pdf'] }),
    });
    fireEvent.click(screen.getByTestId('organize-open'));
    await act(async () => fireEvent.click(screen.getByTestId('organize-confirm')));
    expect(mock.argsOf('organize_run')[0]).toEqual({ paths: moves.map((m) => m.path) });
    expect(screen.queryByTestId('organize-dialog')).toBeNull();
    expect(toastTexts()).toContain('Organized 1 file into 1 folder.');
    expect(toastTexts()).toContain('5 files were left where they were: b.pdf, c.pdf, d.pdf and more. It may be open in another program.');
    expect(useAppStore.getState().toasts.find((t) => t.text.startsWith('Organized'))?.undoBatch).toBe('organize-1-0');
  });

  it('recycles an old download after its question', async () => {
    const old = suggestion('old.pdf', '/home/teacher/Downloads');
    const mock = await renderView({
      cleanup_report: () => report({ oldDownloads: [old] }),
      organize_plan: () => emptyPlan(),
      recycle_files: () => ({ entries: [done(3, old.file.path, '/trash/old.pdf', { kind: 'recycle' })], failed: [] }),
    });
    fireEvent.click(screen.getByTestId('suggestion-recycle'));
    const dialog = screen.getByTestId('old-recycle-confirm');
    expect(within(dialog).getByRole('list', { name: 'Files' })).toHaveTextContent('old.pdf');
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Move to Trash' })));
    expect(mock.argsOf('recycle_files')[0]).toEqual({ paths: [old.file.path] });
    expect(useAppStore.getState().toasts[0]).toMatchObject({ text: 'Moved to the Trash.', undoIds: [3] });
  });

  it('a failed action is shown, and a failed load keeps the last good lists under the notice', async () => {
    let fail = false;
    await renderView({
      cleanup_report: () => {
        if (fail) throw { code: 'db', message: 'Kelbo could not read its list right now. Try again in a moment.' };
        return report({ desktop: [suggestion('a.pdf')] });
      },
      organize_plan: () => emptyPlan(),
      move_files: () => {
        fail = true;
        throw { code: 'inUse', message: 'That file is open in another program. Close it there, then try again.' };
      },
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Move it there: a.pdf' })));
    expect(screen.getByTestId('cleanup-load-failed')).toHaveTextContent('Kelbo could not read its list right now.');
    expect(screen.getByTestId('desktop-list')).toBeInTheDocument();
    expect(toastTexts()).toContain('That file is open in another program. Close it there, then try again.');
  });
});

// The same-name group lists the latest then its same-name files, or its others when there are none.
describe('same-name groups', () => {
  beforeEach(resetStores);
  afterEach(removeMock);

  it('lists the latest and its others when sameName is empty', async () => {
    const latest: FileHit = fileHit({ path: '/home/teacher/Documents/a/Plan.docx' });
    const other: FileHit = fileHit({ path: '/home/teacher/Documents/b/Plan.docx' });
    await renderView({ cleanup_report: () => report({ sameName: [{ latest, others: [other], sameName: [] }] }), organize_plan: () => emptyPlan() });
    const group = screen.getByTestId('same-name-group');
    expect(within(group).getAllByRole('button', { name: /^Open Plan.docx in Documents > / }).map((b) => b.getAttribute('aria-label'))).toEqual([
      'Open Plan.docx in Documents > a',
      'Open Plan.docx in Documents > b',
    ]);
  });
});
