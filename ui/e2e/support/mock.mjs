// The substitute back end for the built page: scripted replies to every command, a record of
// the calls (window.__kelboTest.calls) and a way to send events (window.__kelboTest.emit).
// Runs in the page before the bundle; only JSON-able options cross over.
import { readFileSync } from 'node:fs';

// `find` answers `home` for no words and no filters, else `results`; `previews` maps paths to the
// replies of `preview`.
function installMock({ info, fail = [], home = null, results = null, previews = {} }) {
  const calls = [];
  const listeners = new Map();
  const empty = { groups: [], pinned: [], orphanPins: [], recent: [], index: info.index };
  const searching = ({ query, filters }) =>
    /[\p{L}\p{N}]/u.test(query) || filters.from !== undefined || filters.kinds.length > 0 || filters.sources.length > 0;
  const replies = {
    get_app_info: () => info,
    browser_check: () => [],
    check_update: () => null,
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
    set_settings: (args) => {
      info = { ...info, settings: args.settings };
      return args.settings;
    },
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

/** The source text of a function that installs the mock with these options. */
export function mockSource(options) {
  return `() => (${installMock})(${JSON.stringify(options)})`;
}
