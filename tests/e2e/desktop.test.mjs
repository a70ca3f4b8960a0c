// Handing files to the desktop from the real program: the default program opens a file, a folder
// stands in for a file manager that does not answer ShowItems, other programs paste the copied
// files, and the page loads pictures of the scope through the asset scheme.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { buildDir, invoke, program, sandbox, startWithBridge, waitFor } from './support/kelbo.mjs';

// Desktop entries of this sandbox's user (file name -> [Exec, types]), registered for their types
// in the folder's mimeinfo.cache as update-desktop-database does (GIO looks programs up there),
// and `defaults` (type -> file name) as the user's own choices.
function installEntries(box, entries, defaults) {
  const applications = join(box.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  const byType = {};
  for (const [name, [exec, types]] of Object.entries(entries)) {
    writeFileSync(
      join(applications, name),
      `[Desktop Entry]\nType=Application\nName=${name}\nExec=${exec}\nMimeType=${types.join(';')};\nNoDisplay=true\n`,
    );
    for (const type of types) byType[type] = `${byType[type] ?? ''}${name};`;
  }
  const cache = Object.entries(byType).map(([type, names]) => `${type}=${names}\n`);
  writeFileSync(join(applications, 'mimeinfo.cache'), `[MIME Cache]\n${cache.join('')}`);
  mkdirSync(box.env.XDG_CONFIG_HOME, { recursive: true });
  const chosen = Object.entries(defaults).map(([type, name]) => `${type}=${name}\n`);
  writeFileSync(join(box.env.XDG_CONFIG_HOME, 'mimeapps.list'), `[Default Applications]\n${chosen.join('')}`);
}

// A program for text files, PDFs and folders that only notes what it was asked to open (GIO hands
// it local files as paths); by default the user's choice for text files and folders. Answers the
// paths it was given so far.
const opener = 'kelbo-test-opener.desktop';
function installRecordingOpener(box, { others = {}, defaults = { 'text/plain': opener, 'inode/directory': opener } } = {}) {
  const record = join(box.root, 'opened.txt');
  const script = join(box.root, 'record-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  installEntries(box, { [opener]: [`${script} %u`, ['text/plain', 'application/pdf', 'inode/directory']], ...others },
    defaults);
  return () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
}

describe('handing files to the desktop', () => {
  const box = sandbox('desktop');
  const opened = installRecordingOpener(box);
  const notes = join(box.desktop, 'notes.txt');
  const photo = join(box.documents, 'photo.png');
  const pictures = join(box.root, 'Pictures');
  const outsidePhoto = join(pictures, 'holiday.png');
  let kelbo;

  before(async () => {
    writeFileSync(notes, 'lesson notes');
    mkdirSync(pictures, { recursive: true });
    execFileSync('convert', ['-size', '7x5', 'xc:red', photo]);
    execFileSync('convert', ['-size', '7x5', 'xc:blue', outsidePhoto]);
    kelbo = await startWithBridge(box);
  });
  after(async () => kelbo?.stop());

  it('opens a file with its default program and School Files as a folder', async () => {
    assert.deepEqual(await invoke(kelbo.driver, 'open_path', { path: notes }), { ok: true, value: null });
    await waitFor('the file opened', () => opened().includes(notes));
    assert.deepEqual(await invoke(kelbo.driver, 'open_school_files'), { ok: true, value: null });
    await waitFor('School Files opened', () => opened().includes(join(box.documents, 'School Files')));
  });

  it('opens the folder when no file manager shows the file', async () => {
    assert.deepEqual(await invoke(kelbo.driver, 'reveal_path', { path: notes }), { ok: true, value: null });
    await waitFor('the folder opened', () => opened().includes(box.desktop));
  });

  it('refuses a file outside the roots', async () => {
    const answer = await invoke(kelbo.driver, 'open_path', { path: outsidePhoto });
    assert.equal(answer.ok, false);
    assert.equal(answer.error.code, 'outsideRoots');
    assert.ok(!opened().includes(outsidePhoto));
  });

  it('puts the copied file where other programs paste it from', async () => {
    assert.deepEqual(await invoke(kelbo.driver, 'copy_files', { paths: [notes] }), { ok: true, value: null });
    const pasted = execFileSync(join(buildDir, 'tests/clipboard_read'), ['text/uri-list'], { encoding: 'utf8' });
    assert.equal(pasted, `${pathToFileURL(notes).href}\r\n`);
  });

  it('loads pictures of the asset scope and no others', async () => {
    const load = (path) =>
      kelbo.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const image = new Image();
         image.onload = () => done(image.naturalWidth + 'x' + image.naturalHeight);
         image.onerror = () => done('refused');
         image.src = 'asset://localhost/' + encodeURIComponent(arguments[0]);`,
        path,
      );
    assert.equal(await load(photo), '7x5');
    assert.equal(await load(outsidePhoto), 'refused');
    assert.equal(await load(`${box.documents}/../Pictures/holiday.png`), 'refused');
  });
});

// "Move to Kelbo" as earlier set-ups installed it, with file types, and made the default program
// for PDFs and folders: Open and Show in folder must still never hand a file to it, or the file
// would be filed away instead of opened.
describe("Kelbo's own entries never open a file", () => {
  const box = sandbox('open-with');
  const moveEntry = 'com.quorvane.kelbo.move.desktop';
  const opened = installRecordingOpener(box, {
    others: { [moveEntry]: [`"${program}" --move-to-kelbo %F`, ['application/pdf', 'inode/directory']] },
    defaults: { 'application/pdf': moveEntry, 'inode/directory': moveEntry },
  });
  const lesson = join(box.desktop, 'lesson.pdf');
  let kelbo;

  before(async () => {
    writeFileSync(lesson, '%PDF-1.4\n% a lesson plan\n');
    kelbo = await startWithBridge(box);
  });
  after(async () => kelbo?.stop());

  it('opens a PDF with another program and leaves it where it is', async () => {
    assert.deepEqual(await invoke(kelbo.driver, 'open_path', { path: lesson }), { ok: true, value: null });
    await waitFor('the PDF opened', () => opened().includes(lesson));
    assert.deepEqual(await invoke(kelbo.driver, 'reveal_path', { path: lesson }), { ok: true, value: null });
    await waitFor('its folder opened', () => opened().includes(box.desktop));
    assert.ok(existsSync(lesson));
    assert.deepEqual(readdirSync(box.documents, { recursive: true }).filter((name) => name.endsWith('lesson.pdf')), []);
  });
});
