// axe-core in the page under test: the WCAG 2.1 A and AA rules, and the serious and critical
// violations among what they find, worded so that a failing test names the element and the rule.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { settled } from './browser.mjs';

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const tags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
const blocking = new Set(['serious', 'critical']);

/** Runs axe over the whole document; answers one line per serious or critical violation and element. */
export async function axeViolations(page) {
  // Colours are read at rest: a dialog still fading in has not reached its contrast yet.
  await settled(page);
  // Evaluated rather than added as a script tag, so no content policy of the page can stop it.
  await page.evaluate(axeSource);
  const violations = await page.evaluate(
    async (runOnly) => {
      const result = await window.axe.run(document, { runOnly: { type: 'tag', values: runOnly }, resultTypes: ['violations'] });
      return result.violations.map((v) => ({
        id: v.id,
        impact: v.impact,
        help: v.help,
        nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })),
      }));
    },
    tags,
  );
  return violations
    .filter((v) => blocking.has(v.impact))
    .flatMap((v) => v.nodes.map((n) => `${v.impact} ${v.id} (${v.help}) at ${n.target}: ${n.summary.replace(/\s+/g, ' ')}`));
}
