// An update server on 127.0.0.1 for the test builds of the program, which take the update
// address, the key and the certificate authority from the test's environment: a certificate
// authority and a release key of the test's own, and an HTTPS server that answers the manifest in
// force and the packages.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { basename, join } from 'node:path';

const run = (file, args) => execFileSync(file, args, { encoding: 'utf8' });

// A release key pair of the test's own in `dir` (test.pub, test.key, no password); answers the
// public key as the test builds take it (Base64 of the file).
export function makeReleaseKey(dir) {
  run('minisign', ['-G', '-W', '-p', join(dir, 'test.pub'), '-s', join(dir, 'test.key')]);
  return readFileSync(join(dir, 'test.pub')).toString('base64');
}

// A manifest announcing `version` at `url`, signed with the key of makeReleaseKey as the release
// command signs (its trusted comment names the version). What it signs is a stand-in package, for
// a download the test never lets finish.
export function standInManifest(dir, version, url) {
  const file = join(dir, `stand-in-${version}.deb`);
  writeFileSync(file, `not a package, ${version}`);
  run('minisign', ['-S', '-s', join(dir, 'test.key'), '-m', file, '-x', `${file}.minisig`, '-t', `version:${version}`]);
  return { version, notes: null, url, signature: readFileSync(`${file}.minisig`).toString('base64') };
}

// A certificate authority of the test's own in `dir`, and the server's certificate for 127.0.0.1.
export function makeCertificates(dir) {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  run('openssl', ['req', '-x509', ...ec, '-keyout', join(dir, 'ca.key'), '-out', join(dir, 'ca.pem'), '-days', '1',
    '-subj', '/CN=Kelbo test CA']);
  run('openssl', ['req', ...ec, '-keyout', join(dir, 'server.key'), '-out', join(dir, 'server.csr'),
    '-subj', '/CN=127.0.0.1']);
  writeFileSync(join(dir, 'server.ext'), 'subjectAltName=IP:127.0.0.1\n');
  run('openssl', ['x509', '-req', '-in', join(dir, 'server.csr'), '-CA', join(dir, 'ca.pem'), '-CAkey',
    join(dir, 'ca.key'), '-CAcreateserial', '-out', join(dir, 'server.pem'), '-days', '1',
    '-extfile', join(dir, 'server.ext')]);
}

// The HTTPS server: the manifest in force, the packages, a body without end and one that stalls.
// `stalled` holds the stalled replies still open, `mostStalled` the most that were open at once,
// and `endStalls()` cuts them off.
export async function startServer(dir, packages) {
  const state = { manifest: '{}', requests: [], sockets: new Set(), stalled: new Set(), mostStalled: 0 };
  const server = createServer({ key: readFileSync(join(dir, 'server.key')), cert: readFileSync(join(dir, 'server.pem')) },
    (request, response) => {
      state.requests.push(request.url);
      if (request.url === '/latest.json') {
        response.writeHead(200, { 'Content-Type': 'application/json' });
        response.end(state.manifest);
      } else if (request.url.startsWith('/packages/') && existsSync(join(packages, basename(request.url)))) {
        response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        createReadStream(join(packages, basename(request.url))).pipe(response);
      } else if (request.url === '/endless.deb') {
        response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        const chunk = Buffer.alloc(1 << 20);
        const more = () => {
          while (!response.destroyed && response.write(chunk));
        };
        response.on('drain', more);
        more();
      } else if (request.url === '/stalled.deb') {
        response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        response.write(Buffer.alloc(4096));
        state.stalled.add(response);
        state.mostStalled = Math.max(state.mostStalled, state.stalled.size);
        response.on('close', () => state.stalled.delete(response));
      } else {
        response.writeHead(404);
        response.end();
      }
    });
  server.on('secureConnection', (socket) => {
    state.sockets.add(socket);
    socket.on('close', () => state.sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  state.origin = `https://127.0.0.1:${server.address().port}`;
  state.endStalls = () => {
    for (const response of state.stalled) response.destroy();
  };
  state.close = () => {
    for (const socket of state.sockets) socket.destroy();
    return new Promise((resolve) => server.close(resolve));
  };
  return state;
}
