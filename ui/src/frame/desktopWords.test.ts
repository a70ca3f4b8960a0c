// The page speaks the Linux desktop's words: the Trash, the file manager, "your computer". Comments
// may still say how other systems do things; what the user reads may not.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const srcDir = join(__dirname, '..');
const windowsWords = /Windows|File Explorer|Recycle Bin|Show more options/;

function pageSources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'test-support' ? [] : pageSources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** The source without its comments (line comments that start a line or follow code, and blocks). */
function withoutComments(source: string): string {
  return source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"`\\])\/\/.*$/gm, '$1');
}

describe('words on the page', () => {
  it('finds the page sources', () => {
    expect(pageSources(srcDir).map((path) => path.slice(srcDir.length + 1))).toEqual(
      expect.arrayContaining(['frame/errors.ts', 'actions/ActionBar.tsx', 'tour/steps.ts']),
    );
  });

  it.each(pageSources(srcDir).map((path) => [path.slice(srcDir.length + 1), path]))(
    '%s names nothing of Windows',
    (_name, path) => {
      const lines = withoutComments(readFileSync(path, 'utf8'))
        .split('\n')
        .filter((line) => windowsWords.test(line));
      expect(lines).toEqual([]);
    },
  );

  it('turns comments away but keeps texts', () => {
    expect(withoutComments("// Windows\nconst a = 'Trash'; // Recycle Bin\n/* File\nExplorer */")).toBe(
      "\nconst a = 'Trash'; \n",
    );
    expect(windowsWords.test(withoutComments("const a = 'Open in File Explorer';"))).toBe(true);
  });
});
