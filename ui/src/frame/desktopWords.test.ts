// The page speaks the Linux desktop's words: the Trash, the file manager, "your computer". Comments
// may still say how other systems do things; what the user reads may not.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const srcDir = join(__dirname, '..');
// "Recycle" as a verb and Word's Recent list are the Windows desktop's too; here files go to the
// Trash and recent files lists are the desktop's own.
const windowsWords = /Windows|File Explorer|\bRecycle\b|Show more options|Word's Recent/;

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

/**
 * What the page can show or announce: the string literals and the JSX text of the source, without
 * its comments. Names in the code (`onRecycle`, `notInRecycleBin`) are no words of the page.
 */
function pageTexts(source: string): string[] {
  const code = withoutComments(source);
  const literals = code.match(/'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`/g) ?? [];
  const jsxText = [...code.matchAll(/>([^<>{}]*[A-Za-z][^<>{}]*)</g)].map((match) => match[1]);
  return [...literals, ...jsxText];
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
      expect(pageTexts(readFileSync(path, 'utf8')).filter((text) => windowsWords.test(text))).toEqual([]);
    },
  );

  it('reads texts and accessible names, not the names in the code', () => {
    const source = [
      'const label = `Recycle ${name}`;',
      "<button aria-label=\"Recycle it\" onClick={onRecycle}>Recycle ticked copies</button>",
      "const code = 'notInRecycleBin';",
      "{ok ? 'Kept' : \"Word's Recent list will lose it.\"}",
    ].join('\n');
    expect(pageTexts(source).filter((text) => windowsWords.test(text))).toEqual([
      '`Recycle ${name}`',
      '"Recycle it"',
      "\"Word's Recent list will lose it.\"",
      'Recycle ticked copies',
    ]);
  });

  it('turns comments away but keeps texts', () => {
    expect(withoutComments("// Windows\nconst a = 'Trash'; // Recycle Bin\n/* File\nExplorer */")).toBe(
      "\nconst a = 'Trash'; \n",
    );
    expect(windowsWords.test(withoutComments("const a = 'Open in File Explorer';"))).toBe(true);
  });
});
