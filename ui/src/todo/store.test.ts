import type { Task } from '../frame/types';
import { completionText } from './store';

const task = (due: string | null): Task => ({ id: 1, title: 'T', due, repeat: 'week', doneAt: null, createdAt: 1, files: [] });
const now = new Date(2025, 5, 13, 10);

describe('completionText', () => {
  it.each([
    [{ task: task('2025-06-13'), next: task('2025-06-20'), noNextQuarter: false }, 'Done. Next one is due 20 June.'],
    [{ task: task('2025-12-26'), next: task('2026-01-02'), noNextQuarter: false }, 'Done. Next one is due 2 January 2026.'],
    [{ task: task('2025-06-13'), next: null, noNextQuarter: true }, 'Done. There is no next quarter in Settings, so it will not repeat.'],
    [{ task: task(null), next: null, noNextQuarter: false }, 'Done.'],
  ])('%#: %s', (completion, text) => {
    expect(completionText(completion, now)).toBe(text);
  });
});
