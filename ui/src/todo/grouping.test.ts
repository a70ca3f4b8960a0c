import type { Task } from '../frame/types';
import { appInfo } from '../test-support/fixtures';
import {
  compareTasks,
  dueDayText,
  dueText,
  groupTasks,
  hasUsableQuarters,
  taskGroup,
  taskMeta,
} from './grouping';

let nextId = 1;
function task(changes: Partial<Task> = {}): Task {
  return { id: nextId++, title: 'Task', due: null, repeat: 'never', doneAt: null, createdAt: 100, files: [], ...changes };
}

// Friday 13 June 2025, in the afternoon.
const friday = new Date(2025, 5, 13, 15, 30);
const saturday = new Date(2025, 5, 14, 9);
const sunday = new Date(2025, 5, 15, 9);

describe('taskGroup', () => {
  it.each([
    [null, friday, 'No date'],
    ['13/06/2025', friday, 'No date'],
    ['2025-06-12', friday, 'Overdue'],
    ['2025-06-13', friday, 'Today'],
    ['2025-06-14', friday, 'Tomorrow'],
    ['2025-06-15', friday, 'This week'],
    ['2025-06-16', friday, 'Later'],
    ['2025-06-16', saturday, 'Later'],
    ['2025-06-15', saturday, 'Tomorrow'],
    ['2025-06-17', sunday, 'Later'],
  ] as const)('%s on %s is %s', (due, now, title) => {
    expect(taskGroup(due, now)).toBe(title);
  });

  it('counts calendar days across the change to summer time', () => {
    // Sunday 30 March 2025 lasts 23 hours in Berlin.
    expect(taskGroup('2025-03-31', new Date(2025, 2, 30, 9))).toBe('Tomorrow');
    expect(dueText('2025-03-31', new Date(2025, 2, 30, 9))).toBe('due tomorrow');
    expect(dueText('2025-03-29', new Date(2025, 2, 31, 9))).toBe('was due Saturday');
  });
});

describe('dueText', () => {
  it.each([
    ['2025-06-13', 'due today'],
    ['2025-06-14', 'due tomorrow'],
    ['2025-06-12', 'was due yesterday'],
    ['2025-06-17', 'due Tuesday'],
    ['2025-06-19', 'due Thursday'],
    ['2025-06-09', 'was due Monday'],
    ['2025-06-07', 'was due Saturday'],
    ['2025-06-06', 'was due 6 June'],
    ['2025-06-20', 'due 20 June'],
    ['2026-01-02', 'due 2 January 2026'],
    ['2024-12-31', 'was due 31 December 2024'],
  ])('%s reads %s', (due, text) => {
    expect(dueText(due, friday)).toBe(text);
  });

  it('gives nothing for no day or an unreadable one', () => {
    expect(dueText(null, friday)).toBeNull();
    expect(dueText('next week', friday)).toBeNull();
    expect(dueDayText('next week', friday)).toBe('next week');
    expect(dueDayText('2025-07-05', friday)).toBe('5 July');
  });
});

describe('grouping and order', () => {
  it('sorts by due day, then age and id, undated last, and leaves done tasks out', () => {
    const a = task({ title: 'a', due: '2025-06-20', createdAt: 300 });
    const b = task({ title: 'b', due: '2025-06-20', createdAt: 200 });
    const c = task({ title: 'c', due: null, createdAt: 1 });
    const d = task({ title: 'd', due: '2025-06-10' });
    const e = task({ title: 'e', due: '2025-06-13', doneAt: 5 });
    const f = task({ title: 'f', due: '2025-06-20', createdAt: 200 });
    const groups = groupTasks([a, b, c, d, e, f], friday);
    expect(groups.map((group) => [group.title, group.items.map((item) => item.title).join('')])).toEqual([
      ['Overdue', 'd'],
      ['Later', 'bfa'],
      ['No date', 'c'],
    ]);
    expect(compareTasks(c, a)).toBeGreaterThan(0);
  });
});

describe('taskMeta', () => {
  const file = { path: '/home/teacher/Documents/a.docx', name: 'a.docx', ext: 'docx', kind: 'word', missing: false };

  it('joins the due phrase, the repeat and the file count', () => {
    expect(taskMeta(task({ due: '2025-06-12', repeat: 'week', files: [file, file] }), friday)).toBe(
      'was due yesterday · every week · 2 files',
    );
    expect(taskMeta(task({ due: null, repeat: 'never', files: [file] }), friday)).toBe('1 file');
    expect(taskMeta(task(), friday)).toBe('');
  });

  it('leaves the due phrase out of a done task', () => {
    expect(taskMeta(task({ due: '2025-06-12', repeat: 'month', doneAt: 1, files: [file] }), friday)).toBe('every month · 1 file');
  });
});

describe('hasUsableQuarters', () => {
  it.each([
    [[], false],
    [[{ name: 'Q1', start: '2025-06-16', end: '2025-06-01' }], false],
    [[{ name: 'Q1', start: '', end: '2025-08-29' }], false],
    [[{ name: 'Q1', start: '2025-06-16', end: '2025-06-16' }], true],
    [[{ name: 'Q1', start: 'x', end: 'y' }, { name: 'Q2', start: '2025-09-01', end: '2025-11-07' }], true],
  ])('%j gives %s', (quarters, usable) => {
    expect(hasUsableQuarters(appInfo({}, { quarters }).settings)).toBe(usable);
  });
});
