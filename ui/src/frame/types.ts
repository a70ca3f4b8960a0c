// The records the page receives from the back end, as the commands write them (JSON, camelCase).

export type ErrorCode =
  | 'notFound'
  | 'permissionDenied'
  | 'alreadyExists'
  | 'invalidPath'
  | 'invalidName'
  | 'outsideRoots'
  | 'io'
  | 'db'
  | 'validation'
  | 'unsupported'
  | 'network'
  | 'inUse'
  | 'notInRecycleBin'
  | 'noRecycleBin'
  | 'updateSignature'
  | 'updateInstall'
  | 'updateInstalled'
  | 'updateRefused';

/** The error reply of a failed command: the rejection value of its call. */
export interface CommandError {
  code: ErrorCode | string;
  message: string;
  path?: string;
}

export interface DateRange {
  name: string;
  start: string;
  end: string;
}

export interface SubjectRule {
  folder: string;
  words: string[];
}

export interface Settings {
  startAtLogin: boolean;
  notifications: boolean;
  tourDone: boolean;
  schoolYear: DateRange | null;
  quarters: DateRange[];
  extraFolders: string[];
  excludedFolders: string[];
  subjectRules: SubjectRule[];
  checkUpdates: boolean;
  todoSeen: boolean;
}

export interface IndexStatus {
  scanning: boolean;
  scanned: number;
  total: number;
  files: number;
}

/** What a start that rebuilt the main database could carry over from the damaged one. */
export interface RebuildOutcome {
  /** Pins, templates and settings were carried over. */
  kept: boolean;
}

export interface AppInfo {
  version: string;
  roots: string[];
  removableRoots: string[];
  testMode: boolean;
  schoolFiles: string;
  downloads: string | null;
  settings: Settings;
  index: IndexStatus;
  sortedThisWeek: number;
  recovered: boolean;
  rebuilt: RebuildOutcome | null;
  tasksRestored: 'snapshot' | 'empty' | null;
  tasksUnavailable: boolean;
  /** False in a build without an update address and key: it never asks for updates. */
  checksForUpdates: boolean;
}

export type FileKind = 'word' | 'pdf' | 'excel' | 'powerpoint' | 'images' | 'videos' | 'other';

export interface FileHit {
  id: number;
  path: string;
  parent: string;
  name: string;
  ext: string;
  kind: FileKind | string;
  size: number;
  modified: number;
  originLabel: string | null;
  downloadedAt: number | null;
  groupKey: string;
  snippet: string | null;
  pinned: boolean;
  /** A compiled program or a script whose name carries no program extension ("setup-tool"). */
  program: boolean;
}

/** Files that share a group key: the newest, its copies, and other files of the same name. */
export interface FileGroup {
  latest: FileHit;
  others: FileHit[];
  sameName: FileHit[];
}

/** The reply of `find`: groups for a search, or the home view's three lists. */
export interface FindResult {
  groups: FileGroup[];
  pinned: FileHit[];
  orphanPins: string[];
  recent: FileHit[];
  index: IndexStatus;
}

/** What the preview pane can show of one file. */
export interface Preview {
  kind: 'text' | 'image' | 'details';
  text: string | null;
  name: string;
  size: number;
  modified: number;
  parent: string;
}

export type OpKind = 'autoSort' | 'move' | 'rename' | 'newFolder' | 'recycle' | 'copy';
export type OpStatus = 'pending' | 'done' | 'failed' | 'undone';

/** One entry of the journal of file changes. */
export interface Op {
  id: number;
  kind: OpKind;
  src: string;
  dst: string | null;
  status: OpStatus;
  message: string | null;
  automatic: boolean;
  createdAt: number;
  batch: string | null;
  stampLost: boolean;
  /** The drive (its mount point) or folder an exit cut this change short on and Kelbo cannot reach now. */
  waitingFor: string | null;
}

export interface ItemFailure {
  name: string;
  message: string;
}

/** What a command that moves several files did: each file moved, and each that stayed with its reason. */
export interface MoveEachResult {
  batch: string | null;
  moved: string[];
  failed: ItemFailure[];
}

/** What recycle_files did: the journal entries it wrote, and the files that failed before one could be. */
export interface RecycleResult {
  entries: Op[];
  failed: ItemFailure[];
}

export interface UndoBatchResult {
  undone: number;
  failed: ItemFailure[];
}

/** Payload of "kelbo://sorted": what one filing batch did. */
export interface SortedNotice {
  name: string;
  folder: string;
  path: string;
  count: number;
}

/** Payload of "kelbo://filing-notice": a refusal the desktop could not show as a notification. */
export interface FilingNotice {
  text: string;
}

/** Payload of the shell's "kelbo://drag-enter" and "kelbo://drag-drop": the files dragged. */
export interface DragPaths {
  paths: string[];
}

export interface Filters {
  from?: number;
  to?: number;
  kinds: string[];
  sources: string[];
}

/** A folder offered as the target of a move, with its " > " trail. */
export interface Destination {
  path: string;
  label: string;
  recent: boolean;
}

export interface MoveRequest {
  path: string;
  destination: string;
}

export type Repeat = 'never' | 'week' | 'month' | 'quarter';

export interface TaskFile {
  path: string;
  name: string;
  ext: string;
  kind: FileKind | string;
  missing: boolean;
}

export interface Task {
  id: number;
  title: string;
  due: string | null;
  repeat: Repeat;
  doneAt: number | null;
  createdAt: number;
  files: TaskFile[];
}

/** One master file on the template shelf; `missing` is worked out at each listing. */
export interface Template {
  id: number;
  path: string;
  name: string;
  missing: boolean;
}

/** The reply of `use_template`: the new copy and whether it was opened. */
export interface TemplateCopy {
  path: string;
  opened: boolean;
}

/** Where one browser profile saves its downloads. */
export interface BrowserReport {
  browser: string;
  profile: string;
  ok: boolean;
  asks: boolean;
  folder: string | null;
  advice: string;
}

/** A newer version that the update check found. */
export interface UpdateInfo {
  version: string;
  notes: string | null;
  /** Why this computer cannot install it (no way to ask the administrator), or null. */
  cannotInstall: string | null;
}

/** What complete_task answers: the done task and the occurrence its completion added. */
export interface TaskCompletion {
  task: Task;
  next: Task | null;
  noNextQuarter: boolean;
}
