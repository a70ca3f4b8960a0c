// The Debian package end to end: CPack builds it (lintian finds no error in it), dpkg installs it
// on this machine, no file type takes Kelbo's entries as its program, the installed program opens
// a PDF without moving it, starts and updates itself over HTTPS from a server on 127.0.0.1 to a
// newer signed package, and the newer version is the one that runs afterwards. Refused updates (an
// older package announced as newer, a package that does not match its signature, one too large, a
// stalled server, a package that needs what no archive has) leave nothing written, nothing
// installed and dpkg sound; the root helper refuses a package swapped under it. An older copy
// still running after an administrator's own upgrade offers nothing to download, says Kelbo is up
// to date and restarts into the version installed. The installed program writes "Move to Kelbo"
// into its user's GNOME Files Scripts folder, which files what she picks there, and which only
// says so once the package is gone.
//
// The packages hold the test builds of the program and of its update helper
// (build/tests/kelbo-test-build-*, kelbo-install-update-test-build): the same library, taking the
// update address, the public key, the certificate authority and a short stall time-out from this
// test's environment. The key and the authority are made here.
//
// Installing needs root (CI runs as root, so the program runs the update helper itself where a
// user's Kelbo would ask through pkexec); elsewhere the test is skipped. The package is purged
// again at the end.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync,
  statSync, writeFileSync, copyFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { By } from 'selenium-webdriver';
import { artifacts, buildDir, invoke, patience, repo, startKelbo, waitFor } from './support/kelbo.mjs';
import { makeCertificates, makeReleaseKey, startServer } from './support/updates.mjs';

const installedProgram = '/usr/bin/kelbo';

function installedVersion() {
  const query = spawnSync('dpkg-query', ['-W', '-f=${Status} ${Version}', 'kelbo'], { encoding: 'utf8' });
  const [want, , status, version] = query.stdout.split(' ');
  return query.status === 0 && want === 'install' && status === 'installed' ? version : null;
}

// dpkg's view is sound: nothing half installed, every dependency there.
function dpkgIsSound() {
  const audit = spawnSync('dpkg', ['--audit'], { encoding: 'utf8' });
  const check = spawnSync('apt-get', ['check', '-qq'], { encoding: 'utf8' });
  return audit.status === 0 && audit.stdout.trim() === '' && check.status === 0;
}

// The file types "Move to Kelbo" was once registered for.
const fileTypes = ['application/octet-stream', 'application/pdf',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  'application/vnd.openxmlformats-officedocument.presentationml.presentation', 'application/msword',
  'application/vnd.ms-excel', 'application/vnd.ms-powerpoint', 'text/plain', 'image/png', 'image/jpeg', 'video/mp4',
  'inode/directory'];

function whyNot() {
  if (process.getuid() !== 0) return 'installing the package needs root (dpkg -i); run the tests as root to include it';
  if (spawnSync('dpkg-query', ['-W', 'kelbo']).status === 0)
    return 'a kelbo package is already on this machine; the test leaves it alone';
  if (!existsSync(join(buildDir, 'tests/test-builds.json'))) return 'the test builds are missing (build with the tests)';
  return false;
}

// dpkg, waiting while another installation on the machine holds its lock.
async function dpkg(...args) {
  for (let attempt = 0; ; attempt++) {
    const run = spawnSync('dpkg', args, { encoding: 'utf8' });
    if (run.status === 0) return run.stdout;
    if (!/lock/i.test(run.stderr) || attempt >= 120) throw new Error(`dpkg ${args.join(' ')}: ${run.stderr}`);
    await sleep(1000);
  }
}

const run = (file, args, options = {}) => execFileSync(file, args, { encoding: 'utf8', ...options });

// The CPack package with the program and the update helper replaced by test builds and the
// version set to the build's own; `needs` is one more dependency, `name` a name of its own.
function repack(base, build, helper, work, { needs, name = build.version } = {}) {
  const tree = join(work, `tree-${name}`);
  run('dpkg-deb', ['-R', base, tree]);
  const replaced = { 'usr/bin/kelbo': build.program, 'usr/libexec/kelbo/kelbo-install-update': helper };
  for (const [path, from] of Object.entries(replaced)) run('strip', ['-o', join(tree, path), from]);
  const control = join(tree, 'DEBIAN/control');
  let fields = readFileSync(control, 'utf8').replace(/^Version: .*$/m, `Version: ${build.version}`);
  if (needs) fields = fields.replace(/^Depends: /m, `Depends: ${needs}, `);
  writeFileSync(control, fields);
  const sums = join(tree, 'DEBIAN/md5sums');
  if (existsSync(sums)) {
    let lines = readFileSync(sums, 'utf8');
    for (const path of Object.keys(replaced)) {
      const sum = run('md5sum', [path], { cwd: tree }).trim();
      lines = lines.replace(new RegExp(`^\\S+ {2}${path.replace(/[/.]/g, '\\$&')}$`, 'm'), sum);
    }
    writeFileSync(sums, lines);
  }
  const file = join(work, 'packages', `kelbo_${name}_${run('dpkg', ['--print-architecture']).trim()}.deb`);
  run('dpkg-deb', ['--build', '--root-owner-group', tree, file]);
  return file;
}

// The processes started with `home` as their home: with `program`, only those that run it (also
// once the package manager replaced its file); without, every one (its web processes and document
// readers too).
function pidsOfHome(home, program = null) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const environ = `\0${readFileSync(`/proc/${entry}/environ`, 'utf8')}`;
      const exe = readlinkSync(`/proc/${entry}/exe`);
      const runs = program === null || exe === program || exe === `${program} (deleted)`;
      if (environ.includes(`\0HOME=${home}\0`) && runs) pids.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

const programPids = (home) => pidsOfHome(home, installedProgram);

const leftInUpdates = (data) => (existsSync(join(data, 'updates')) ? readdirSync(join(data, 'updates')) : []);

test('the Debian package installs, runs, refuses bad updates and updates itself to a newer signed package',
  { skip: whyNot(), timeout: 30 * 60_000 }, async (t) => {
    const builds = JSON.parse(readFileSync(join(buildDir, 'tests/test-builds.json'), 'utf8'));
    mkdirSync(join(buildDir, 'e2e-tmp'), { recursive: true });
    const work = mkdtempSync(join(buildDir, 'e2e-tmp', 'package-'));
    const packages = join(work, 'packages');
    mkdirSync(packages);
    let server;
    let kelbo;
    const home = join(work, 'home');
    const logFile = join(home, '.local/state/com.quorvane.kelbo/logs/kelbo.log');
    t.after(async () => {
      await kelbo?.stop();
      if (existsSync(logFile)) {
        mkdirSync(artifacts, { recursive: true });
        copyFileSync(logFile, join(artifacts, 'package-kelbo.log'));
      }
      // Kelbo and the web processes it started: these would go on writing their caches into the
      // folder being removed.
      for (const pid of pidsOfHome(home)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // ended meanwhile
        }
      }
      await server?.close();
      if (spawnSync('dpkg-query', ['-W', 'kelbo']).status === 0) await dpkg('--purge', 'kelbo');
      rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    });

    // The package as CPack makes it, and the test packages made from it without compiling again.
    run('cpack', ['-G', 'DEB', '-B', join(work, 'cpack')], { cwd: buildDir });
    const base = readdirSync(join(work, 'cpack')).find((name) => /^kelbo_.*\.deb$/.test(name));
    assert.ok(base, 'CPack made no package');
    const contents = run('dpkg-deb', ['-c', join(work, 'cpack', base)]);
    for (const path of ['./usr/bin/kelbo', './usr/bin/kelbo-extract', './usr/libexec/kelbo/kelbo-install-update',
      './usr/share/polkit-1/actions/com.quorvane.kelbo.install-update.policy',
      './usr/share/applications/com.quorvane.kelbo.desktop',
      './usr/share/kio/servicemenus/com.quorvane.kelbo.move.desktop',
      './usr/share/nemo/actions/com.quorvane.kelbo.move.nemo_action',
      './usr/share/file-manager/actions/com.quorvane.kelbo.move.desktop',
      './usr/share/Thunar/sendto/com.quorvane.kelbo.move.desktop',
      './usr/share/doc/kelbo/copyright', './usr/share/doc/kelbo/changelog.gz',
      './usr/share/icons/hicolor/256x256/apps/com.quorvane.kelbo.png'])
      assert.match(contents, new RegExp(` ${path.replace(/\./g, '\\.')}$`, 'm'), path);
    // Only the applications folder is where a file type finds its program: Kelbo alone is there.
    assert.deepEqual(contents.match(/ \.\/usr\/share\/applications\/\S+$/gm), [' ./usr/share/applications/com.quorvane.kelbo.desktop']);
    const lintian = spawnSync('lintian', [join(work, 'cpack', base)], { encoding: 'utf8' });
    assert.deepEqual(lintian.stdout.split('\n').filter((line) => line.startsWith('E:')), [], lintian.stdout);

    const current = repack(join(work, 'cpack', base), builds.current, builds.helper, work);
    const next = repack(join(work, 'cpack', base), builds.next, builds.helper, work);
    const needy = repack(join(work, 'cpack', base), builds.next, builds.helper, work,
      { needs: 'kelbo-test-dependency-no-archive-has', name: `${builds.next.version}-needy` });

    // The test key, the authority, the server, and the releases the release command signs.
    const publicKey = makeReleaseKey(work);
    makeCertificates(work);
    server = await startServer(work, packages);
    const release = (file) => {
      const out = join(work, `release-${basename(file)}`);
      run(join(repo, 'tools/release'), [file, join(work, 'test.key'), `${server.origin}/packages`, 'Faster search'],
        { env: { ...process.env, KELBO_RELEASE_OUT: out } });
      return JSON.parse(readFileSync(join(out, 'latest.json'), 'utf8'));
    };
    const currentRelease = release(current);
    const nextRelease = release(next);
    const needyRelease = release(needy);
    assert.equal(nextRelease.version, builds.next.version);
    assert.equal(nextRelease.url, `${server.origin}/packages/${basename(next)}`);
    // The newer version is out when the installed program first looks.
    server.manifest = JSON.stringify(nextRelease);

    // Installed as a user would.
    await dpkg('-i', current);
    assert.equal(installedVersion(), builds.current.version);

    // No file type takes an entry of Kelbo's as its program, in a home without choices of its own.
    const bare = join(work, 'bare-home');
    const bareEnv = { ...process.env, HOME: bare, XDG_DATA_HOME: join(bare, 'data'), XDG_CONFIG_HOME: join(bare, 'config'),
      XDG_DATA_DIRS: '/usr/local/share:/usr/share' };
    for (const type of fileTypes) assert.doesNotMatch(run('gio', ['mime', type], { env: bareEnv }), /kelbo/i, type);

    // Started as installed: a normal run (not test mode, which never installs an update), in a home
    // of its own. Its only program for PDFs (besides the machine's picture viewer, set aside) notes
    // what it opens: on a machine whose folders list it after the system's, as a program installed
    // later would be.
    const xdg = {
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_STATE_HOME: join(home, '.local/state'),
      XDG_RUNTIME_DIR: join(work, 'runtime'),
      XDG_DATA_DIRS: `/usr/local/share:/usr/share:${join(work, 'share')}`,
    };
    for (const dir of [...Object.values(xdg).slice(0, -1), join(home, 'Desktop'), join(home, 'Documents'),
      join(home, 'Downloads'), join(work, 'share/applications')])
      mkdirSync(dir, { recursive: true, mode: 0o700 });
    const opened = join(work, 'opened.txt');
    writeFileSync(join(work, 'record-open.sh'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
    writeFileSync(join(work, 'share/applications/kelbo-test-opener.desktop'),
      `[Desktop Entry]\nType=Application\nName=Test opener\nExec=${join(work, 'record-open.sh')} %f\nMimeType=application/pdf;\nNoDisplay=true\n`);
    writeFileSync(join(work, 'share/applications/mimeinfo.cache'), '[MIME Cache]\napplication/pdf=kelbo-test-opener.desktop;\n');
    writeFileSync(join(xdg.XDG_CONFIG_HOME, 'mimeapps.list'),
      '[Removed Associations]\napplication/pdf=display-im6.q16.desktop;\nimage/pdf=display-im6.q16.desktop;\n');
    const lesson = join(home, 'Desktop/lesson plan.pdf');
    writeFileSync(lesson, '%PDF-1.4\n% a lesson plan\n');
    const data = join(xdg.XDG_DATA_HOME, 'com.quorvane.kelbo');
    // What a download cut short by a kill left: it goes at the next start.
    mkdirSync(join(data, 'updates/update-Ab12Cd'), { recursive: true });
    writeFileSync(join(data, 'updates/update-Ab12Cd/kelbo-update.deb'), 'half a package');
    const env = {
      ...xdg,
      KELBO_DEBUG_PORT: '9222',
      KELBO_TEST_UPDATE_ENDPOINT: `${server.origin}/latest.json`,
      KELBO_TEST_UPDATE_PUBKEY: publicKey,
      KELBO_TEST_UPDATE_CA: join(work, 'ca.pem'),
      KELBO_TEST_UPDATE_STALL_MS: '2000',
    };
    const start = async () => {
      const started = await startKelbo({ env: {} }, { env, binary: installedProgram });
      await started.driver.manage().setTimeouts({ script: patience });
      await waitFor('the bridge', () => started.driver.executeScript('return typeof window.__KELBO_SHELL__ === "object"'));
      return started;
    };
    kelbo = await start();
    const info = await invoke(kelbo.driver, 'get_app_info');
    assert.equal(info.value.version, builds.current.version);
    assert.equal(info.value.testMode, false);
    assert.equal(info.value.checksForUpdates, true);
    assert.deepEqual(leftInUpdates(data), []);
    // Start at login names the installed program, and the session passes it over once that is gone.
    await waitFor('the autostart entry', () =>
      existsSync(join(xdg.XDG_CONFIG_HOME, 'autostart/com.quorvane.kelbo.desktop')));
    const autostart = readFileSync(join(xdg.XDG_CONFIG_HOME, 'autostart/com.quorvane.kelbo.desktop'), 'utf8');
    assert.match(autostart, /^Exec="\/usr\/bin\/kelbo" "--minimized"$/m);
    assert.match(autostart, /^TryExec=\/usr\/bin\/kelbo$/m);
    // Move to Kelbo in GNOME Files, which reads it only from her own Scripts folder: the installed
    // program wrote it there, and it files what she picks in the folder GNOME Files shows.
    const gnomeScript = join(xdg.XDG_DATA_HOME, 'nautilus/scripts/Move to Kelbo');
    await waitFor('the GNOME Files script', () => existsSync(gnomeScript));
    assert.match(readFileSync(gnomeScript, 'utf8'), /^program='\/usr\/bin\/kelbo'$/m);
    writeFileSync(join(home, 'Downloads/Grade 5 Math Quiz.docx'), 'x');
    const picked = spawnSync(gnomeScript, ['Grade 5 Math Quiz.docx'],
      { cwd: join(home, 'Downloads'), env: { ...process.env, ...env }, encoding: 'utf8', timeout: patience });
    assert.equal(picked.status, 0, picked.stderr);
    await waitFor('the picked file in School Files',
      () => existsSync(join(home, 'Documents/School Files/Grade 5/Math/Grade 5 Math Quiz.docx')));
    const [firstPid] = programPids(home);
    assert.deepEqual((await invoke(kelbo.driver, 'check_update')).value?.version, builds.next.version);

    // Open hands the PDF to a program that opens it; it stays where it is.
    assert.deepEqual(await invoke(kelbo.driver, 'open_path', { path: lesson }), { ok: true, value: null });
    await waitFor('the PDF opened', () => existsSync(opened) && readFileSync(opened, 'utf8').includes(lesson));
    assert.ok(existsSync(lesson));

    // The update helper, asked directly, checks its own copy: a package swapped for another after
    // the program's check fails the safety check (3), and a genuine package of the version
    // installed is refused as such (5), not as a safety failure.
    const helper = '/usr/libexec/kelbo/kelbo-install-update';
    const download = (name, file, release) => {
      const copy = join(work, name, 'kelbo-update.deb');
      mkdirSync(dirname(copy));
      copyFileSync(file, copy);
      writeFileSync(`${copy}.minisig`, Buffer.from(release.signature, 'base64'));
      return copy;
    };
    const helperRefusals = [
      [download('swapped', current, nextRelease), builds.next.version, 3],
      [download('installed', current, currentRelease), builds.current.version, 5],
    ];
    for (const [file, version, status] of helperRefusals) {
      const refused = spawnSync(helper, [file, version], { encoding: 'utf8', env });
      assert.equal(refused.status, status, refused.stderr);
      assert.equal(installedVersion(), builds.current.version);
    }

    // Refused updates: each leaves the installed version, the running program and an empty
    // download folder, and the older package is not even fetched.
    const tampered = join(packages, 'tampered.deb');
    copyFileSync(next, tampered);
    const bytes = readFileSync(tampered);
    bytes[bytes.length - 1] ^= 0xff;
    writeFileSync(tampered, bytes);
    const refusals = [
      { what: 'an older package announced as newer', manifest: { ...currentRelease, version: builds.next.version },
        code: 'updateSignature', fetched: false },
      { what: 'a package that does not match its signature',
        manifest: { ...nextRelease, url: `${server.origin}/packages/tampered.deb` }, code: 'updateSignature', fetched: true },
      { what: 'a download beyond the size cap', manifest: { ...nextRelease, url: `${server.origin}/endless.deb` },
        code: 'network', fetched: true },
      { what: 'a stalled server', manifest: { ...nextRelease, url: `${server.origin}/stalled.deb` }, code: 'network',
        fetched: true },
      // apt refuses it before unpacking anything: the old version stays installed and configured,
      // and trying again would not change that.
      { what: 'a package that needs what no archive has', manifest: needyRelease, code: 'updateRefused', fetched: true,
        message: 'This update needs software that this computer cannot get, so it was not installed. Kelbo stays as it is.' },
    ];
    for (const refusal of refusals) {
      server.manifest = JSON.stringify(refusal.manifest);
      server.requests.length = 0;
      const answer = await invoke(kelbo.driver, 'install_update');
      assert.equal(answer.ok, false, refusal.what);
      assert.equal(answer.error.code, refusal.code, refusal.what);
      if (refusal.message) assert.equal(answer.error.message, refusal.message, refusal.what);
      assert.equal(installedVersion(), builds.current.version, refusal.what);
      assert.ok(dpkgIsSound(), refusal.what);
      assert.deepEqual(leftInUpdates(data), [], refusal.what);
      assert.deepEqual(readdirSync('/var/cache/kelbo').filter((name) => name.startsWith('update-')), [], refusal.what);
      assert.deepEqual(programPids(home), [firstPid], refusal.what);
      assert.equal(server.requests.some((url) => url.endsWith('.deb')), refusal.fetched, refusal.what);
    }

    // The genuine newer package: installed through apt, and the program starts again as the new one.
    server.manifest = JSON.stringify(nextRelease);
    server.requests.length = 0;
    invoke(kelbo.driver, 'install_update').catch(() => {}); // never answers: the program restarts
    await waitFor('the newer package installed', () => installedVersion() === builds.next.version);
    const restarted = await waitFor('the program started again',
      () => programPids(home).filter((pid) => pid !== firstPid && !readlinkSync(`/proc/${pid}/exe`).endsWith('(deleted)'))[0]);
    await waitFor('the old program gone', () => !programPids(home).includes(firstPid));
    // The restarted process runs the file now installed, not the replaced one it came from.
    assert.equal(readlinkSync(`/proc/${restarted}/exe`), installedProgram);
    assert.equal(statSync(`/proc/${restarted}/exe`).ino, statSync(installedProgram).ino);
    assert.deepEqual(leftInUpdates(data), []);
    assert.deepEqual(readdirSync('/var/cache/kelbo'), []);
    assert.ok(dpkgIsSound());
    await kelbo.stop();
    kelbo = undefined;

    process.kill(restarted, 'SIGTERM');
    await waitFor('the restarted program to end', () => !programPids(home).includes(restarted));

    // An administrator upgrades Kelbo with apt while an older copy runs, the newer version's
    // banner on it. That copy fetches nothing, says Kelbo is up to date, and restarts into the
    // version installed.
    await dpkg('-i', current);
    kelbo = await start();
    const driver = kelbo.driver;
    assert.equal((await invoke(driver, 'get_app_info')).value.version, builds.current.version);
    const title = await waitFor('the update banner', async () =>
      (await driver.findElements(By.css('[data-testid="update-banner"] h2')))[0]);
    assert.equal(await title.getText(), `Kelbo ${builds.next.version} is ready`);
    await dpkg('-i', next);
    const [olderPid] = programPids(home);
    server.requests.length = 0;
    assert.deepEqual(await invoke(driver, 'check_update'), { ok: true, value: null });
    const press = (testId) => driver.executeScript(`document.querySelector('[data-testid="${testId}"]').click()`);
    await press('update-now');
    const upToDate = 'Kelbo is up to date: the new version is already installed. Restart Kelbo to start using it.';
    await waitFor('the banner saying so', async () =>
      (await driver.findElement(By.css('[data-testid="update-note"]')).getText()) === upToDate);
    assert.equal(await driver.findElement(By.css('[data-testid="update-now"]')).getText(), 'Restart Kelbo');
    assert.deepEqual(server.requests.filter((url) => url.endsWith('.deb')), []);
    press('update-now').catch(() => {}); // never answers: the program restarts
    const upgraded = await waitFor('the program started as the version installed',
      () => programPids(home).filter((pid) => pid !== olderPid && !readlinkSync(`/proc/${pid}/exe`).endsWith('(deleted)'))[0]);
    await waitFor('the older program gone', () => !programPids(home).includes(olderPid));
    assert.equal(statSync(`/proc/${upgraded}/exe`).ino, statSync(installedProgram).ino);
    await kelbo.stop();
    kelbo = undefined;
    process.kill(upgraded, 'SIGTERM');
    await waitFor('the upgraded program to end', () => !programPids(home).includes(upgraded));

    // Asked through the page, the running program is the newer version.
    kelbo = await start();
    assert.equal((await invoke(kelbo.driver, 'get_app_info')).value.version, builds.next.version);
    await kelbo.stop();
    kelbo = undefined;

    // Once the package is gone, GNOME Files' script runs nothing and only says so.
    for (const pid of programPids(home)) process.kill(pid, 'SIGTERM');
    await waitFor('the programs to end', () => programPids(home).length === 0);
    await dpkg('--purge', 'kelbo');
    const afterRemoval = spawnSync(gnomeScript, ['Grade 5 Math Quiz.docx'],
      { cwd: join(home, 'Downloads'), env: { ...process.env, ...env }, encoding: 'utf8', timeout: patience });
    assert.equal(afterRemoval.status, 1);
    assert.equal(afterRemoval.stderr, 'Kelbo is not on this computer any more (/usr/bin/kelbo is not there).\n');
  });
