// The page's shapes of what it reads (ui/src/frame/replyShapes.ts, held to the page's types) and a
// checker that holds the real program's replies and event payloads to them. The checker notes
// each place it saw with content (a reply, an event, a record's field that holds records: a list
// with an item, a record that is not null), so a test can say which places it never saw filled.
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

export async function shapeChecker() {
  const shapes = await pageShapes();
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
    /** Holds the payload of `event` to its shape. */
    event(event, payload) {
      check(payload, shapes.eventShapes[event], event, `the event ${event}`);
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
      events.forEach((event) => visit(shapes.eventShapes[event]));
      return [...places].filter((place) => !seen.has(place));
    },
  };
}
