// The page's commands and listeners held to the back end's own command table and event table.
// command-contract.json is written from the dispatcher's entries, the readers of the objects they
// take and the events the back end sends (a back-end test keeps it equal to them), so a command
// name, an argument key, a key inside an object the page sends, a kind, an event's name or a key
// of a payload the page reads that differs between the two sides fails here.
import contract from './command-contract.json';
import { useAppStore } from './appStore';
import { api, eventNames, sendLog } from './commands';
import { eventShapes, recordFields, type RecordName, type Shape } from './replyShapes';
import { dragEventNames } from './shell';
import { suggestedMoves } from '../filing/cleanupText';
import { rowsToRules } from '../filing/subjectRules';
import { useFindStore } from '../find/store';
import { setQuarter, setSchoolYear } from '../settings/SchoolYearCard';
import { appInfo, fileHit, findResult } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';

type Kind = 'string' | 'string|null' | 'boolean' | 'integer' | 'integer|null' | 'string[]' | 'array' | 'object' | 'object|null';
interface ContractField {
  key: string;
  kind: Kind;
  optional?: boolean;
  fields?: ContractField[];
}

const table = new Map(contract.commands.map((c) => [c.name, c.args as ContractField[]]));

type Pickers = 'pickFolder' | 'pickFile';
interface Call {
  call: () => unknown;
  /** What must arrive, where the test gives the method its arguments itself; the method then
   *  answers the reply unchanged. */
  sends?: Record<string, unknown>;
}

// One call per method of `api` but the two native pickers (the type check makes every method
// appear here), and the log line, the one command sent outside `api`. Where the page builds the
// object it sends, the call goes through the code that builds it: a search's filters from the
// Find view's state, the settings record from the saved one and a change made by the Settings
// cards, the moves of Clean up's suggestions.
const calls: Record<Exclude<keyof typeof api, Pickers> | 'sendLog', Call> = {
  appInfo: { call: () => api.appInfo(), sends: {} },
  find: {
    call: () => {
      useAppStore.setState({ info: appInfo({}, { schoolYear: { name: 'School year', start: '2026-06-08', end: '2027-03-31' } }) });
      useFindStore.setState({ query: 'quiz', dateChip: 'year', kinds: ['pdf'], sources: ['Messenger'] });
      return useFindStore.getState().refresh();
    },
  },
  setPinned: { call: () => api.setPinned('/d/a.pdf', true), sends: { path: '/d/a.pdf', pinned: true } },
  forgetPin: { call: () => api.forgetPin('/d/a.pdf'), sends: { path: '/d/a.pdf' } },
  open: { call: () => api.open('/d/a.pdf'), sends: { path: '/d/a.pdf' } },
  reveal: { call: () => api.reveal('/d/a.pdf'), sends: { path: '/d/a.pdf' } },
  openSchoolFiles: { call: () => api.openSchoolFiles(), sends: {} },
  sortedTree: { call: () => api.sortedTree(), sends: {} },
  copyFiles: { call: () => api.copyFiles(['/a', '/b']), sends: { paths: ['/a', '/b'] } },
  preview: { call: () => api.preview('/a'), sends: { path: '/a' } },
  moveFiles: { call: () => api.moveFiles(['/a'], '/d'), sends: { paths: ['/a'], destination: '/d' } },
  moveEach: {
    call: () =>
      api.moveEach(
        suggestedMoves([
          { file: fileHit({ path: '/home/teacher/Desktop/Grade 5 Math Quiz.docx' }), suggestedDir: '/s/Grade 5/Math' },
          { file: fileHit({ path: '/home/teacher/Desktop/IMG_2041.jpg' }), suggestedDir: '/s/Images/2025-06' },
        ]),
      ),
  },
  renameFile: { call: () => api.renameFile('/a.txt', 'b'), sends: { path: '/a.txt', newStem: 'b', pickFree: false } },
  createFolder: { call: () => api.createFolder('/d', 'New'), sends: { parent: '/d', name: 'New' } },
  recycleFiles: { call: () => api.recycleFiles(['/a']), sends: { paths: ['/a'] } },
  destinations: { call: () => api.destinations(), sends: {} },
  activity: { call: () => api.activity(), sends: {} },
  undo: { call: () => api.undo(7), sends: { id: 7 } },
  cleanup: { call: () => api.cleanup(), sends: {} },
  templates: { call: () => api.templates(), sends: {} },
  addTemplate: { call: () => api.addTemplate('/t.docx'), sends: { path: '/t.docx' } },
  removeTemplate: { call: () => api.removeTemplate(3), sends: { id: 3 } },
  useTemplate: { call: () => api.useTemplate(3), sends: { id: 3 } },
  getSettings: { call: () => api.getSettings(), sends: {} },
  setSettings: {
    call: () => {
      useAppStore.setState({ info: appInfo() });
      const saved = useAppStore.getState().info!.settings;
      return useAppStore.getState().saveSettings({
        schoolYear: setSchoolYear(saved, { start: '2026-06-08' }),
        quarters: setQuarter(saved, 0, { start: '2026-06-08' }),
        subjectRules: rowsToRules([{ folder: 'Science', words: 'plant, leaf' }]),
      });
    },
  },
  addFolder: { call: () => api.addFolder('/x'), sends: { path: '/x' } },
  removeFolder: { call: () => api.removeFolder('/x'), sends: { path: '/x' } },
  restart: { call: () => api.restart(), sends: {} },
  browserCheck: { call: () => api.browserCheck(), sends: {} },
  organizePlan: { call: () => api.organizePlan(), sends: {} },
  organizeRun: { call: () => api.organizeRun(['/a']), sends: { paths: ['/a'] } },
  undoBatch: { call: () => api.undoBatch('move-1-0'), sends: { batch: 'move-1-0' } },
  defaultSubjectRules: { call: () => api.defaultSubjectRules(), sends: {} },
  checkUpdate: { call: () => api.checkUpdate(), sends: {} },
  installUpdate: { call: () => api.installUpdate(), sends: {} },
  tasks: { call: () => api.tasks(), sends: {} },
  addTask: { call: () => api.addTask('Marks', null), sends: { title: 'Marks', due: null } },
  updateTask: {
    call: () => api.updateTask(1, 'Marks', '2026-05-01', 'week'),
    sends: { id: 1, title: 'Marks', due: '2026-05-01', repeat: 'week' },
  },
  completeTask: { call: () => api.completeTask(1), sends: { id: 1 } },
  reopenTask: { call: () => api.reopenTask(1), sends: { id: 1 } },
  deleteTask: { call: () => api.deleteTask(1), sends: { id: 1 } },
  restoreTask: { call: () => api.restoreTask(1), sends: { id: 1 } },
  attachFile: { call: () => api.attachFile(1, '/a'), sends: { id: 1, path: '/a' } },
  detachFile: { call: () => api.detachFile(1, '/a'), sends: { id: 1, path: '/a' } },
  sendLog: { call: () => sendLog('warn', 'a line'), sends: { level: 'warn', message: 'a line' } },
};

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function hasKind(value: unknown, kind: Kind): boolean {
  switch (kind) {
    case 'string':
      return typeof value === 'string';
    case 'string|null':
      return value === null || typeof value === 'string';
    case 'boolean':
      return typeof value === 'boolean';
    case 'integer':
      return Number.isSafeInteger(value);
    case 'integer|null':
      return value === null || Number.isSafeInteger(value);
    case 'string[]':
      return Array.isArray(value) && value.every((item) => typeof item === 'string');
    case 'array':
      return Array.isArray(value);
    case 'object':
      return isObject(value);
    case 'object|null':
      return value === null || isObject(value);
  }
}

/** What in `sent` the back end would not read as its reader reads `fields`, as sentences. */
function mismatches(sent: Record<string, unknown>, fields: ContractField[], where: string): string[] {
  const known = fields.map((field) => field.key);
  const problems = Object.keys(sent)
    .filter((key) => !known.includes(key))
    .map((key) => `${where}${key} is a key the back end does not read`);
  for (const field of fields) {
    const at = `${where}${field.key}`;
    const value = sent[field.key];
    // A key whose value is undefined does not reach the back end: JSON leaves it out.
    if (value === undefined) {
      if (!field.optional) problems.push(`${at} is missing`);
      continue;
    }
    if (!hasKind(value, field.kind)) {
      problems.push(`${at} is not ${field.kind}: ${JSON.stringify(value)}`);
      continue;
    }
    if (!field.fields) continue;
    const items = Array.isArray(value) ? value : value === null ? [] : [value];
    items.forEach((item, i) => {
      const inside = Array.isArray(value) ? `${at}[${i}].` : `${at}.`;
      if (isObject(item)) problems.push(...mismatches(item, field.fields!, inside));
      else problems.push(`${inside.slice(0, -1)} is not an object`);
    });
  }
  return problems;
}

// Every command answers a text of its own, but where the page's own code needs a record to finish
// without a second call.
const replies: Record<string, unknown> = { find: findResult({ groups: [] }), set_settings: appInfo().settings };
const replyOf = (command: string) => replies[command] ?? `the reply of ${command}`;

async function sent(call: () => unknown): Promise<{ command: string; args: Record<string, unknown>; answered: unknown }> {
  const handlers = new Proxy({}, { get: (_, command: string) => () => replyOf(command) });
  const mock = installMock(handlers);
  const answered = await call();
  expect(mock.calls.map((c) => c.command)).toHaveLength(1);
  return { ...mock.calls[0], answered };
}

beforeEach(() => resetStores());
afterEach(() => removeMock());

describe('the page and the back end agree on every command', () => {
  it('calls every method of api but the two native pickers', () => {
    expect(Object.keys(calls).sort()).toEqual(
      [...Object.keys(api).filter((name) => name !== 'pickFolder' && name !== 'pickFile'), 'sendLog'].sort(),
    );
  });

  it.each(Object.entries(calls))('%s sends a command of the table with what its entry reads', async (name, { call, sends }) => {
    const { command, args, answered } = await sent(call);
    const fields = table.get(command);
    expect(fields, `the back end has no command ${command}`).toBeDefined();
    expect(mismatches(args, fields!, `${command}: `)).toEqual([]);
    // In the order the entry reads them.
    const order = fields!.map((field) => field.key).filter((key) => key in args);
    expect(Object.keys(args)).toEqual(order);
    if (!sends) return;
    expect(args).toEqual(sends);
    if (name !== 'sendLog') expect(answered).toBe(replyOf(command));
  });
});

describe('what the page builds', () => {
  it('sends every key a search can have, the date span and both chip lists', async () => {
    const { args } = await sent(calls.find.call);
    expect(Object.keys(args.filters as object).sort()).toEqual(['from', 'kinds', 'sources', 'to']);
    expect(args.filters).toMatchObject({ kinds: ['pdf'], sources: ['Messenger'] });
  });

  it('sends the whole settings record with the school year, a quarter and a subject rule', async () => {
    const { args } = await sent(calls.setSettings.call);
    const settings = args.settings as Record<string, unknown>;
    expect(Object.keys(settings).sort()).toEqual(Object.keys(appInfo().settings).sort());
    expect(settings).toMatchObject({
      schoolYear: { start: '2026-06-08' },
      quarters: [{ start: '2026-06-08' }, {}, {}, {}],
      subjectRules: [{ folder: 'Science', words: ['plant', 'leaf'] }],
    });
  });

  it('sends each suggested file with its folder', async () => {
    const { args } = await sent(calls.moveEach.call);
    expect(args).toEqual({
      moves: [
        { path: '/home/teacher/Desktop/Grade 5 Math Quiz.docx', destination: '/s/Grade 5/Math' },
        { path: '/home/teacher/Desktop/IMG_2041.jpg', destination: '/s/Images/2025-06' },
      ],
    });
  });

  // The comparison itself: a key the back end does not read, one it needs, and a wrong kind are
  // found at any depth.
  it.each([
    [{ filters: { kind: ['pdf'] } }, ['find: query is missing', 'find: filters.kind is a key the back end does not read']],
    [{ query: 'q', filters: { kinds: 'pdf', from: null } }, ['find: filters.kinds is not string[]: "pdf"']],
    [{ query: 'q', filters: [] }, ['find: filters is not object: []']],
  ])('finds what differs in %j', (args, problems) => {
    expect(mismatches(args, table.get('find')!, 'find: ')).toEqual(problems);
  });

  it('looks inside every item of a list', () => {
    const moves = [{ path: '/a', destination: '/d' }, { path: '/b', dest: '/d' }, 'c'];
    expect(mismatches({ moves }, table.get('move_each')!, 'move_each: ')).toEqual([
      'move_each: moves[1].dest is a key the back end does not read',
      'move_each: moves[1].destination is missing',
      'move_each: moves[2] is not an object',
    ]);
  });
});

describe('the page and the back end agree on every event', () => {
  const sent = new Map(contract.events.map((event) => [event.name, event.payload as ContractField[] | null]));
  // The substitute back end's drag event, which the program never sends.
  const heard = [...Object.values(eventNames).filter((name) => name !== eventNames.mockDrag), ...Object.values(dragEventNames)];

  it('listens to exactly the events the back end sends', () => {
    expect([...heard].sort()).toEqual([...sent.keys()].sort());
  });

  it.each(Object.entries(eventShapes) as [string, Shape][])('reads %s with the keys the back end sends', (event, shape) => {
    const payload = sent.get(event);
    expect(payload, `the back end sends ${event} without a payload`).toBeTruthy();
    const record = shape.replace(/(\[\]|\?)$/, '') as RecordName;
    expect([...recordFields[record]].sort()).toEqual(payload!.map((field) => field.key).sort());
  });
});
