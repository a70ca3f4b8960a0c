// Every transition and animation of the page's stylesheets moves only for a user who has not asked
// for reduced motion: each such declaration sits inside "@media (prefers-reduced-motion: no-preference)".
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

function stylesheets(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return stylesheets(path);
    return entry.name.endsWith('.css') ? [path] : [];
  });
}

/** The motion declarations that stand outside the no-preference block, as "selector { declaration }". */
function motionOutsideNoPreference(css: string): string[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const preludes: string[] = [];
  const found: string[] = [];
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (c === '{') {
      preludes.push(text.slice(start, i).trim());
      start = i + 1;
    } else if (c === '}' || c === ';') {
      const declaration = text.slice(start, i).trim();
      const match = /^(transition|animation)(-[a-z-]+)?\s*:\s*(.*)$/s.exec(declaration);
      const moves = match !== null && !/^none\b/.test(match[3].trim()) && !(match[2] ?? '').endsWith('-delay');
      if (moves && !preludes.some((prelude) => /prefers-reduced-motion:\s*no-preference/.test(prelude)))
        found.push(`${preludes[preludes.length - 1] ?? ''} { ${declaration} }`);
      if (c === '}') preludes.pop();
      start = i + 1;
    }
  }
  return found;
}

describe('motion in the stylesheets', () => {
  it.each(stylesheets(__dirname).map((path) => [path.slice(__dirname.length + 1), path]))(
    '%s moves only without a wish for reduced motion',
    (_name, path) => {
      expect(motionOutsideNoPreference(readFileSync(path, 'utf8'))).toEqual([]);
    },
  );

  it('finds a transition outside the block, and none inside it', () => {
    const css = `.a { color: red; transition: transform 0.15s; }
      @media (prefers-reduced-motion: no-preference) { .b { animation: spin 1s; } }
      .c { transition: none; }`;
    expect(motionOutsideNoPreference(css)).toEqual(['.a { transition: transform 0.15s }']);
  });
});
