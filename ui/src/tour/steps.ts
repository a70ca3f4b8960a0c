// The six steps of the first-run walkthrough, and the sample rows that stand in for recent
// downloads while it runs and there are none.
import type { FileHit } from '../frame/types';

export interface TourStep {
  /** The `data-tour` value of the element the step points to. */
  anchor: string;
  title: string;
  text: string;
}

export const tourSteps: TourStep[] = [
  {
    anchor: 'search',
    title: 'Type what you remember',
    text: 'A file name, a student, or a word inside the file. Kelbo looks inside your documents too.',
  },
  {
    anchor: 'recent',
    title: 'Your downloads land here',
    text: 'Everything you download shows up in this list, newest first. To file one, right-click it in your file manager and choose Move to Kelbo, or drop it on this window.',
  },
  {
    anchor: 'open',
    title: 'Open it',
    text: 'One click opens the file. Show in folder takes you to where it lives.',
  },
  {
    anchor: 'nav-todo',
    title: 'Your to-do list',
    text: 'Write what needs doing. On the morning it is due, Kelbo reminds you.',
  },
  {
    anchor: 'nav-cleanup',
    title: 'Tidy up when you have time',
    text: 'Clean up gathers duplicate copies and loose files for you. Nothing moves until you click.',
  },
  {
    anchor: 'nav-activity',
    title: 'Nothing is ever lost',
    text: 'Every change is listed in Activity. Undo puts it back where it was.',
  },
];

// Fixed once when the page loads: a walkthrough replayed days later shows older dates.
const pageLoaded = Math.floor(Date.now() / 1000);

export const tourSampleRows: FileHit[] = [
  {
    id: -1,
    path: 'sample-1',
    parent: 'School Files/Word/2026-10',
    name: 'Grade 7 Quiz 2.docx',
    ext: 'docx',
    kind: 'word',
    size: 0,
    modified: pageLoaded - 3600,
    originLabel: 'Messenger',
    downloadedAt: pageLoaded - 3600,
    groupKey: 'sample-1',
    snippet: null,
    pinned: false,
    program: false,
  },
  {
    id: -2,
    path: 'sample-2',
    parent: 'School Files/PDF/2026-10',
    name: 'DepEd Order 2026-014.pdf',
    ext: 'pdf',
    kind: 'pdf',
    size: 0,
    modified: pageLoaded - 86_400,
    originLabel: 'DepEd',
    downloadedAt: pageLoaded - 86_400,
    groupKey: 'sample-2',
    snippet: null,
    pinned: false,
    program: false,
  },
];
