// The substitute back end for the built page: scripted replies to every command, a record of
// the calls (window.__kelboTest.calls) and a way to send events (window.__kelboTest.emit).
// Runs in the page before the bundle; only JSON-able options cross over.
import { readFileSync } from 'node:fs';

// `find` answers `home` for no words and no filters, else `results`; `previews` maps paths to the
// replies of `preview`; `activity` is the journal and `destinations` the move targets. File
// changes answer as if they succeeded, each journalled as done, and undos mark them undone.
// `fixed` maps further commands to their one reply. `browsers`, `update` and `templates` are what
// those checks answer; `tasks` is what `list_tasks` answers. With `followChanges` a rename, move
// or recycle (and the undo of a move or rename) also changes what `find` answers afterwards, as
// the index would. `slow` maps commands to a delay in milliseconds before their reply, as a busy
// computer would take.
function installMock({
  info,
  fail = [],
  home = null,
  results = null,
  previews = {},
  activity = [],
  destinations = [],
  fixed = {},
  browsers = [],
  update = null,
  templates = [],
  tasks = [],
  followChanges = false,
  slow = {},
}) {
  const calls = [];
  // The file at `from` is now at `to`, or gone (null), in every list `find` answers.
  const relocate = (from, to) => {
    if (!followChanges) return;
    const moved = (row) => {
      if (row.path !== from) return row;
      const name = to.slice(to.lastIndexOf('/') + 1);
      return { ...row, path: to, parent: to.slice(0, to.lastIndexOf('/')), name };
    };
    const list = (rows) => (to === null ? rows.filter((row) => row.path !== from) : rows.map(moved));
    const view = (reply) =>
      reply && {
        ...reply,
        pinned: list(reply.pinned),
        recent: list(reply.recent),
        groups: reply.groups
          .filter((group) => to !== null || group.latest.path !== from)
          .map((group) => ({ latest: moved(group.latest), others: list(group.others), sameName: list(group.sameName) })),
      };
    home = view(home);
    results = view(results);
  };
  // Each change is journalled as done, newest first, as `list_activity` answers; undos mark it undone.
  const journal = (kind, src, dst, batch) => {
    const op = { id: Math.max(0, ...activity.map((entry) => entry.id)) + 1, kind, src, dst, status: 'done', message: null, automatic: false, createdAt: Math.floor(Date.now() / 1000), batch, stampLost: false, waitingFor: null };
    activity = [op, ...activity];
    return op;
  };
  const markUndone = (undone) => {
    for (const op of activity) if (undone(op) && op.kind !== 'recycle' && op.dst !== null) relocate(op.dst, op.src);
    activity = activity.map((op) => (undone(op) ? { ...op, status: 'undone' } : op));
  };
  const listeners = new Map();
  const empty = { groups: [], pinned: [], orphanPins: [], recent: [], index: info.index };
  const searching = ({ query, filters }) =>
    /[\p{L}\p{N}]/u.test(query) || filters.from !== undefined || filters.kinds.length > 0 || filters.sources.length > 0;
  const replies = {
    get_app_info: () => info,
    browser_check: () => browsers,
    check_update: () => update,
    list_templates: () => templates,
    renderer_log: () => null,
    find: (args) => (searching(args) ? results : home) ?? empty,
    preview: (args) => {
      if (previews[args.path]) return previews[args.path];
      throw { code: 'notFound', message: 'That file is no longer there. Search for it in Find.', path: args.path };
    },
    open_path: () => null,
    reveal_path: () => null,
    copy_files: () => null,
    set_pinned: () => null,
    list_destinations: () => destinations,
    list_activity: () => activity,
    create_folder: ({ parent, name }) => `${parent}/${name}`,
    move_files: ({ paths, destination }) => ({
      batch: paths.length > 1 ? 'move-1-0' : null,
      moved: paths.map((path) => {
        const moved = `${destination}${path.slice(path.lastIndexOf('/'))}`;
        journal('move', path, moved, paths.length > 1 ? 'move-1-0' : null);
        relocate(path, moved);
        return moved;
      }),
      failed: [],
    }),
    rename_file: ({ path, newStem }) => {
      const name = path.slice(path.lastIndexOf('/') + 1);
      const dot = name.lastIndexOf('.');
      const renamed = `${path.slice(0, path.lastIndexOf('/'))}/${newStem}${dot > 0 ? name.slice(dot) : ''}`;
      journal('rename', path, renamed, null);
      relocate(path, renamed);
      return renamed;
    },
    recycle_files: ({ paths }) => ({
      entries: paths.map((path) => (relocate(path, null), journal('recycle', path, path, paths.length > 1 ? 'recycle-1-0' : null))),
      failed: [],
    }),
    undo: ({ id }) => {
      markUndone((op) => op.id === id);
      return null;
    },
    undo_batch: ({ batch }) => {
      const undone = activity.filter((op) => op.batch === batch && op.status === 'done').length;
      markUndone((op) => op.batch === batch && op.status === 'done');
      return { undone, failed: [] };
    },
    list_tasks: () => tasks,
    set_settings: (args) => {
      info = { ...info, settings: args.settings };
      return args.settings;
    },
    // Further commands with one reply each, as a test gives them.
    ...Object.fromEntries(Object.entries(fixed).map(([command, reply]) => [command, () => reply])),
  };
  window.__kelboTest = {
    calls,
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
  };
  window.__kelboMock = {
    async invoke(command, args) {
      calls.push({ command, args });
      if (slow[command]) await new Promise((resolve) => setTimeout(resolve, slow[command]));
      if (fail.includes(command)) throw { code: 'db', message: '' };
      const reply = replies[command];
      if (!reply) throw `Command ${command} not found`;
      return reply(args);
    },
    async listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
  };
}

const baseInfo = JSON.parse(readFileSync(new URL('../../src/test-support/app-info.json', import.meta.url), 'utf8'));

export function appInfo(settings = {}) {
  return { ...baseInfo, settings: { ...baseInfo.settings, ...settings } };
}

let nextRowId = 1;

/** A file row of `find`'s reply: a Word file edited three days ago unless changed. */
export function fileRow(path, changes = {}) {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return {
    id: nextRowId++,
    path,
    parent: path.slice(0, path.lastIndexOf('/')),
    name,
    ext: name.slice(name.lastIndexOf('.') + 1),
    kind: 'word',
    size: 24_576,
    modified: Math.floor(Date.now() / 1000) - 3 * 86_400,
    originLabel: null,
    downloadedAt: null,
    groupKey: name.toLowerCase(),
    snippet: null,
    pinned: false,
    program: false,
    ...changes,
  };
}

/** The source text of a function that installs the mock with these options. */
export function mockSource(options) {
  return `() => (${installMock})(${JSON.stringify(options)})`;
}
