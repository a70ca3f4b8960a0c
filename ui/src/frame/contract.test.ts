// The page's commands held to the back end's own command table. command-contract.json is written
// from the dispatcher's entries (a back-end test keeps it equal to what they read), so a command
// name, an argument key or an argument's kind that differs between the two sides fails here.
import contract from './command-contract.json';
import { api, sendLog } from './commands';
import type { Settings } from './types';
import { installMock, removeMock } from '../test-support/mock';

type Kind = 'string' | 'string|null' | 'boolean' | 'integer' | 'string[]' | 'array' | 'object';
interface ContractArg {
  key: string;
  kind: Kind;
}

const table = new Map(contract.commands.map((c) => [c.name, c.args as ContractArg[]]));

// Page methods whose command another branch is still adding to the back end. Each entry must still
// be missing there: once the back end has it, this list is wrong and the test below says so.
const settings: Settings = {
  startAtLogin: false,
  notifications: true,
  tourDone: true,
  schoolYear: { name: 'School year', start: '2026-06-08', end: '2027-03-31' },
  quarters: [],
  extraFolders: [],
  excludedFolders: [],
  subjectRules: [{ folder: 'Science', words: ['plant'] }],
  checkUpdates: true,
  todoSeen: false,
};

type Pickers = 'pickFolder' | 'pickFile';
// One call per method of `api` with arguments of its own types (the type check makes every
// method appear here), and the log line, the one command sent outside `api`.
const calls: Record<Exclude<keyof typeof api, Pickers> | 'sendLog', () => unknown> = {
  appInfo: () => api.appInfo(),
  find: () => api.find('quiz', { kinds: ['pdf'], sources: [], from: 1, to: 2 }),
  setPinned: () => api.setPinned('/d/a.pdf', true),
  forgetPin: () => api.forgetPin('/d/a.pdf'),
  open: () => api.open('/d/a.pdf'),
  reveal: () => api.reveal('/d/a.pdf'),
  openSchoolFiles: () => api.openSchoolFiles(),
  sortedTree: () => api.sortedTree(),
  copyFiles: () => api.copyFiles(['/a', '/b']),
  preview: () => api.preview('/a'),
  moveFiles: () => api.moveFiles(['/a'], '/d'),
  moveEach: () => api.moveEach([{ path: '/a', destination: '/d' }]),
  renameFile: () => api.renameFile('/a.txt', 'b'),
  createFolder: () => api.createFolder('/d', 'New'),
  recycleFiles: () => api.recycleFiles(['/a']),
  destinations: () => api.destinations(),
  activity: () => api.activity(),
  undo: () => api.undo(7),
  cleanup: () => api.cleanup(),
  templates: () => api.templates(),
  addTemplate: () => api.addTemplate('/t.docx'),
  removeTemplate: () => api.removeTemplate(3),
  useTemplate: () => api.useTemplate(3),
  getSettings: () => api.getSettings(),
  setSettings: () => api.setSettings(settings),
  addFolder: () => api.addFolder('/x'),
  removeFolder: () => api.removeFolder('/x'),
  restart: () => api.restart(),
  browserCheck: () => api.browserCheck(),
  organizePlan: () => api.organizePlan(),
  organizeRun: () => api.organizeRun(['/a']),
  undoBatch: () => api.undoBatch('move-1-0'),
  defaultSubjectRules: () => api.defaultSubjectRules(),
  checkUpdate: () => api.checkUpdate(),
  installUpdate: () => api.installUpdate(),
  tasks: () => api.tasks(),
  addTask: () => api.addTask('Marks', null),
  updateTask: () => api.updateTask(1, 'Marks', '2026-05-01', 'week'),
  completeTask: () => api.completeTask(1),
  reopenTask: () => api.reopenTask(1),
  deleteTask: () => api.deleteTask(1),
  restoreTask: () => api.restoreTask(1),
  attachFile: () => api.attachFile(1, '/a'),
  detachFile: () => api.detachFile(1, '/a'),
  sendLog: () => sendLog('warn', 'a line'),
};

function hasKind(value: unknown, kind: Kind): boolean {
  switch (kind) {
    case 'string':
      return typeof value === 'string';
    case 'string|null':
      return value === undefined || value === null || typeof value === 'string';
    case 'boolean':
      return typeof value === 'boolean';
    case 'integer':
      return Number.isSafeInteger(value);
    case 'string[]':
      return Array.isArray(value) && value.every((item) => typeof item === 'string');
    case 'array':
      return Array.isArray(value);
    case 'object':
      return typeof value === 'object' && value !== null && !Array.isArray(value);
  }
}

async function sent(call: () => unknown): Promise<{ command: string; args: Record<string, unknown> }> {
  // Every command answers null: only what the page sends is looked at here.
  const mock = installMock(new Proxy({}, { get: () => () => null }));
  await call();
  expect(mock.calls).toHaveLength(1);
  return mock.calls[0];
}

afterEach(() => removeMock());

describe('the page and the back end agree on every command', () => {
  it('calls every method of api but the two native pickers', () => {
    expect(Object.keys(calls).sort()).toEqual(
      [...Object.keys(api).filter((name) => name !== 'pickFolder' && name !== 'pickFile'), 'sendLog'].sort(),
    );
  });

  it.each(Object.entries(calls))('%s sends a command of the table with its arguments and kinds', async (_, call) => {
    const { command, args } = await sent(call);
    const expected = table.get(command);
    expect(expected, `the back end has no command ${command}`).toBeDefined();
    const required = expected!.filter((arg) => arg.kind !== 'string|null').map((arg) => arg.key);
    const known = expected!.map((arg) => arg.key);
    expect(Object.keys(args).filter((key) => !known.includes(key)), `keys ${command} does not read`).toEqual([]);
    expect(required.filter((key) => !(key in args)), `keys ${command} needs`).toEqual([]);
    for (const { key, kind } of expected!) expect(hasKind(args[key], kind), `${command}: ${key} as ${kind}`).toBe(true);
  });
});
