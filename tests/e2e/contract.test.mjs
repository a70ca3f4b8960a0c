// Every command the page calls to change files, tidy and keep its to-do list, sent once through
// the real bridge of the real program with the arguments the page sends, and each reply held to
// the fields the page reads (ui/src/frame/replyShapes.ts, checked against the page's types).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { docxWith } from './support/documents.mjs';
import { invoke, repo, sandbox, startWithBridge, waitFor } from './support/kelbo.mjs';

// The page's reply shapes, read from its own source with the type annotations stripped.
async function pageShapes() {
  const ts = createRequire(join(repo, 'ui/package.json'))('typescript');
  const source = readFileSync(join(repo, 'ui/src/frame/replyShapes.ts'), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  return import(`data:text/javascript,${encodeURIComponent(outputText)}`);
}

const contract = JSON.parse(readFileSync(join(repo, 'ui/src/frame/command-contract.json'), 'utf8'));
const backEndHas = (command) => contract.commands.some((c) => c.name === command);

describe('the page\'s commands in the real program', () => {
  const box = sandbox('contract');
  let kelbo;
  let shapes;
  const called = new Set();

  function checkShape(value, shape, where) {
    if (shape.endsWith('[]')) {
      assert.ok(Array.isArray(value), `${where} is a list`);
      value.forEach((item, i) => checkShape(item, shape.slice(0, -2), `${where}[${i}]`));
      return;
    }
    if (shape.endsWith('?')) {
      if (value === null) return;
      shape = shape.slice(0, -1);
    }
    assert.ok(value !== null && typeof value === 'object' && !Array.isArray(value), `${where} is a record`);
    assert.deepEqual(Object.keys(value).sort(), [...shapes.recordFields[shape]].sort(), `${where} has the fields of ${shape}`);
    for (const [field, inner] of Object.entries(shapes.nestedFields[shape] ?? {})) checkShape(value[field], inner, `${where}.${field}`);
  }

  // Sends the command and answers its reply, checked against the page's record for it or against
  // `plain` (a check of a reply that is no record: a path, a list of paths, null).
  async function call(command, args = {}, plain) {
    const answer = await invoke(kelbo.driver, command, args);
    assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer)}`);
    called.add(command);
    const shape = shapes.replyShapes[command];
    if (shape) checkShape(answer.value, shape, command);
    else plain(answer.value);
    return answer.value;
  }
  const isNull = (value) => assert.equal(value, null);
  const isText = (value) => assert.equal(typeof value, 'string');

  before(async () => {
    shapes = await pageShapes();
    writeFileSync(join(box.desktop, 'Math quiz.txt'), 'Fractions: one half plus one quarter.');
    writeFileSync(join(box.desktop, 'Math quiz (1).txt'), 'Fractions: one half plus one quarter.');
    writeFileSync(join(box.desktop, 'Science notes.txt'), 'Plants take in carbon dioxide.');
    writeFileSync(join(box.desktop, 'Spelling list.txt'), 'because, friend, believe');
    writeFileSync(join(box.downloads, 'Permission slip.txt'), 'Sign and return by Friday.');
    mkdirSync(join(box.documents, 'Masters'));
    writeFileSync(join(box.documents, 'Masters', 'Report card.docx'), docxWith('Name', 'Grade'));
    kelbo = await startWithBridge(box);
    await waitFor(
      'the start-up scan',
      async () => {
        const { value } = await invoke(kelbo.driver, 'index_status');
        return value?.scanning === false && value.files >= 6;
      },
      { timeout: 60000, interval: 250 },
    );
  });
  after(async () => kelbo?.stop());

  it('reports and organises the loose files', async () => {
    const report = await call('cleanup_report');
    assert.ok(report.desktop.length > 0, 'the loose Desktop files are listed');
    const plan = await call('organize_plan');
    assert.ok(plan.moves.length > 0, 'the loose files have a place');
    const science = plan.moves.find((move) => move.name === 'Science notes.txt');
    const run = await call('organize_run', { paths: [science.path] });
    assert.equal(run.moved, 1);
  });

  it('moves, renames, recycles and undoes', async () => {
    const destinations = await call('list_destinations');
    assert.ok(destinations.length > 0);
    const folder = await call('create_folder', { parent: box.documents, name: 'Contract' }, isText);
    const { moved } = await call('move_files', { paths: [join(box.downloads, 'Permission slip.txt')], destination: folder });
    assert.equal(moved.length, 1);
    const each = await call('move_each', {
      moves: ['Math quiz (1).txt', 'Spelling list.txt'].map((name) => ({ path: join(box.desktop, name), destination: folder })),
    });
    assert.equal(each.moved.length, 2);
    const renamed = await call('rename_file', { path: moved[0], newStem: 'Field trip slip', pickFree: false }, isText);
    const { entries: recycled } = await call('recycle_files', { paths: [renamed] });
    assert.equal(recycled.length, 1);
    const activity = await call('list_activity');
    assert.ok(activity.some((op) => op.id === recycled[0].id));
    await call('undo', { id: recycled[0].id }, isNull);
    const undone = await call('undo_batch', { batch: each.batch });
    assert.equal(undone.undone, 2);
  });

  it('keeps the to-do list', async () => {
    const task = await call('add_task', { title: 'Send the report cards', due: null });
    await call('update_task', { id: task.id, title: 'Send the report cards home', due: '2026-06-01', repeat: 'week' });
    const attached = await call('attach_file', { id: task.id, path: join(box.desktop, 'Math quiz.txt') });
    assert.equal(attached.files.length, 1);
    const detached = await call('detach_file', { id: task.id, path: attached.files[0].path });
    assert.equal(detached.files.length, 0);
    const done = await call('complete_task', { id: task.id });
    assert.notEqual(done.next, null, 'a weekly task comes again');
    await call('reopen_task', { id: task.id }, isNull);
    await call('delete_task', { id: task.id }, isNull);
    await call('restore_task', { id: task.id }, isNull);
    const tasks = await call('list_tasks');
    assert.ok(tasks.some((t) => t.id === task.id));
  });

  it('keeps the template shelf', async () => {
    const template = await call('add_template', { path: join(box.documents, 'Masters', 'Report card.docx') });
    await call('list_templates');
    await call('use_template', { id: template.id });
    await call('remove_template', { id: template.id }, isNull);
  });

  it('sent every command whose reply the page reads as a record', () => {
    const expected = Object.keys(shapes.replyShapes).filter(backEndHas);
    assert.deepEqual(expected.filter((command) => !called.has(command)), []);
  });
});
