// The page's shapes of what it reads (ui/src/frame/replyShapes.ts, held to the page's types) and a
// checker that holds the real program's replies to them, and its event payloads to the back end's
// contract (ui/src/frame/command-contract.json, written from its event table) and to the page's
// shapes where the page reads them. The checker notes each place it saw with content (a reply, an
// event, a record's field that holds records: a list with an item, a record that is not null), so
// a test can say which places it never saw filled.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { repo } from './kelbo.mjs';

// The page's reply shapes, read from its own source with the type annotations stripped.
async function pageShapes() {
  const ts = createRequire(join(repo, 'ui/package.json'))('typescript');
  const source = readFileSync(join(repo, 'ui/src/frame/replyShapes.ts'), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  return import(`data:text/javascript,${encodeURIComponent(outputText)}`);
}

const recordOf = (shape) => shape.replace(/(\[\]|\?)$/, '');

// The events the back end sends, each with its payload's keys (null for a null payload).
function contractEvents() {
  const contract = JSON.parse(readFileSync(join(repo, 'ui/src/frame/command-contract.json'), 'utf8'));
  return new Map(contract.events.map((event) => [event.name, event.payload]));
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const kinds = {
  string: (value) => typeof value === 'string',
  integer: (value) => Number.isSafeInteger(value),
  'string[]': (value) => Array.isArray(value) && value.every((item) => typeof item === 'string'),
  object: isObject,
};

// Holds a payload to the keys and kinds the contract gives it, at any depth.
function checkPayload(value, fields, where) {
  if (fields === null) return assert.equal(value, null, `${where} is null`);
  assert.ok(isObject(value), `${where} is an object`);
  assert.deepEqual(Object.keys(value).sort(), fields.map((field) => field.key).sort(), `${where} has the keys of the contract`);
  for (const field of fields) {
    const check = kinds[field.kind];
    assert.ok(check, `${where}.${field.key}: a kind this checker knows (${field.kind})`);
    assert.ok(check(value[field.key]), `${where}.${field.key} is ${field.kind}: ${JSON.stringify(value[field.key])}`);
    if (field.fields) checkPayload(value[field.key], field.fields, `${where}.${field.key}`);
  }
}

export async function shapeChecker() {
  const shapes = await pageShapes();
  const sent = contractEvents();
  const seen = new Set();

  function check(value, shape, where, place) {
    if (shape.endsWith('[]')) {
      assert.ok(Array.isArray(value), `${where} is a list`);
      if (value.length > 0) seen.add(place);
      value.forEach((item, i) => check(item, shape.slice(0, -2), `${where}[${i}]`, null));
      return;
    }
    if (shape.endsWith('?')) {
      if (value === null) return;
      shape = shape.slice(0, -1);
    }
    if (place) seen.add(place);
    assert.ok(value !== null && typeof value === 'object' && !Array.isArray(value), `${where} is a record`);
    assert.deepEqual(Object.keys(value).sort(), [...shapes.recordFields[shape]].sort(), `${where} has the fields of ${shape}`);
    for (const [field, inner] of Object.entries(shapes.nestedFields[shape] ?? {}))
      check(value[field], inner, `${where}.${field}`, `${shape}.${field}`);
  }

  return {
    shapes,
    /** Holds the reply of the page's method `method` to its shape; true when it has one. */
    reply(method, value) {
      const shape = shapes.replyShapes[method];
      if (shape) check(value, shape, method, `the reply of ${method}`);
      return Boolean(shape);
    },
    /** The names of the events the back end sends, as its contract lists them. */
    events: [...sent.keys()],
    /** Holds the payload of `event` to the contract and to the page's shape for it. */
    event(event, payload) {
      assert.ok(sent.has(event), `${event} is an event of the contract`);
      checkPayload(payload, sent.get(event), event);
      const shape = shapes.eventShapes[event];
      if (shape) check(payload, shape, event, `the event ${event}`);
      else seen.add(`the event ${event}`);
    },
    /**
     * The places of the replies of `methods` and of `events` and of every record inside them that
     * were never seen with content.
     */
    unseen(methods, events) {
      const places = new Set([...methods.map((m) => `the reply of ${m}`), ...events.map((e) => `the event ${e}`)]);
      const records = new Set();
      const visit = (shape) => {
        const record = recordOf(shape);
        if (records.has(record)) return;
        records.add(record);
        for (const [field, inner] of Object.entries(shapes.nestedFields[record] ?? {})) {
          places.add(`${record}.${field}`);
          visit(inner);
        }
      };
      methods.forEach((method) => visit(shapes.replyShapes[method]));
      for (const event of events) if (shapes.eventShapes[event]) visit(shapes.eventShapes[event]);
      return [...places].filter((place) => !seen.has(place));
    },
  };
}
