// One start-up summary for the page's tests and its browser tests, changed where a test needs;
// file rows and find replies for the Find view's tests; journal entries for the file changes.
import type { AppInfo, FileHit, FindResult, Op, Settings } from '../frame/types';
import base from './app-info.json';

const baseInfo = base as AppInfo;

export function appInfo(changes: Partial<AppInfo> = {}, settings: Partial<Settings> = {}): AppInfo {
  return { ...baseInfo, settings: { ...baseInfo.settings, ...settings }, ...changes };
}

let nextId = 1;

/** A file row; the path decides the name and folder unless they are given. */
export function fileHit(changes: Partial<FileHit> = {}): FileHit {
  const path = changes.path ?? `/home/teacher/Downloads/file ${nextId}.docx`;
  const slash = path.lastIndexOf('/');
  const name = changes.name ?? path.slice(slash + 1);
  const dot = name.lastIndexOf('.');
  return {
    id: nextId++,
    path,
    parent: path.slice(0, slash),
    name,
    ext: dot > 0 ? name.slice(dot + 1).toLowerCase() : '',
    kind: 'word',
    size: 20_480,
    modified: 1_780_000_000,
    originLabel: null,
    downloadedAt: null,
    groupKey: name.toLowerCase(),
    snippet: null,
    pinned: false,
    program: false,
    ...changes,
  };
}

/** A find reply: the home view's lists and groups as given, the index at rest. */
export function findResult(changes: Partial<FindResult> = {}): FindResult {
  return {
    groups: [],
    pinned: [],
    orphanPins: [],
    recent: [],
    index: { scanning: false, scanned: 0, total: 0, files: 0 },
    ...changes,
  };
}

let nextOpId = 1;

/** A journal entry: a done move from Downloads into School Files unless changed. */
export function journalEntry(changes: Partial<Op> = {}): Op {
  return {
    id: nextOpId++,
    kind: 'move',
    src: '/home/teacher/Downloads/quiz.docx',
    dst: '/home/teacher/Documents/School Files/Grade 7/quiz.docx',
    status: 'done',
    message: null,
    automatic: false,
    createdAt: 1_780_000_000,
    batch: null,
    stampLost: false,
    waitingFor: null,
    ...changes,
  };
}
