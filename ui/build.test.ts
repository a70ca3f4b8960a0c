// The program embeds the page's build output as it is: exactly index.html, one script,
// one stylesheet and the sixteen font files (four weights, latin and latin-ext, woff2 and woff).
// The test builds the page itself, into a folder of its own, so it never reads an older build.
import { execFile } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

describe('page build output', () => {
  const dist = mkdtempSync(join(tmpdir(), 'kelbo-page-build-'));
  let assets: string[] = [];
  const byExtension = (ext: string) => assets.filter((name) => name.endsWith(ext));

  // In a process of its own: the bundler does not run inside the test's browser-like globals.
  beforeAll(async () => {
    const vite = join(__dirname, 'node_modules/vite/bin/vite.js');
    await promisify(execFile)(process.execPath, [vite, 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'error'], {
      cwd: __dirname,
    });
    assets = readdirSync(join(dist, 'assets'));
  }, 120_000);
  afterAll(() => rmSync(dist, { recursive: true, force: true }));

  it('holds exactly the page, one script, one stylesheet and sixteen fonts', () => {
    expect(readdirSync(dist).sort()).toEqual(['assets', 'index.html']);
    expect(byExtension('.js')).toHaveLength(1);
    expect(byExtension('.css')).toHaveLength(1);
    expect(byExtension('.woff2')).toHaveLength(8);
    expect(byExtension('.woff')).toHaveLength(8);
    expect(assets).toHaveLength(18);
  });

  it('has no inline script or style in the page', () => {
    const html = readFileSync(join(dist, 'index.html'), 'utf8');
    expect(html).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/);
    expect(html).not.toMatch(/<style/);
    expect(html).toMatch(/<div id="root"><\/div>/);
  });

  it('declares every weight latin-ext first, woff2 before woff', () => {
    const css = readFileSync(join(dist, 'assets', byExtension('.css')[0]), 'utf8');
    const sources = [...css.matchAll(/url\(([^)]+)\)/g)].map((m) => m[1].replace(/^.*\/assets\//, ''));
    const expected = [400, 500, 600, 700].flatMap((w) =>
      ['latin-ext', 'latin'].flatMap((subset) => [`${subset}-${w}-normal-.*\\.woff2`, `${subset}-${w}-normal-.*\\.woff`]),
    );
    expect(sources).toHaveLength(16);
    sources.forEach((source, i) => expect(source).toMatch(new RegExp(`^atkinson-hyperlegible-next-${expected[i]}$`)));
  });
});
