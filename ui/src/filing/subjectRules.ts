// The subject rules as the editor shows them: one row per rule, its words as one comma text.
import { nameProblem } from '../actions/nameRules';
import type { SubjectRule } from '../frame/types';

export interface RuleRow {
  folder: string;
  words: string;
}

/** Cut at commas, trimmed, lower-cased; empty pieces and repeats dropped, first kept. */
export function parseRuleWords(text: string): string[] {
  const words: string[] = [];
  for (const piece of text.split(',')) {
    const word = piece.trim().toLowerCase();
    if (word !== '' && !words.includes(word)) words.push(word);
  }
  return words;
}

export function joinRuleWords(words: readonly string[]): string {
  return words.join(', ');
}

export function rulesToRows(rules: readonly SubjectRule[]): RuleRow[] {
  return rules.map((rule) => ({ folder: rule.folder, words: joinRuleWords(rule.words) }));
}

/** What is saved: rows without a folder or without a word are left out. */
export function rowsToRules(rows: readonly RuleRow[]): SubjectRule[] {
  return rows.flatMap((row) => {
    const folder = row.folder.trim();
    const words = parseRuleWords(row.words);
    return folder === '' || words.length === 0 ? [] : [{ folder, words }];
  });
}

export const nestedFolderText = 'A subject folder is one folder, so its name cannot contain / or \\. Try a space or a hyphen instead.';

/** Why a subject folder's name will not do (the name rules of files and folders), or null; an
 *  empty one is fine, since rows without a folder are left out. */
export function subjectFolderProblem(folder: string): string | null {
  const name = folder.trim();
  if (name === '') return null;
  if (name.includes('/') || name.includes('\\')) return nestedFolderText;
  return nameProblem(name);
}
