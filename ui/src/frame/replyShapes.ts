// The shapes of what the page reads from the back end: the fields of each record, the records
// inside records, the reply of each method of `api` and the payload of each event. All of it is
// held to the page's own types at compile time: a field list that misses a field of its type or
// names one the type does not have, a record-typed field left out of `nestedFields`, or a method
// whose reply holds records and has no shape here fails the type check. The end-to-end contract
// test (tests/e2e/contract.test.mjs) holds the real program's replies and events to these shapes,
// so a reply that changes on one side only fails one of the two.
// Type-only imports: the end-to-end test reads this file with the types stripped.
import type { api, EventName } from './commands';
import type { dragEventNames } from './shell';
import type {
  CleanupReport,
  OrganizePlan,
  OrganizeResult,
  PlanFolder,
  PlannedMove,
  SortedFile,
  SortedFolder,
  SortedTree,
  Suggestion,
} from '../filing/types';
import type {
  AppInfo,
  BrowserReport,
  DateRange,
  Destination,
  DragPaths,
  FileGroup,
  FileHit,
  FilingNotice,
  FindResult,
  IndexStatus,
  ItemFailure,
  MoveEachResult,
  Op,
  Preview,
  RecycleResult,
  RebuildOutcome,
  Settings,
  SortedNotice,
  SubjectRule,
  Task,
  TaskCompletion,
  TaskFile,
  Template,
  TemplateCopy,
  UndoBatchResult,
  UpdateInfo,
} from './types';

/** Every record the page reads, by name. */
interface Records {
  AppInfo: AppInfo;
  Settings: Settings;
  DateRange: DateRange;
  SubjectRule: SubjectRule;
  IndexStatus: IndexStatus;
  RebuildOutcome: RebuildOutcome;
  FindResult: FindResult;
  FileGroup: FileGroup;
  FileHit: FileHit;
  Preview: Preview;
  Op: Op;
  ItemFailure: ItemFailure;
  UndoBatchResult: UndoBatchResult;
  MoveEachResult: MoveEachResult;
  RecycleResult: RecycleResult;
  Destination: Destination;
  SortedTree: SortedTree;
  SortedFolder: SortedFolder;
  SortedFile: SortedFile;
  PlannedMove: PlannedMove;
  PlanFolder: PlanFolder;
  OrganizePlan: OrganizePlan;
  OrganizeResult: OrganizeResult;
  Suggestion: Suggestion;
  CleanupReport: CleanupReport;
  TaskFile: TaskFile;
  Task: Task;
  TaskCompletion: TaskCompletion;
  Template: Template;
  TemplateCopy: TemplateCopy;
  BrowserReport: BrowserReport;
  UpdateInfo: UpdateInfo;
  SortedNotice: SortedNotice;
  FilingNotice: FilingNotice;
  DragPaths: DragPaths;
}

export type RecordName = keyof Records;
// A record, a list of them ("[]"), or a record or null ("?").
export type Shape = RecordName | `${RecordName}[]` | `${RecordName}?`;

type Same<A, B> = (<G>() => G extends A ? 1 : 2) extends <G>() => G extends B ? 1 : 2 ? true : false;
type ShapeType<S extends Shape> = S extends `${infer R extends RecordName}[]`
  ? Records[R][]
  : S extends `${infer R extends RecordName}?`
    ? Records[R] | null
    : S extends RecordName
      ? Records[S]
      : never;
/** The shape whose type is exactly T; never when T holds no record. */
type ShapeOf<T> = { [S in Shape]: Same<ShapeType<S>, T> extends true ? S : never }[Shape];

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

export const recordFields: { [R in RecordName]: readonly string[] } = {
  AppInfo: fieldsOf<AppInfo>()([
    'version',
    'roots',
    'removableRoots',
    'testMode',
    'schoolFiles',
    'downloads',
    'settings',
    'index',
    'sortedThisWeek',
    'recovered',
    'rebuilt',
    'tasksRestored',
    'tasksUnavailable',
    'checksForUpdates',
  ]),
  Settings: fieldsOf<Settings>()([
    'startAtLogin',
    'notifications',
    'tourDone',
    'schoolYear',
    'quarters',
    'extraFolders',
    'excludedFolders',
    'subjectRules',
    'checkUpdates',
    'todoSeen',
  ]),
  DateRange: fieldsOf<DateRange>()(['name', 'start', 'end']),
  SubjectRule: fieldsOf<SubjectRule>()(['folder', 'words']),
  IndexStatus: fieldsOf<IndexStatus>()(['scanning', 'scanned', 'total', 'files']),
  RebuildOutcome: fieldsOf<RebuildOutcome>()(['kept']),
  FindResult: fieldsOf<FindResult>()(['groups', 'pinned', 'orphanPins', 'recent', 'index']),
  FileGroup: fieldsOf<FileGroup>()(['latest', 'others', 'sameName']),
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
  Preview: fieldsOf<Preview>()(['kind', 'text', 'name', 'size', 'modified', 'parent']),
  Op: fieldsOf<Op>()(['id', 'kind', 'src', 'dst', 'status', 'message', 'automatic', 'createdAt', 'batch', 'stampLost', 'waitingFor']),
  ItemFailure: fieldsOf<ItemFailure>()(['name', 'message']),
  UndoBatchResult: fieldsOf<UndoBatchResult>()(['undone', 'failed']),
  MoveEachResult: fieldsOf<MoveEachResult>()(['batch', 'moved', 'failed']),
  RecycleResult: fieldsOf<RecycleResult>()(['entries', 'failed']),
  Destination: fieldsOf<Destination>()(['path', 'label', 'recent']),
  SortedTree: fieldsOf<SortedTree>()(['root', 'exists', 'folders', 'files', 'total', 'truncated']),
  SortedFolder: fieldsOf<SortedFolder>()(['path', 'folder', 'name', 'count']),
  SortedFile: fieldsOf<SortedFile>()(['path', 'parent', 'folder', 'name', 'ext', 'kind', 'size', 'modified']),
  PlannedMove: fieldsOf<PlannedMove>()(['path', 'name', 'ext', 'kind', 'modified', 'destDir', 'reason']),
  PlanFolder: fieldsOf<PlanFolder>()(['dir', 'count', 'exists']),
  OrganizePlan: fieldsOf<OrganizePlan>()(['moves', 'folders', 'skipped']),
  OrganizeResult: fieldsOf<OrganizeResult>()(['batch', 'moved', 'folders', 'failed']),
  Suggestion: fieldsOf<Suggestion>()(['file', 'suggestedDir']),
  CleanupReport: fieldsOf<CleanupReport>()(['duplicates', 'sameName', 'desktop', 'oldDownloads']),
  TaskFile: fieldsOf<TaskFile>()(['path', 'name', 'ext', 'kind', 'missing']),
  Task: fieldsOf<Task>()(['id', 'title', 'due', 'repeat', 'doneAt', 'createdAt', 'files']),
  TaskCompletion: fieldsOf<TaskCompletion>()(['task', 'next', 'noNextQuarter']),
  Template: fieldsOf<Template>()(['id', 'path', 'name', 'missing']),
  TemplateCopy: fieldsOf<TemplateCopy>()(['path', 'opened']),
  BrowserReport: fieldsOf<BrowserReport>()(['browser', 'profile', 'ok', 'asks', 'folder', 'advice']),
  UpdateInfo: fieldsOf<UpdateInfo>()(['version', 'notes', 'cannotInstall']),
  SortedNotice: fieldsOf<SortedNotice>()(['name', 'folder', 'path', 'count']),
  FilingNotice: fieldsOf<FilingNotice>()(['text']),
  DragPaths: fieldsOf<DragPaths>()(['paths']),
};

/** The fields of a record that hold records: every one of them, each with its shape. */
type NestedFieldsOf<R extends RecordName> = {
  [F in keyof Records[R] as ShapeOf<Records[R][F]> extends never ? never : F]: ShapeOf<Records[R][F]>;
};
type RecordsWithNested = { [R in RecordName]: keyof NestedFieldsOf<R> extends never ? never : R }[RecordName];

export const nestedFields: { [R in RecordsWithNested]: NestedFieldsOf<R> } = {
  AppInfo: { settings: 'Settings', index: 'IndexStatus', rebuilt: 'RebuildOutcome?' },
  Settings: { schoolYear: 'DateRange?', quarters: 'DateRange[]', subjectRules: 'SubjectRule[]' },
  FindResult: { groups: 'FileGroup[]', pinned: 'FileHit[]', recent: 'FileHit[]', index: 'IndexStatus' },
  FileGroup: { latest: 'FileHit', others: 'FileHit[]', sameName: 'FileHit[]' },
  UndoBatchResult: { failed: 'ItemFailure[]' },
  MoveEachResult: { failed: 'ItemFailure[]' },
  RecycleResult: { entries: 'Op[]', failed: 'ItemFailure[]' },
  SortedTree: { folders: 'SortedFolder[]', files: 'SortedFile[]' },
  OrganizePlan: { moves: 'PlannedMove[]', folders: 'PlanFolder[]' },
  Suggestion: { file: 'FileHit' },
  CleanupReport: { duplicates: 'FileGroup[]', sameName: 'FileGroup[]', desktop: 'Suggestion[]', oldDownloads: 'Suggestion[]' },
  Task: { files: 'TaskFile[]' },
  TaskCompletion: { task: 'Task', next: 'Task?' },
};

type Api = typeof api;
/** The methods of `api` whose reply holds records: every one of them, each with its shape. */
type ReplyShapes = {
  [M in keyof Api as ShapeOf<Awaited<ReturnType<Api[M]>>> extends never ? never : M]: ShapeOf<Awaited<ReturnType<Api[M]>>>;
};

export const replyShapes: ReplyShapes = {
  appInfo: 'AppInfo',
  find: 'FindResult',
  preview: 'Preview',
  sortedTree: 'SortedTree',
  moveEach: 'MoveEachResult',
  recycleFiles: 'RecycleResult',
  moveFiles: 'MoveEachResult',
  destinations: 'Destination[]',
  activity: 'Op[]',
  cleanup: 'CleanupReport',
  templates: 'Template[]',
  addTemplate: 'Template',
  useTemplate: 'TemplateCopy',
  getSettings: 'Settings',
  setSettings: 'Settings',
  addFolder: 'Settings',
  removeFolder: 'Settings',
  browserCheck: 'BrowserReport[]',
  organizePlan: 'OrganizePlan',
  organizeRun: 'OrganizeResult',
  undoBatch: 'UndoBatchResult',
  defaultSubjectRules: 'SubjectRule[]',
  checkUpdate: 'UpdateInfo?',
  tasks: 'Task[]',
  addTask: 'Task',
  updateTask: 'Task',
  completeTask: 'TaskCompletion',
  attachFile: 'Task',
  detachFile: 'Task',
};

type HeardEvent = EventName | (typeof dragEventNames)[keyof typeof dragEventNames];

/** The payload of each event whose payload the page reads. */
export const eventShapes: { [E in HeardEvent]?: Shape } = {
  'kelbo://sorted': 'SortedNotice',
  'kelbo://filing-notice': 'FilingNotice',
  'kelbo://drag-enter': 'DragPaths',
  'kelbo://drag-drop': 'DragPaths',
};
