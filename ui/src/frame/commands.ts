// Every conversation between the page and the back end: commands, events, file drags, log lines
// and the two native pickers. A substitute back end on `window.__kelboMock` (supplied by tests)
// takes precedence; its presence is checked anew at every call.
import { listenShellDrags, openDialog, shellInvoke, shellListen } from './shell';
import { failureText } from './errors';
import type { CleanupReport, OrganizePlan, OrganizeResult, SortedTree } from '../filing/types';
import type {
  AppInfo,
  BrowserReport,
  Destination,
  DragPaths,
  Filters,
  FindResult,
  MoveEachResult,
  MoveRequest,
  Op,
  Preview,
  RecycleResult,
  Repeat,
  Settings,
  SubjectRule,
  Task,
  TaskCompletion,
  Template,
  TemplateCopy,
  UndoBatchResult,
  UpdateInfo,
} from './types';

/** The substitute back end: answers every command (and "pick_folder", "pick_file") and event. */
export interface KelboMock {
  invoke(command: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => unknown>;
}

declare global {
  interface Window {
    __kelboMock?: KelboMock;
  }
}

/** The events the page listens to: the back end's, as its contract (command-contract.json) names
 *  them, and the substitute back end's drag event. */
export const eventNames = {
  changed: 'kelbo://changed',
  sorted: 'kelbo://sorted',
  filingNotice: 'kelbo://filing-notice',
  mockDrag: 'kelbo://mock-drag',
} as const;

/** Only these names are listened to, so that every listener is held to the contract. */
export type EventName = (typeof eventNames)[keyof typeof eventNames];

export function callCommand<T = unknown>(command: string, args: object = {}): Promise<T> {
  const mock = window.__kelboMock;
  if (mock) return mock.invoke(command, args) as Promise<T>;
  return shellInvoke(command, args) as Promise<T>;
}

/** Resolves to the function that stops listening; callers await what it answers and ignore failures. */
export function listenEvent(event: EventName, handler: (payload: unknown) => void): Promise<() => unknown> {
  const mock = window.__kelboMock;
  if (mock) return mock.listen(event, handler);
  return shellListen(event, handler);
}

function hasPaths(payload: unknown): boolean {
  if (typeof payload !== 'object' || payload === null) return false;
  const paths: unknown = (payload as Partial<DragPaths>).paths;
  return Array.isArray(paths) && paths.length > 0;
}

/** Tells `handler` true while files are dragged over the window, false when they leave or drop. */
export function listenDragDrop(handler: (dragging: boolean) => void): Promise<() => unknown> {
  const mock = window.__kelboMock;
  if (mock) return mock.listen(eventNames.mockDrag, (payload) => handler(payload === true));
  return listenShellDrags((kind, payload) => {
    if (kind === 'over') return;
    handler(kind === 'enter' && hasPaths(payload));
  });
}

export type LogLevel = 'error' | 'warn' | 'info';

/** Sends one line to the program's log without waiting; a failure only warns in the console. */
export function sendLog(level: LogLevel, message: string): void {
  callCommand('renderer_log', { level, message }).catch((failure: unknown) => {
    console.warn('Kelbo: the log line was not sent', failureText(failure));
  });
}

const folderPickerTitle = 'Choose a folder for Kelbo to look in';
const filePickerTitle = 'Choose a master file for the template shelf';
const templateExtensions = ['docx', 'doc', 'xlsx', 'xls', 'pptx', 'ppt', 'pdf', 'odt', 'ods'];

function chosenPath(result: unknown): string | null {
  return typeof result === 'string' ? result : null;
}

// The substitute's answer is passed on unchanged, whatever it is.
async function pickFolder(): Promise<string | null> {
  const mock = window.__kelboMock;
  if (mock) return (await mock.invoke('pick_folder', {})) as string | null;
  return chosenPath(await openDialog({ directory: true, multiple: false, title: folderPickerTitle }));
}

async function pickFile(): Promise<string | null> {
  const mock = window.__kelboMock;
  if (mock) return (await mock.invoke('pick_file', {})) as string | null;
  return chosenPath(
    await openDialog({
      directory: false,
      multiple: false,
      title: filePickerTitle,
      filters: [{ name: 'Documents', extensions: templateExtensions }],
    }),
  );
}

export const api = {
  appInfo: () => callCommand<AppInfo>('get_app_info'),
  find: (query: string, filters: Filters) => callCommand<FindResult>('find', { query, filters }),
  setPinned: (path: string, pinned: boolean) => callCommand<null>('set_pinned', { path, pinned }),
  forgetPin: (path: string) => callCommand<null>('forget_pin', { path }),
  open: (path: string) => callCommand<null>('open_path', { path }),
  reveal: (path: string) => callCommand<null>('reveal_path', { path }),
  openSchoolFiles: () => callCommand<null>('open_school_files'),
  sortedTree: () => callCommand<SortedTree>('sorted_tree'),
  copyFiles: (paths: string[]) => callCommand<null>('copy_files', { paths }),
  preview: (path: string) => callCommand<Preview>('preview', { path }),
  moveFiles: (paths: string[], destination: string) => callCommand<MoveEachResult>('move_files', { paths, destination }),
  moveEach: (moves: MoveRequest[]) => callCommand<MoveEachResult>('move_each', { moves }),
  renameFile: (path: string, newStem: string, pickFree = false) =>
    callCommand<string>('rename_file', { path, newStem, pickFree }),
  createFolder: (parent: string, name: string) => callCommand<string>('create_folder', { parent, name }),
  recycleFiles: (paths: string[]) => callCommand<RecycleResult>('recycle_files', { paths }),
  destinations: () => callCommand<Destination[]>('list_destinations'),
  activity: () => callCommand<Op[]>('list_activity'),
  undo: (id: number) => callCommand<null>('undo', { id }),
  cleanup: () => callCommand<CleanupReport>('cleanup_report'),
  templates: () => callCommand<Template[]>('list_templates'),
  addTemplate: (path: string) => callCommand<Template>('add_template', { path }),
  removeTemplate: (id: number) => callCommand<null>('remove_template', { id }),
  useTemplate: (id: number) => callCommand<TemplateCopy>('use_template', { id }),
  getSettings: () => callCommand<Settings>('get_settings'),
  setSettings: (settings: Settings) => callCommand<Settings>('set_settings', { settings }),
  addFolder: (path: string) => callCommand<Settings>('add_folder', { path }),
  removeFolder: (path: string) => callCommand<Settings>('remove_folder', { path }),
  restart: () => callCommand<null>('restart_app'),
  browserCheck: () => callCommand<BrowserReport[]>('browser_check'),
  organizePlan: () => callCommand<OrganizePlan>('organize_plan'),
  organizeRun: (paths: string[]) => callCommand<OrganizeResult>('organize_run', { paths }),
  undoBatch: (batch: string) => callCommand<UndoBatchResult>('undo_batch', { batch }),
  defaultSubjectRules: () => callCommand<SubjectRule[]>('default_subject_rules'),
  checkUpdate: () => callCommand<UpdateInfo | null>('check_update'),
  installUpdate: () => callCommand<null>('install_update'),
  tasks: () => callCommand<Task[]>('list_tasks'),
  addTask: (title: string, due: string | null) => callCommand<Task>('add_task', { title, due }),
  updateTask: (id: number, title: string, due: string | null, repeat: Repeat) =>
    callCommand<Task>('update_task', { id, title, due, repeat }),
  completeTask: (id: number) => callCommand<TaskCompletion>('complete_task', { id }),
  reopenTask: (id: number) => callCommand<null>('reopen_task', { id }),
  deleteTask: (id: number) => callCommand<null>('delete_task', { id }),
  restoreTask: (id: number) => callCommand<null>('restore_task', { id }),
  attachFile: (id: number, path: string) => callCommand<Task>('attach_file', { id, path }),
  detachFile: (id: number, path: string) => callCommand<Task>('detach_file', { id, path }),
  pickFolder,
  pickFile,
};
