import { act } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import { unixSeconds } from '../frame/dates';
import type { FindResult } from '../frame/types';
import { appInfo, fileHit, findResult } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';
import { searchDelay, useFindStore } from './store';

const store = () => useFindStore.getState();

/** A reply that the test hands out when it chooses. */
function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (reason: unknown) => void = () => {};
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  resetStores();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeMock();
});

describe('searching while typing', () => {
  it('calls find once, 180 ms after the last key', async () => {
    vi.useFakeTimers();
    const mock = installMock({ find: () => findResult(), renderer_log: () => null });
    for (const text of ['m', 'ma', 'mat', 'math', 'math ', 'math q', 'math qu', 'math qui', 'math quiz']) {
      store().setQuery(text);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(mock.argsOf('find')).toEqual([]);
    await vi.advanceTimersByTimeAsync(searchDelay - 100 - 1);
    expect(mock.argsOf('find')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(mock.argsOf('find')).toEqual([{ query: 'math quiz', filters: { kinds: [], sources: [] } }]);
  });

  it('searches at once on a chip and leaves absent bounds out', async () => {
    vi.useFakeTimers({ now: new Date(2026, 6, 1, 10) });
    useAppStore.setState({
      info: appInfo({}, { quarters: [{ name: 'Q4', start: '2026-06-01', end: '2026-08-15' }] }),
    });
    const mock = installMock({ find: () => findResult() });
    store().toggleKind('word');
    store().toggleKind('pdf');
    store().toggleSource('Other');
    store().toggleKind('word');
    store().setDateChip('quarter');
    await vi.runAllTimersAsync();
    const filters = mock.argsOf('find').map((args) => args.filters);
    expect(filters).toEqual([
      { kinds: ['word'], sources: [] },
      { kinds: ['word', 'pdf'], sources: [] },
      { kinds: ['word', 'pdf'], sources: ['Other'] },
      { kinds: ['pdf'], sources: ['Other'] },
      {
        from: unixSeconds(new Date(2026, 5, 1)),
        to: unixSeconds(new Date(2026, 7, 16)),
        kinds: ['pdf'],
        sources: ['Other'],
      },
    ]);
    expect(Object.keys(filters[4] as object)).toEqual(['from', 'to', 'kinds', 'sources']);
    store().clearFilters();
    await vi.runAllTimersAsync();
    expect(mock.argsOf('find').at(-1)).toEqual({ query: '', filters: { kinds: [], sources: [] } });
  });
});

describe('refresh', () => {
  it('applies only the newest answer, also when an older one comes later or fails', async () => {
    const replies = [deferred<FindResult>(), deferred<FindResult>(), deferred<FindResult>()];
    let call = 0;
    installMock({ find: () => replies[call++].promise, renderer_log: () => null });
    const first = store().refresh();
    const second = store().refresh();
    const third = store().refresh(true);
    const newest = findResult({ recent: [fileHit({ path: '/home/teacher/Downloads/new.pdf' })] });
    await act(async () => replies[2].resolve(newest));
    await third;
    await act(async () => replies[0].resolve(findResult({ recent: [fileHit()] })));
    await act(async () => replies[1].reject({ code: 'db', message: '' }));
    await Promise.all([first, second]);
    expect(store().result).toBe(newest);
    expect(store().failed).toBe(false);
    expect(store().loading).toBe(false);
  });

  it('keeps the last result when a refresh fails and logs it', async () => {
    let fail = false;
    const kept = findResult({ recent: [fileHit()] });
    const mock = installMock({
      find: () => {
        if (fail) throw { code: 'db', message: '' };
        return kept;
      },
      renderer_log: () => null,
    });
    await store().refresh();
    fail = true;
    const refreshing = store().refresh();
    expect(store().loading).toBe(true);
    await refreshing;
    expect(store()).toMatchObject({ result: kept, failed: true, loading: false });
    expect(mock.argsOf('renderer_log')).toEqual([
      { level: 'error', message: 'Kelbo could not read its list right now. Try again in a moment.' },
    ]);
    expect(console.warn).toHaveBeenCalledWith('Kelbo: search failed', 'db');
  });

  it('keeps the selection and preview only for paths still listed, in their order', async () => {
    const a = fileHit({ path: '/d/a.docx' });
    const b = fileHit({ path: '/d/b.docx' });
    const copy = fileHit({ path: '/d/b (2).docx' });
    const same = fileHit({ path: '/e/b.docx' });
    let reply = findResult({ recent: [a, b] });
    installMock({ find: () => reply });
    useFindStore.setState({ selected: ['/d/b.docx', '/gone.pdf', '/d/a.docx'], previewPath: '/d/a.docx' });
    await store().refresh();
    expect(store().selected).toEqual(['/d/b.docx', '/d/a.docx']);
    expect(store().previewPath).toBe('/d/a.docx');

    reply = findResult({ groups: [{ latest: b, others: [copy], sameName: [same] }] });
    useFindStore.setState({ selected: ['/e/b.docx', '/d/a.docx', '/d/b (2).docx'] });
    await store().refresh(true);
    expect(store().selected).toEqual(['/e/b.docx', '/d/b (2).docx']);
    expect(store().previewPath).toBeNull();
  });
});

it('tells a search from the home view', () => {
  const searching = (changes: object) => {
    useFindStore.setState({ query: '', dateChip: 'all', kinds: [], sources: [], ...changes });
    return store().isSearching();
  };
  expect(searching({})).toBe(false);
  expect(searching({ query: ' ?! - ' })).toBe(false);
  expect(searching({ query: 'quiz' })).toBe(true);
  expect(searching({ dateChip: 'week' })).toBe(true);
  expect(searching({ kinds: ['pdf'] })).toBe(true);
  expect(searching({ sources: ['Gmail'] })).toBe(true);
});
