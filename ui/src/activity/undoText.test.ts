import { undoFailureNames, undoResultText } from './undoText';
import { installMock, removeMock } from '../test-support/mock';

afterEach(() => {
  removeMock();
  vi.restoreAllMocks();
});

describe('undoResultText', () => {
  const fallback =
    'It could not be moved back. It may be open in another program; close it there, then undo again from Activity.';
  it.each([
    [1, [], 'Put back where it was.'],
    [0, [], 'Put back where it was.'],
    [3, [], 'Everything is back where it was.'],
    [2, [{ name: 'quiz.docx', reason: 'It is open.' }], 'Put back 2 of 3. quiz.docx: It is open.'],
    [0, [{ name: 'a.pdf', reason: 'Gone.' }, { name: 'b.pdf', reason: 'x' }], 'None of the 2 could be put back. a.pdf: Gone.'],
    [0, [{ name: 'a.pdf', reason: 'Gone.' }], 'a.pdf: Gone.'],
    [1, [{ name: 'a.pdf', reason: '' }], `Put back 1 of 2. a.pdf: ${fallback}`],
    [1, [{ name: 'a.pdf', reason: 'failed (os error 5)' }], `Put back 1 of 2. a.pdf: ${fallback}`],
  ])('%i undone, failures %j', (undone, failures, expected) => {
    expect(undoResultText(undone, failures)).toBe(expected);
  });
});

describe('undoFailureNames', () => {
  const entry = (id: number, src: string, dst: string | null) => ({ id, src, dst });

  it('names each failure by its destination, else its source, else "That file"', async () => {
    installMock({
      list_activity: () => [entry(1, '/d/a.pdf', '/s/b.pdf'), entry(2, '/d/c.pdf', null), entry(3, '/d/', null), entry(4, 'C:\\x\\w.docx', null)],
    });
    const named = await undoFailureNames([
      { id: 1, reason: 'r1' },
      { id: 2, reason: 'r2' },
      { id: 3, reason: 'r3' },
      { id: 4, reason: 'r4' },
      { id: 9, reason: 'r9' },
    ]);
    expect(named).toEqual([
      { name: 'b.pdf', reason: 'r1' },
      { name: 'c.pdf', reason: 'r2' },
      { name: 'That file', reason: 'r3' },
      { name: 'w.docx', reason: 'r4' },
      { name: 'That file', reason: 'r9' },
    ]);
  });

  it('calls every file "That file" when Activity cannot be read, with a warning and a log line', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const mock = installMock({ list_activity: () => Promise.reject({ code: 'db', message: '' }), renderer_log: () => null });
    await expect(undoFailureNames([{ id: 1, reason: 'r' }])).resolves.toEqual([{ name: 'That file', reason: 'r' }]);
    expect(warn).toHaveBeenCalledWith('Kelbo: could not read Activity for the names', 'db');
    expect(mock.argsOf('renderer_log')).toEqual([
      { level: 'warn', message: 'Kelbo could not read its list right now. Try again in a moment.' },
    ]);
  });
});
