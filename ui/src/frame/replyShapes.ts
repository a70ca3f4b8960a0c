// The fields of each reply record the page reads, one list per record and held to the page's own
// type: a list that misses a field of the type, or names one the type does not have, fails the
// type check. The end-to-end contract test (tests/e2e/contract.test.mjs) holds the real program's
// replies to these lists, so a reply that changes on one side only fails one of the two.
// Type-only imports: the end-to-end test reads this file with the types stripped.
import type { CleanupReport, OrganizePlan, OrganizeResult, PlanFolder, PlannedMove, Suggestion } from '../filing/types';
import type {
  Destination,
  FileGroup,
  FileHit,
  ItemFailure,
  MoveEachResult,
  Op,
  RecycleResult,
  Task,
  TaskCompletion,
  TaskFile,
  Template,
  TemplateCopy,
  UndoBatchResult,
} from './types';

type Exactly<T, K extends readonly string[]> = [Exclude<keyof T, K[number]>, Exclude<K[number], keyof T>] extends [
  never,
  never,
]
  ? unknown
  : { missing: Exclude<keyof T, K[number]>; unknown: Exclude<K[number], keyof T> };

const fieldsOf =
  <T>() =>
  <const K extends readonly string[]>(keys: K & Exactly<T, K>): readonly string[] =>
    keys;

export const recordFields = {
  Op: fieldsOf<Op>()(['id', 'kind', 'src', 'dst', 'status', 'message', 'automatic', 'createdAt', 'batch', 'stampLost']),
  ItemFailure: fieldsOf<ItemFailure>()(['name', 'message']),
  UndoBatchResult: fieldsOf<UndoBatchResult>()(['undone', 'failed']),
  MoveEachResult: fieldsOf<MoveEachResult>()(['batch', 'moved', 'failed']),
  RecycleResult: fieldsOf<RecycleResult>()(['entries', 'failed']),
  Destination: fieldsOf<Destination>()(['path', 'label', 'recent']),
  PlannedMove: fieldsOf<PlannedMove>()(['path', 'name', 'ext', 'kind', 'modified', 'destDir', 'reason']),
  PlanFolder: fieldsOf<PlanFolder>()(['dir', 'count', 'exists']),
  OrganizePlan: fieldsOf<OrganizePlan>()(['moves', 'folders', 'skipped']),
  OrganizeResult: fieldsOf<OrganizeResult>()(['batch', 'moved', 'folders', 'failed']),
  FileHit: fieldsOf<FileHit>()([
    'id',
    'path',
    'parent',
    'name',
    'ext',
    'kind',
    'size',
    'modified',
    'originLabel',
    'downloadedAt',
    'groupKey',
    'snippet',
    'pinned',
    'program',
  ]),
  FileGroup: fieldsOf<FileGroup>()(['latest', 'others', 'sameName']),
  Suggestion: fieldsOf<Suggestion>()(['file', 'suggestedDir']),
  CleanupReport: fieldsOf<CleanupReport>()(['duplicates', 'sameName', 'desktop', 'oldDownloads']),
  TaskFile: fieldsOf<TaskFile>()(['path', 'name', 'ext', 'kind', 'missing']),
  Task: fieldsOf<Task>()(['id', 'title', 'due', 'repeat', 'doneAt', 'createdAt', 'files']),
  TaskCompletion: fieldsOf<TaskCompletion>()(['task', 'next', 'noNextQuarter']),
  Template: fieldsOf<Template>()(['id', 'path', 'name', 'missing']),
  TemplateCopy: fieldsOf<TemplateCopy>()(['path', 'opened']),
};

export type RecordName = keyof typeof recordFields;
// A record, a list of them ("[]"), or a record or null ("?").
export type Shape = RecordName | `${RecordName}[]` | `${RecordName}?`;

// Fields that hold records in turn.
export const nestedFields: Partial<Record<RecordName, Record<string, Shape>>> = {
  UndoBatchResult: { failed: 'ItemFailure[]' },
  MoveEachResult: { failed: 'ItemFailure[]' },
  RecycleResult: { entries: 'Op[]', failed: 'ItemFailure[]' },
  OrganizePlan: { moves: 'PlannedMove[]', folders: 'PlanFolder[]' },
  FileGroup: { latest: 'FileHit', others: 'FileHit[]', sameName: 'FileHit[]' },
  Suggestion: { file: 'FileHit' },
  CleanupReport: { duplicates: 'FileGroup[]', sameName: 'FileGroup[]', desktop: 'Suggestion[]', oldDownloads: 'Suggestion[]' },
  Task: { files: 'TaskFile[]' },
  TaskCompletion: { task: 'Task', next: 'Task?' },
};

// The reply of each command whose reply is a record, as the page's command layer types it.
export const replyShapes: Record<string, Shape> = {
  recycle_files: 'RecycleResult',
  list_activity: 'Op[]',
  undo_batch: 'UndoBatchResult',
  move_files: 'MoveEachResult',
  move_each: 'MoveEachResult',
  list_destinations: 'Destination[]',
  organize_plan: 'OrganizePlan',
  organize_run: 'OrganizeResult',
  cleanup_report: 'CleanupReport',
  list_tasks: 'Task[]',
  add_task: 'Task',
  update_task: 'Task',
  complete_task: 'TaskCompletion',
  attach_file: 'Task',
  detach_file: 'Task',
  list_templates: 'Template[]',
  add_template: 'Template',
  use_template: 'TemplateCopy',
};
