// The Debian package end to end: CPack builds it, dpkg installs it on this machine, the installed
// program starts and updates itself over HTTPS from a server on 127.0.0.1 to a newer signed
// package, and the newer version is the one that runs afterwards. Refused updates (an older
// package announced as newer, a package that does not match its signature, one too large, a
// stalled server) leave nothing written and nothing installed.
//
// The packages hold the test builds of the program (build/tests/kelbo-test-build-*): the same
// library, taking the update address, the public key, the certificate authority and a short
// stall time-out from this test's environment. The key and the authority are made here.
//
// Installing needs root (CI runs as root, so the program's installer runs dpkg itself where a
// user's Kelbo would ask through pkexec); elsewhere the test is skipped. The package is purged
// again at the end.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync,
  statSync, writeFileSync, copyFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { artifacts, buildDir, invoke, repo, waitFor, startKelbo } from './support/kelbo.mjs';
import { makeCertificates, startServer } from './support/updates.mjs';

const installedProgram = '/usr/bin/kelbo';

function installedVersion() {
  const query = spawnSync('dpkg-query', ['-W', '-f=${Status} ${Version}', 'kelbo'], { encoding: 'utf8' });
  const [want, , status, version] = query.stdout.split(' ');
  return query.status === 0 && want === 'install' && status === 'installed' ? version : null;
}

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

// The CPack package with the program replaced by a test build and the version set to its own.
function repack(base, build, work) {
  const tree = join(work, `tree-${build.version}`);
  run('dpkg-deb', ['-R', base, tree]);
  run('strip', ['-o', join(tree, 'usr/bin/kelbo'), build.program]);
  const control = join(tree, 'DEBIAN/control');
  writeFileSync(control, readFileSync(control, 'utf8').replace(/^Version: .*$/m, `Version: ${build.version}`));
  const sums = join(tree, 'DEBIAN/md5sums');
  if (existsSync(sums)) {
    const sum = run('md5sum', ['usr/bin/kelbo'], { cwd: tree });
    writeFileSync(sums, readFileSync(sums, 'utf8').replace(/^\S+ {2}usr\/bin\/kelbo$/m, sum.trim()));
  }
  const file = join(work, 'packages', `kelbo_${build.version}_${run('dpkg', ['--print-architecture']).trim()}.deb`);
  run('dpkg-deb', ['--build', '--root-owner-group', tree, file]);
  return file;
}

// The installed programs started for this test, found by the home folder it gave them.
// The processes started with `home` as their home: with `exePrefix`, only those whose program
// starts with it (the installed Kelbo); without, every one (its web processes too).
function pidsOfHome(home, exePrefix = '') {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const environ = `\0${readFileSync(`/proc/${entry}/environ`, 'utf8')}`;
      const exe = readlinkSync(`/proc/${entry}/exe`);
      if (environ.includes(`\0HOME=${home}\0`) && exe.startsWith(exePrefix)) pids.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

const programPids = (home) => pidsOfHome(home, installedProgram);

const leftInUpdates = (data) => (existsSync(join(data, 'updates')) ? readdirSync(join(data, 'updates')) : []);

test('the Debian package installs, runs, refuses bad updates and updates itself to a newer signed package',
  { skip: whyNot(), timeout: 10 * 60_000 }, async (t) => {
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

    // The package as CPack makes it, and two test packages made from it without compiling again.
    run('cpack', ['-G', 'DEB', '-B', join(work, 'cpack')], { cwd: buildDir });
    const base = readdirSync(join(work, 'cpack')).find((name) => /^kelbo_.*\.deb$/.test(name));
    assert.ok(base, 'CPack made no package');
    const contents = run('dpkg-deb', ['-c', join(work, 'cpack', base)]);
    for (const path of ['./usr/bin/kelbo', './usr/bin/kelbo-extract', './usr/share/applications/com.quorvane.kelbo.desktop',
      './usr/share/applications/com.quorvane.kelbo.move.desktop',
      './usr/share/icons/hicolor/256x256/apps/com.quorvane.kelbo.png'])
      assert.match(contents, new RegExp(` ${path.replace(/\./g, '\\.')}$`, 'm'), path);
    const current = repack(join(work, 'cpack', base), builds.current, work);
    const next = repack(join(work, 'cpack', base), builds.next, work);

    // The test key, the authority, the server, and the releases the release command signs.
    run('minisign', ['-G', '-W', '-p', join(work, 'test.pub'), '-s', join(work, 'test.key')]);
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
    assert.equal(nextRelease.version, builds.next.version);
    assert.equal(nextRelease.url, `${server.origin}/packages/${basename(next)}`);
    server.manifest = JSON.stringify(currentRelease);

    // Installed as a user would, then started as installed: a normal run (not test mode, which
    // never installs an update), in a home of its own.
    await dpkg('-i', current);
    assert.equal(installedVersion(), builds.current.version);
    assert.match(readFileSync('/usr/share/applications/com.quorvane.kelbo.move.desktop', 'utf8'), /^Name=Move to Kelbo$/m);
    const xdg = {
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_STATE_HOME: join(home, '.local/state'),
      XDG_RUNTIME_DIR: join(work, 'runtime'),
    };
    for (const dir of Object.values(xdg)) mkdirSync(dir, { recursive: true, mode: 0o700 });
    const data = join(xdg.XDG_DATA_HOME, 'com.quorvane.kelbo');
    const env = {
      ...xdg,
      KELBO_DEBUG_PORT: '9222',
      KELBO_TEST_UPDATE_ENDPOINT: `${server.origin}/latest.json`,
      KELBO_TEST_UPDATE_PUBKEY: readFileSync(join(work, 'test.pub')).toString('base64'),
      KELBO_TEST_UPDATE_CA: join(work, 'ca.pem'),
      KELBO_TEST_UPDATE_STALL_MS: '2000',
    };
    const start = async () => {
      const started = await startKelbo({ env: {} }, { env, binary: installedProgram });
      await started.driver.manage().setTimeouts({ script: 120_000 });
      await waitFor('the bridge', () => started.driver.executeScript('return typeof window.__KELBO_SHELL__ === "object"'));
      return started;
    };
    kelbo = await start();
    const info = await invoke(kelbo.driver, 'get_app_info');
    assert.equal(info.value.version, builds.current.version);
    assert.equal(info.value.testMode, false);
    // Start at login names the installed program.
    await waitFor('the autostart entry', () =>
      existsSync(join(xdg.XDG_CONFIG_HOME, 'autostart/com.quorvane.kelbo.desktop')));
    assert.match(readFileSync(join(xdg.XDG_CONFIG_HOME, 'autostart/com.quorvane.kelbo.desktop'), 'utf8'),
      /^Exec="\/usr\/bin\/kelbo" "--minimized"$/m);
    const [firstPid] = programPids(home);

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
    ];
    for (const refusal of refusals) {
      server.manifest = JSON.stringify(refusal.manifest);
      server.requests.length = 0;
      const answer = await invoke(kelbo.driver, 'install_update');
      assert.equal(answer.ok, false, refusal.what);
      assert.equal(answer.error.code, refusal.code, refusal.what);
      assert.equal(installedVersion(), builds.current.version, refusal.what);
      assert.deepEqual(leftInUpdates(data), [], refusal.what);
      assert.deepEqual(programPids(home), [firstPid], refusal.what);
      assert.equal(server.requests.some((url) => url.endsWith('.deb')), refusal.fetched, refusal.what);
    }

    // The genuine newer package: installed, and the program starts again as the new one.
    server.manifest = JSON.stringify(nextRelease);
    server.requests.length = 0;
    invoke(kelbo.driver, 'install_update').catch(() => {}); // never answers: the program restarts
    await waitFor('the newer package installed', () => installedVersion() === builds.next.version, { timeout: 120_000 });
    const restarted = await waitFor('the program started again',
      () => programPids(home).filter((pid) => pid !== firstPid && !readlinkSync(`/proc/${pid}/exe`).endsWith('(deleted)'))[0],
      { timeout: 60_000 });
    await waitFor('the old program gone', () => !programPids(home).includes(firstPid), { timeout: 30_000 });
    // The restarted process runs the file now installed, not the replaced one it came from.
    assert.equal(readlinkSync(`/proc/${restarted}/exe`), installedProgram);
    assert.equal(statSync(`/proc/${restarted}/exe`).ino, statSync(installedProgram).ino);
    assert.deepEqual(leftInUpdates(data), []);
    await kelbo.stop();
    kelbo = undefined;

    // Asked through the page, the running program is the newer version.
    process.kill(restarted, 'SIGTERM');
    await waitFor('the restarted program to end', () => !programPids(home).includes(restarted), { timeout: 30_000 });
    kelbo = await start();
    assert.equal((await invoke(kelbo.driver, 'get_app_info')).value.version, builds.next.version);
  });
