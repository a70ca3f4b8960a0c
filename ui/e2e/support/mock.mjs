// The substitute back end for the built page: scripted replies to every command, a record of
// the calls (window.__kelboTest.calls) and a way to send events (window.__kelboTest.emit).
// Runs in the page before the bundle; only JSON-able options cross over.
import { readFileSync } from 'node:fs';

function installMock({ info, fail = [] }) {
  const calls = [];
  const listeners = new Map();
  const replies = {
    get_app_info: () => info,
    browser_check: () => [],
    check_update: () => null,
    renderer_log: () => null,
    find: () => ({ recent: [], pinned: [], orphanPins: [], groups: [], index: info.index }),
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
