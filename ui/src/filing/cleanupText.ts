// The Clean up view's words and focus targets: where a file would go, the moves that send files
// there, what a move of several files did, what an organise run left behind, and where the focus
// goes after a row leaves.
import { moveStayedWords, namedFailuresText, stayedText, type StayedWords } from '../actions/changeToasts';
import { suggestionSelector } from '../frame/focus';
import { monthFolderName, whereText } from '../frame/places';
import type { MoveEachResult, MoveRequest } from '../frame/types';
import type { Suggestion } from './types';

/** `whereText` without its leading "in ": "School Files > Grade 5 > Math". */
export function whereShort(path: string, roots: readonly string[]): string {
  return whereText(path, roots)
    .replace(/^in /, '')
    .split(' > ')
    .map(monthFolderName)
    .join(' > ');
}

/** Each suggested file into its suggested folder. */
export function suggestedMoves(suggestions: readonly Suggestion[]): MoveRequest[] {
  return suggestions.map((suggestion) => ({ path: suggestion.file.path, destination: suggestion.suggestedDir }));
}

const cleanupStayedWords: StayedWords = { ...moveStayedWords, fallback: 'It is still where it was. Try again in a moment.' };

export function moveEachResultText(result: MoveEachResult, place: string): { text: string; error: boolean } {
  const moved = result.moved.length;
  const all = moved + result.failed.length;
  if (result.failed.length === 0)
    return { text: moved === 1 ? `Moved 1 file into ${place}.` : `Moved ${moved} files into ${place}.`, error: false };
  if (moved > 0)
    return { text: `Moved ${moved} of ${all} files into ${place}. ${stayedText(result.failed, cleanupStayedWords)}`, error: true };
  const lead = all > 1 ? `None of the ${all} could be moved. ` : '';
  return { text: lead + namedFailuresText(result.failed, cleanupStayedWords.fallback), error: true };
}

/** The error toast of an organise run whose chosen files did not all move. */
export function organizeFailureText(failed: readonly string[]): string {
  const n = failed.length;
  const names = failed.slice(0, 3).join(', ') + (n > 3 ? ' and more' : '');
  return n === 1
    ? `1 file was left where it was: ${names}. It may be open in another program.`
    : `${n} files were left where they were: ${names}. It may be open in another program.`;
}

/** After an action that changes the lists: the first fold's toggle, then the organise button. */
export const cleanupFocusFallbacks = ['[data-testid="tidy-card"] .fold-toggle', '[data-testid="organize-open"]'];

/** Where the focus goes when the suggestion of `path` leaves: the next row, the one before, its fold. */
export function suggestionFocusTargets(path: string): string[] {
  const row = document.querySelector(suggestionSelector(path));
  const targets: string[] = [];
  if (row !== null) {
    const next = row.nextElementSibling?.getAttribute('data-path');
    const previous = row.previousElementSibling?.getAttribute('data-path');
    if (next) targets.push(`${suggestionSelector(next)} button`);
    if (previous) targets.push(`${suggestionSelector(previous)} button`);
    const toggle = row.closest('.fold')?.querySelector('.fold-toggle')?.getAttribute('data-testid');
    if (toggle) targets.push(`[data-testid="${toggle}"]`);
  }
  return [...targets, ...cleanupFocusFallbacks];
}
