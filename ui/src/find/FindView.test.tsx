import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import type { AppInfo, FileGroup, FindResult } from '../frame/types';
import { appInfo, fileHit, findResult } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';
import { useTourStore } from '../tour/store';
import { FindView } from './FindView';
import { searchDelay, useFindStore } from './store';

const now = new Date(2026, 5, 10, 12);
const secondsAgo = (days: number) => Math.floor(now.getTime() / 1000) - days * 86_400;

type Reply = FindResult | (() => FindResult | Promise<FindResult>);

function backEnd(reply: Reply = findResult(), handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return installMock({
    find: () => (typeof reply === 'function' ? reply() : reply),
    list_templates: () => [],
    renderer_log: () => null,
    ...handlers,
  });
}

async function renderView(info: AppInfo = appInfo({}, { tourDone: true })) {
  useAppStore.setState({ info });
  const view = render(
    <main data-testid="main">
      <FindView info={info} />
    </main>,
  );
  await act(async () => {});
  return view;
}

async function type(text: string) {
  fireEvent.change(screen.getByTestId('search-input'), { target: { value: text } });
  await act(() => vi.advanceTimersByTimeAsync(searchDelay));
}

const groups = (count: number): FileGroup[] =>
  Array.from({ length: count }, (_, i) => ({
    latest: fileHit({ path: `/home/teacher/Documents/quiz ${i + 1}.docx` }),
    others: [],
    sameName: [],
  }));

const rowNames = (container: HTMLElement) =>
  within(container)
    .queryAllByTestId('file-row')
    .map((row) => row.querySelector('.row-name-text')?.textContent);

beforeEach(() => {
  resetStores();
  vi.useFakeTimers({ now, shouldAdvanceTime: true });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeMock();
});

describe('home view', () => {
  it('refreshes on mount and shows pins, moved pins and the recent downloads by day', async () => {
    const mock = backEnd(
      findResult({
        pinned: [fileHit({ name: 'Seating plan.xlsx', pinned: true })],
        orphanPins: ['/home/teacher/Desktop/Old report.final.docx'],
        recent: [
          fileHit({ name: 'today.pdf', downloadedAt: secondsAgo(0), originLabel: 'DepEd' }),
          fileHit({ name: 'yesterday.pdf', downloadedAt: secondsAgo(1) }),
          fileHit({ name: 'old.pdf', downloadedAt: secondsAgo(9) }),
        ],
      }),
    );
    await renderView();
    expect(mock.argsOf('find')).toEqual([{ query: '', filters: { kinds: [], sources: [] } }]);
    expect(screen.getByTestId('search-input')).toHaveFocus();
    expect(rowNames(screen.getByTestId('pinned'))).toEqual(['Seating plan.xlsx']);
    expect(within(screen.getByTestId('pinned')).getByTestId('file-row')).toHaveClass('is-compact');
    const days = screen.getAllByTestId('recent-day');
    expect(days.map((day) => [day.querySelector('h3')?.textContent, rowNames(day)])).toEqual([
      ['Today', ['today.pdf']],
      ['Yesterday', ['yesterday.pdf']],
      ['Earlier', ['old.pdf']],
    ]);
    expect(screen.getByText('Moved or deleted outside Kelbo.')).toBeInTheDocument();
    expect(screen.queryByTestId('results')).toBeNull();
  });

  it('pinning a recent download leaves the focus on the pin she pressed, not on its copy in Pinned', async () => {
    const download = fileHit({ name: 'memo.pdf', downloadedAt: secondsAgo(0) });
    const pinnedDownload = { ...download, pinned: true };
    let pinned = false;
    backEnd(() => (pinned ? findResult({ pinned: [pinnedDownload], recent: [pinnedDownload] }) : findResult({ recent: [download] })), {
      set_pinned: () => void (pinned = true),
    });
    await renderView();
    const pin = within(screen.getByTestId('recent')).getByRole('button', { name: 'Pin memo.pdf' });
    // Pressed by the pointer, which leaves the focus where it was in some engines.
    screen.getByTestId('search-input').blur();
    await act(async () => void fireEvent.click(pin));
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(within(screen.getByTestId('pinned')).getByRole('button', { name: 'Unpin memo.pdf' })).not.toHaveFocus();
    expect(pin).toHaveAccessibleName('Unpin memo.pdf');
    expect(pin).toHaveFocus();
  });

  it('searches for a moved pin by its name, and forgets it', async () => {
    const mock = backEnd(findResult({ orphanPins: ['/home/teacher/Desktop/Old report.final.docx'] }), { forget_pin: () => null });
    await renderView();
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Forget' })));
    expect(mock.argsOf('forget_pin')).toEqual([{ path: '/home/teacher/Desktop/Old report.final.docx' }]);
    expect(mock.argsOf('find')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Search for it' }));
    expect(screen.getByTestId('search-input')).toHaveValue('Old report.final');
    await act(() => vi.advanceTimersByTimeAsync(searchDelay));
    expect(mock.argsOf('find').at(-1)).toEqual({ query: 'Old report.final', filters: { kinds: [], sources: [] } });
  });

  it('shows ten recent downloads and then ten more', async () => {
    const recent = Array.from({ length: 12 }, (_, i) => fileHit({ name: `d${i}.pdf`, downloadedAt: secondsAgo(0) }));
    backEnd(findResult({ recent }));
    await renderView();
    expect(rowNames(screen.getByTestId('recent'))).toHaveLength(10);
    const more = screen.getByTestId('recent-more');
    expect(more).toHaveTextContent('Showing 10 of 12');
    fireEvent.click(within(more).getByRole('button', { name: 'Show 2 more' }));
    expect(rowNames(screen.getByTestId('recent'))).toHaveLength(12);
    expect(screen.queryByTestId('recent-more')).toBeNull();
  });

  it('says when nothing was downloaded, and stands the sample rows there during the walkthrough', async () => {
    backEnd();
    await renderView();
    expect(screen.getByTestId('recent')).toHaveTextContent(
      'Nothing downloaded yetNew downloads appear here, newest first. To file one, right-click it in your file manager and choose Move to Kelbo, or drop it on this window.',
    );
    await act(async () => useTourStore.getState().start());
    const rows = within(screen.getByTestId('recent')).getAllByTestId('file-row');
    expect(rows.map((row) => row.querySelector('.row-name-text')?.textContent)).toEqual([
      'Grade 7 Quiz 2.docx',
      'DepEd Order 2026-014.pdf',
    ]);
    expect(rows[0]).toHaveAttribute('data-tour', 'recent');
    expect(rows[0]).toHaveClass('is-revealed');
    expect(rows[1]).not.toHaveAttribute('data-tour');
    expect(within(rows[0]).getByRole('button', { name: /^Grade 7 Quiz 2\.docx,\s?Sample,/ })).toBeDisabled();
  });

  it('keeps the old lists under a quiet notice when a refresh fails, and says so alone when there are none', async () => {
    let fail = false;
    backEnd(() => {
      if (fail) throw { code: 'db', message: '' };
      return findResult({ recent: [fileHit({ name: 'kept.pdf', downloadedAt: secondsAgo(0) })] });
    });
    await renderView();
    fail = true;
    await act(() => useFindStore.getState().refresh());
    expect(screen.getByTestId('find-refresh-failed')).toHaveAttribute('role', 'status');
    expect(rowNames(screen.getByTestId('recent'))).toEqual(['kept.pdf']);
    fail = false;
    await act(async () => void fireEvent.click(screen.getByTestId('find-refresh-failed-retry')));
    expect(screen.queryByTestId('find-refresh-failed')).toBeNull();
  });

  it('shows the load notice when the first refresh fails', async () => {
    backEnd(() => {
      throw 'Command find not found';
    });
    await renderView();
    expect(screen.getByTestId('find-load-failed')).toHaveTextContent('Kelbo could not read its list right now.');
    expect(screen.getByTestId('find-load-failed')).toHaveAttribute('role', 'alert');
    expect(screen.queryByTestId('find-refresh-failed')).toBeNull();
  });
});

describe('results', () => {
  it('shows a row per group with a live count, pages by twenty and starts again for a new search', async () => {
    backEnd(findResult({ groups: groups(25) }));
    await renderView();
    await type('quiz');
    const results = screen.getByTestId('results');
    expect(screen.getByTestId('result-count')).toHaveTextContent('25 files');
    expect(rowNames(results)).toHaveLength(20);
    fireEvent.click(within(screen.getByTestId('results-more')).getByRole('button', { name: 'Show 5 more' }));
    expect(rowNames(results)).toHaveLength(25);
    await type('quiz ');
    expect(rowNames(screen.getByTestId('results'))).toHaveLength(25);
    await type('quiz 1');
    expect(rowNames(screen.getByTestId('results'))).toHaveLength(20);
  });

  it('marks the latest of a group and offers its copies', async () => {
    const group: FileGroup = {
      latest: fileHit({ name: 'Report.docx' }),
      others: [fileHit({ name: 'Report (2).docx' })],
      sameName: [],
    };
    backEnd(findResult({ groups: [group] }));
    await renderView();
    await type('report');
    expect(screen.getByTestId('result-count')).toHaveTextContent('1 file');
    expect(screen.getByRole('button', { name: /^Report\.docx,\s?Latest,/ })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '1 other copy' })).toBeInTheDocument();
  });

  it('shows placeholder rows while the first answer is on its way, and the spinner', async () => {
    let answer: ((result: FindResult) => void) | null = null;
    backEnd(() => (answer === null ? findResult() : new Promise((resolve) => (answer = resolve))));
    await renderView();
    answer = () => {};
    await type('quiz');
    expect(screen.getByRole('status', { name: 'Searching...' })).toBeInTheDocument();
    expect(screen.getByRole('status', { name: 'Searching' })).toHaveClass('spinner');
    expect(screen.getByTestId('result-count')).toHaveTextContent(/^$/);
    await act(async () => answer!(findResult({ groups: groups(1) })));
    expect(screen.queryByRole('status', { name: 'Searching...' })).toBeNull();
    expect(screen.queryByRole('status', { name: 'Searching' })).toBeNull();
  });

  it('says when nothing matched while the index is scanning, and offers to clear the filters; the focus goes on to the search box', async () => {
    backEnd(() => findResult({ index: { scanning: true, scanned: 10, total: 400, files: 10 } }));
    await renderView(appInfo({ index: { scanning: true, scanned: 10, total: 400, files: 10 } }, { tourDone: true }));
    await act(async () => useFindStore.getState().setDateChip('week'));
    const results = screen.getByTestId('results');
    expect(results).toHaveTextContent(
      'Nothing matched yetFilters are on: This week. Clear them to look through every file.Kelbo is still reading your files. Try again in a minute.',
    );
    const clear = within(results).getByRole('button', { name: 'Clear filters' });
    clear.focus();
    await act(async () => void fireEvent.click(clear));
    expect(useFindStore.getState().dateChip).toBe('all');
    expect(clear).not.toBeInTheDocument();
    expect(screen.getByTestId('search-input')).toHaveFocus();
  });

  it('without filters says to try other words, and offers no Clear filters', async () => {
    backEnd();
    await renderView();
    await type('zebra');
    const results = screen.getByTestId('results');
    expect(results).toHaveTextContent('Nothing matched yetTry fewer words, or a word you remember from inside the file.');
    expect(within(results).queryByTestId('filters-on')).toBeNull();
    expect(within(results).queryByRole('button', { name: 'Clear filters' })).toBeNull();
  });

  it('names the filters folded under More filters, also with words typed, and clears them all', async () => {
    backEnd();
    await renderView();
    await type('zebra');
    await act(async () => {
      useFindStore.getState().setDateChip('month');
      useFindStore.getState().toggleKind('pdf');
      useFindStore.getState().toggleSource('Messenger');
    });
    expect(screen.getByTestId('more-filters')).toHaveTextContent('More filters (2)');
    const results = screen.getByTestId('results');
    expect(within(results).getByTestId('filters-on')).toHaveTextContent(
      'Filters are on: This month, PDF, Messenger. Clear them to look through every file.',
    );
    expect(results).not.toHaveTextContent('Try fewer words');
    fireEvent.click(within(results).getByRole('button', { name: 'Clear filters' }));
    expect(useFindStore.getState()).toMatchObject({ query: 'zebra', dateChip: 'all', kinds: [], sources: [] });
  });

  it('ArrowDown in the search box goes to the first result, and ArrowUp from it comes back', async () => {
    backEnd(findResult({ groups: groups(3) }));
    await renderView();
    await type('quiz');
    const box = screen.getByTestId('search-input');
    box.focus();
    fireEvent.keyDown(box, { key: 'ArrowDown' });
    const first = screen.getByRole('button', { name: /^quiz 1\.docx,/ });
    expect(first).toHaveFocus();
    fireEvent.keyDown(first, { key: 'ArrowUp' });
    expect(box).toHaveFocus();
  });

  it('keeps old rows under the quiet notice when a search fails, and shows only the notice without rows', async () => {
    let fail = false;
    backEnd(() => {
      if (fail) throw { code: 'db', message: '' };
      return findResult({ groups: groups(2) });
    });
    await renderView();
    await type('quiz');
    fail = true;
    await type('quiz 2');
    expect(screen.getByTestId('search-failed')).toHaveTextContent('Search is not available right now. Try again in a moment.');
    expect(rowNames(screen.getByTestId('results'))).toHaveLength(2);

    await act(async () => useFindStore.setState({ result: findResult() }));
    expect(screen.getByTestId('search-failed')).toBeInTheDocument();
    expect(screen.getByTestId('results')).not.toHaveTextContent('Nothing matched yet');
  });

  it('puts the preview beside the rows and hides their tools', async () => {
    backEnd(findResult({ groups: groups(1) }), {
      preview: () => ({ kind: 'details', text: null, name: 'quiz 1.docx', size: 1, modified: 0, parent: '/home/teacher' }),
    });
    const { container } = await renderView();
    await type('quiz');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: /^quiz 1\.docx,/ })));
    expect(container.querySelector('.find-layout')).toHaveClass('has-preview');
    expect(screen.getByTestId('preview')).toBeInTheDocument();
  });
});

describe('head of the view', () => {
  it.each<[Partial<AppInfo>, string | null]>([
    [{ index: { scanning: true, scanned: 0, total: 0, files: 0 } }, 'Getting to know your files...'],
    [{ index: { scanning: true, scanned: 1234, total: 5678, files: 1234 } }, 'Getting to know your files: 1,234 of 5,678 so far.'],
    [{ sortedThisWeek: 1 }, '1 file filed for you this week.'],
    [{ sortedThisWeek: 3 }, '3 files filed for you this week.'],
    [{ sortedThisWeek: 0 }, null],
  ])('status line for %j', async (changes, line) => {
    backEnd(findResult({ index: changes.index ?? findResult().index }));
    await renderView(appInfo(changes, { tourDone: true }));
    if (line === null) expect(screen.queryByTestId('status-line')).toBeNull();
    else expect(screen.getByTestId('status-line')).toHaveTextContent(line);
  });

  it('follows the index progress of the last result', async () => {
    backEnd(findResult({ index: { scanning: true, scanned: 200, total: 900, files: 200 } }));
    await renderView(appInfo({ index: { scanning: true, scanned: 0, total: 0, files: 0 } }, { tourDone: true }));
    expect(screen.getByTestId('status-line')).toHaveTextContent('Getting to know your files: 200 of 900 so far.');
  });

  it('counts the chosen types and sources on the More filters toggle', async () => {
    backEnd();
    await renderView();
    const toggle = screen.getByTestId('more-filters');
    expect(toggle).toHaveTextContent(/^More filters$/);
    fireEvent.click(toggle);
    expect(toggle).toHaveAttribute('aria-expanded', 'true');
    const types = screen.getByRole('group', { name: 'File type' });
    await act(async () => void fireEvent.click(within(types).getByRole('button', { name: 'Word' })));
    await act(async () => void fireEvent.click(within(types).getByRole('button', { name: 'PDF' })));
    const sources = screen.getByRole('group', { name: 'Where it came from' });
    await act(async () => void fireEvent.click(within(sources).getByRole('button', { name: 'Other' })));
    expect(toggle).toHaveTextContent('More filters (3)');
    expect(within(types).getByRole('button', { name: 'PDF' })).toHaveAttribute('aria-pressed', 'true');
    const when = screen.getByRole('group', { name: 'When' });
    expect(within(when).getByRole('button', { name: 'Any time' })).toHaveAttribute('aria-pressed', 'true');
  });

  it('clears the search box with its button and shows the key hint otherwise', async () => {
    backEnd();
    const { container } = await renderView();
    expect(container.querySelector('.search-hint')).toHaveTextContent('Ctrl F');
    await type('quiz');
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(screen.getByTestId('search-input')).toHaveValue('');
    expect(screen.getByTestId('search-input')).toHaveFocus();
    expect(container.querySelector('[data-tour="search"]')).toContainElement(screen.getByTestId('search-input'));
  });
});

describe('the template shelf and the browser notice', () => {
  const template = { id: 3, path: '/home/teacher/Documents/Form 137.docx', name: 'Form 137', missing: false };

  it('loads the shelf on mount and shows it only in the home state', async () => {
    const mock = backEnd(findResult(), { list_templates: () => [template] });
    await renderView();
    expect(mock.argsOf('list_templates')).toHaveLength(1);
    const sections = [...document.querySelectorAll('section.section')].map((section) => section.getAttribute('data-testid'));
    expect(sections.indexOf('templates')).toBeLessThan(sections.indexOf('recent'));
    await type('quiz');
    expect(screen.queryByTestId('templates')).toBeNull();
    await type('');
    expect(screen.getByTestId('templates')).toBeTruthy();
    expect(mock.argsOf('list_templates')).toHaveLength(1);
  });

  it('tells about browsers that save elsewhere and leads to the Browsers card', async () => {
    backEnd();
    useAppStore.setState({
      browsers: [{ browser: 'Chrome', profile: 'Default', ok: false, asks: true, folder: null, advice: '' }],
    });
    await renderView();
    const notice = screen.getByTestId('browser-notice');
    expect(notice.textContent).toContain('Chrome saves some downloads outside Downloads, so Recent downloads may miss them.');
    fireEvent.click(within(notice).getByRole('button', { name: 'How to fix' }));
    expect(useAppStore.getState().view).toBe('settings');
    act(() => useAppStore.setState({ browsers: null, browsersError: 'failed' }));
    expect(screen.queryByTestId('browser-notice')).toBeNull();
  });
});
