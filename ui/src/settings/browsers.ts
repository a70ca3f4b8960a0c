// The words for the browser check: each profile's label, and the Find notice while some browser
// saves downloads outside Downloads.
import type { BrowserReport } from '../frame/types';

/** The browser's name, with the profile in brackets when that browser has more than one row. */
export function browserLabel(row: BrowserReport, rows: readonly BrowserReport[]): string {
  const sameBrowser = rows.filter((other) => other.browser === row.browser).length;
  return sameBrowser > 1 ? `${row.browser} (${row.profile})` : row.browser;
}

/** Null when there are no rows or every row is fine. */
export function browserNoticeText(rows: readonly BrowserReport[] | null): string | null {
  if (rows === null) return null;
  const names: string[] = [];
  for (const row of rows) if (!row.ok && !names.includes(row.browser)) names.push(row.browser);
  if (names.length === 0) return null;
  const who = names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
  const verb = names.length === 1 ? 'saves' : 'save';
  return `${who} ${verb} some downloads outside Downloads, so Recent downloads may miss them.`;
}
