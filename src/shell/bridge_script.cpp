/*
 * Holds the page's half of the bridge as one JavaScript string. In it, invoke stores a promise's
 * two functions under a fresh id before it posts the call, and the promise is settled by whichever
 * comes first, __answer for that id or a failed post; both remove the entry, so a later one
 * changes nothing. listen builds on invoke: it keeps the handler in the page and sends the shell
 * only the event name and a number. __deliver then picks handlers by event name alone, and a press
 * on a drag region goes through invoke like other calls.
 */
#include "shell/bridge_script.hpp"

namespace kelbo::shell {

// The raw string ends at the first )JS followed by a quote, so the script must not contain that
// sequence. listen stores the handler before it calls the shell, so an event sent right after the
// registration finds it, and takes it out again when the registration fails. deliver walks a copy
// of the handlers, so one may listen or unlisten while it runs; a handler removed by an earlier
// one during the same event is still called. Arguments that cannot become JSON reject the promise
// before an id is taken, so nothing is left in waiting.
const char* const kBridgeScript = R"JS(
// The page's way to the shell: window.__KELBO_SHELL__, defined only on kelbo://localhost pages.
//
// invoke(command, args) -> Promise
//   Resolves with the command's JSON reply. Rejects with the error reply {code, message, path?}
//   when a command fails, and with a plain string when the shell refuses the call ("Command X not
//   found", "Command X not allowed by ACL", a missing or mistyped argument).
//   The shell's own commands are "plugin:<area>|<command>" keys, for example
//   invoke("plugin:window|minimize", {label: "main"}) or
//   invoke("plugin:dialog|open", {options: {directory, multiple, title, filters: [{name, extensions}]}}),
//   which resolves to the chosen path (a list when multiple) or null.
//
// listen(event, handler) -> Promise<unlisten>
//   Registers through "plugin:event|listen"; the unlisten function calls "plugin:event|unlisten".
//   The handler receives the event's payload. Events that the shell sends before the page has
//   loaded wait until it has. Files dragged over the window arrive as "kelbo://drag-enter"
//   {paths}, "kelbo://drag-over" {position: {x, y}}, "kelbo://drag-drop" {paths} and
//   "kelbo://drag-leave" null; the back end files dropped files itself.
//
// An element with the attribute data-kelbo-drag-region moves the window when pressed and toggles
// its maximized state on a double click.
//
// Transport: the "kelbo" script message handler with reply. Each call posts {id, call}: an id of
// its own and the JSON text {command, args}. The shell takes the message at once (it refuses there
// only a message that is no call) and answers later through __answer(id, text), where text is the
// JSON envelope {ok: true, value} or {ok: false, error}. The calls wait in this page's own table:
// nothing of the page is held in the shell while a command runs, and since ids carry a mark of
// this page, an answer meant for an earlier page (reloaded meanwhile) settles no call of this one.
(() => {
  if (window.location.origin !== 'kelbo://localhost' || window.__KELBO_SHELL__) return;
  const channel = window.webkit.messageHandlers.kelbo;
  const page = crypto.randomUUID();
  const waiting = new Map();
  let nextCall = 1;
  const handlers = new Map();
  let nextListener = 1;

  const invoke = (command, args = {}) =>
    new Promise((resolve, reject) => {
      const call = JSON.stringify({ command, args });
      const id = `${page}:${nextCall++}`;
      waiting.set(id, { resolve, reject });
      channel.postMessage({ id, call }).catch((error) => {
        waiting.delete(id);
        reject(error instanceof Error ? error.message : String(error));
      });
    });

  const answer = (id, text) => {
    const call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    const envelope = JSON.parse(text);
    if (envelope.ok) call.resolve(envelope.value);
    else call.reject(envelope.error);
  };

  const listen = (event, handler) => {
    const id = nextListener++;
    handlers.set(id, { event, handler });
    return invoke('plugin:event|listen', { event, handler: id }).then(
      () => () => {
        handlers.delete(id);
        return invoke('plugin:event|unlisten', { event, eventId: id });
      },
      (error) => {
        handlers.delete(id);
        throw error;
      },
    );
  };

  const deliver = (event, payload) => {
    for (const entry of [...handlers.values()]) {
      if (entry.event !== event) continue;
      try {
        entry.handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.hasAttribute('data-kelbo-drag-region')) return;
    event.preventDefault();
    invoke(event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging').catch(
      (error) => console.warn('Kelbo: window move failed', error),
    );
  });

  Object.defineProperty(window, '__KELBO_SHELL__', {
    value: Object.freeze({ invoke, listen, __deliver: deliver, __answer: answer }),
  });
})();
)JS";

}  // namespace kelbo::shell
