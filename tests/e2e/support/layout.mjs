// The layout sweep's two halves: a generated tree of a few thousand real-looking files, and the
// checks that run in the page after each step (what scrolls sideways, which names are cut short
// beside free room, which scroll areas the keyboard cannot reach, which labels a field covers,
// whether a toast covers a control of the view).
import { execFileSync } from 'node:child_process';
import { mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { docxWith } from './documents.mjs';

const subjects = ['Mathematics', 'Science', 'English', 'Filipino', 'Araling Panlipunan', 'MAPEH'];
const kinds = [
  'Summative Test with Answer Key',
  'Daily Lesson Log for the Whole Week',
  'Performance Task Rubric and Instructions',
  'Learning Activity Sheet with Worked Examples',
];
const sections = ['Sampaguita', 'Narra', 'Molave', 'Rizal'];
const day = 86_400;

function put(path, content, modifiedSeconds) {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, content);
  if (modifiedSeconds !== undefined) utimesSync(path, modifiedSeconds, modifiedSeconds);
}

/**
 * Fills the sandbox: School Files by grade, subject and month, a large Lessons tree, loose files on
 * the Desktop, recent and old downloads, copies and same-name files, and two pictures (one that
 * cannot be decoded). Answers the paths the sweep points at.
 */
export function generateTree(box, { lessons = 2600 } = {}) {
  const now = Math.floor(Date.now() / 1000);
  const school = join(box.documents, 'School Files');
  let count = 0;
  for (const grade of [7, 8, 9, 10])
    for (const subject of subjects.slice(0, 4))
      for (const month of ['2026-01', '2026-02', '2026-03'])
        for (let i = 0; i < 3; i += 1) {
          const name = `Grade ${grade} ${subject} Quarter ${i + 1} ${kinds[i]} - Section ${sections[i]}.txt`;
          put(join(school, `Grade ${grade}`, subject, month, name), `${subject} notes for grade ${grade}, ${month}.`);
          count += 1;
        }
  for (let i = 0; i < lessons; i += 1) {
    const subject = subjects[i % subjects.length];
    const name = `${subject} ${kinds[i % kinds.length]} Week ${1 + (i % 40)} Lesson ${i}.txt`;
    put(join(box.documents, 'Lessons', subject, `Unit ${1 + (i % 8)}`, name), `Lesson ${i} about ${subject.toLowerCase()}.`);
    count += 1;
  }
  const longDoc = join(box.documents, 'Reports', 'Quarterly Assessment Results for Grade 7 Section Sampaguita and Narra.docx');
  put(
    longDoc,
    docxWith(
      'Quarterly assessment results',
      ...Array.from({ length: 60 }, (_, i) => `Learner ${i + 1} scored ${60 + (i % 40)} in the written work and performance task.`),
    ),
  );
  for (let i = 0; i < 14; i += 1) {
    const name = `${subjects[i % subjects.length]} ${kinds[i % kinds.length]} for Grade ${7 + (i % 4)} Draft ${i + 1}.txt`;
    put(join(box.desktop, name), `Desktop draft ${i}.`, now - i * 3600);
  }
  put(join(box.desktop, 'Start the grading helper.sh'), '#!/bin/sh\necho hello\n');
  put(join(box.desktop, 'Grading sheet launcher.desktop'), '[Desktop Entry]\nType=Application\nName=Grading\nExec=true\n');
  const recent = [];
  for (let i = 0; i < 36; i += 1) {
    const name = `Memorandum No. ${100 + i} on the ${kinds[i % kinds.length]} for ${subjects[i % subjects.length]} Teachers.txt`;
    const path = join(box.downloads, name);
    put(path, `Memo ${i}.`, now - i * 5400);
    if (i % 3 === 0) execFileSync('setfattr', ['-n', 'user.xdg.origin.url', '-v', 'https://mail.google.com/mail/u/0/', path]);
    recent.push(path);
  }
  for (let i = 0; i < 12; i += 1) {
    const name = `Old Division Memorandum ${i + 1} about the ${kinds[i % kinds.length]} Schedule.txt`;
    put(join(box.downloads, name), `Old memo ${i}.`, now - (90 + i) * day);
  }
  const copyBase = 'Class Record for Grade 8 Section Molave First and Second Quarter';
  // True copies: the same bytes under numbered names.
  for (const suffix of ['', ' (2)', ' (3)'])
    put(join(box.downloads, `${copyBase}${suffix}.csv`), 'Name,Score\nAna,90\n', now - 3 * day);
  for (const folder of ['Desktop', 'Documents/Reports', 'Documents/Lessons'])
    put(join(box.root, folder, 'Parent Teacher Conference Schedule and Attendance Sheet.txt'), `Schedule in ${folder}.`);
  const picture = join(box.documents, 'Pictures', 'Seating chart for the first quarter classroom.png');
  mkdirSync(join(box.documents, 'Pictures'), { recursive: true });
  execFileSync('convert', ['-size', '640x420', 'gradient:#2e7a8a-#f0f4ee', picture]);
  const brokenPicture = join(box.documents, 'Pictures', 'Scanned class picture that did not finish downloading.png');
  put(brokenPicture, Buffer.from('\x89PNG\r\n\x1a\nthis is not a picture at all'));
  count += 14 + 2 + 36 + 12 + 3 + 3 + 3;
  return { count, longDoc, picture, brokenPicture, recent, school };
}

/**
 * Runs in the page. Answers a list of problems: elements that scroll sideways, file names cut in a
 * row that has free room beside them (or cut to fewer than 20 characters in a row wide enough for 20),
 * scroll areas the keyboard cannot reach or nested in a dialog, fields over their labels, and a
 * toast over a control of the view.
 */
export const layoutProblems = `
const problems = [];
const label = (el) => el.dataset?.testid || (typeof el.className === 'string' && el.className.split(' ')[0]) || el.tagName.toLowerCase();
const shownOnScreen = (el) => {
  for (let at = el; at && at !== document.documentElement; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (style.visibility === 'hidden' || style.display === 'none' || Number(style.opacity) === 0) return false;
  }
  const rect = el.getBoundingClientRect();
  return rect.width > 0 && rect.height > 0;
};

// Sideways scrolling: any box that can scroll and is wider inside than out.
for (const el of document.querySelectorAll('body *')) {
  if (el.clientWidth === 0 || el.scrollWidth <= el.clientWidth + 1) continue;
  const overflow = getComputedStyle(el).overflowX;
  if (overflow === 'auto' || overflow === 'scroll')
    problems.push('scrolls sideways: ' + label(el) + ' (' + el.scrollWidth + ' in ' + el.clientWidth + ' px)');
}

// The part of an element that its clipping ancestors leave visible.
const visibleBox = (el) => {
  let { left, right } = el.getBoundingClientRect();
  for (let at = el; at && at !== document.body; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (style.overflowX === 'visible') continue;
    const box = at.getBoundingClientRect();
    left = Math.max(left, box.left + at.clientLeft);
    right = Math.min(right, box.left + at.clientLeft + at.clientWidth);
  }
  return { left, right: Math.max(left, right) };
};
const canvas = document.createElement('canvas').getContext('2d');
const textWidth = (el, text) => {
  const style = getComputedStyle(el);
  canvas.font = style.fontWeight + ' ' + style.fontSize + ' ' + style.fontFamily;
  return canvas.measureText(text).width;
};
// The widest stretch of the row across which nothing visible is drawn (no text, no control).
const freeRoom = (row, name) => {
  const box = row.getBoundingClientRect();
  const style = getComputedStyle(row);
  const from = box.left + parseFloat(style.paddingLeft);
  const to = box.right - parseFloat(style.paddingRight);
  const spans = [];
  const seen = visibleBox(name);
  spans.push([seen.left, seen.right]);
  const walker = document.createTreeWalker(row, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (name.contains(node)) continue;
    if (node.nodeType === Node.TEXT_NODE) {
      if (!node.textContent.trim() || !shownOnScreen(node.parentElement)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const clip = visibleBox(node.parentElement);
      for (const r of range.getClientRects()) {
        const left = Math.max(r.left, clip.left);
        const right = Math.min(r.right, clip.right);
        if (right > left) spans.push([left, right]);
      }
    } else if (['BUTTON', 'INPUT', 'SELECT', 'IMG', 'svg', 'LABEL'].includes(node.tagName) || node.classList.contains('kind-tile')) {
      if (!shownOnScreen(node)) continue;
      const r = node.getBoundingClientRect();
      spans.push([r.left, r.right]);
    }
  }
  spans.sort((a, b) => a[0] - b[0]);
  let widest = 0;
  let reach = from;
  for (const [left, right] of spans) {
    widest = Math.max(widest, left - reach);
    reach = Math.max(reach, right);
  }
  return Math.round(Math.max(widest, to - reach));
};
// The characters of a name that show: a name on lines of its own is cut when its lines hold more
// than they show; a name on one line when its text is wider than the room it is given.
const shownCharacters = (el, text) => {
  const clamp = getComputedStyle(el).webkitLineClamp;
  if (clamp && clamp !== 'none') return el.scrollHeight <= el.clientHeight + 1 ? text.length : Math.floor((text.length * el.clientHeight) / el.scrollHeight);
  const full = textWidth(el, text);
  const seen = visibleBox(el);
  const width = Math.min(seen.right - seen.left, el.clientWidth || Infinity);
  return full <= width + 2 ? text.length : Math.floor((text.length * width) / full);
};
const nameSelectors = arguments[0];
for (const el of document.querySelectorAll(nameSelectors)) {
  if (!shownOnScreen(el)) continue;
  const text = el.textContent.trim();
  const shown = shownCharacters(el, text);
  if (shown >= text.length) continue;
  // Cut beside free room, or cut hard in a row wide enough to give the name its 20 characters.
  const row = el.closest('.row, .suggestion, .preview-head, .sorted-folder, li, .attach-option') || el.parentElement;
  const room = freeRoom(row, el);
  const rowWidth = Math.round(row.getBoundingClientRect().width);
  if (room > 40 || (shown < 20 && rowWidth >= 240))
    problems.push('name cut to ' + shown + ' characters (row ' + rowWidth + ' px, ' + room + ' px free): ' + text);
}

// Scroll areas: each one reachable from the keyboard (focusable, or holding something that is),
// and in a dialog never one inside another.
const focusable = 'button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), a[href], [tabindex]:not([tabindex="-1"])';
const scrolls = (el) => {
  const overflow = getComputedStyle(el).overflowY;
  return (overflow === 'auto' || overflow === 'scroll') && el.clientHeight > 0 && el.scrollHeight > el.clientHeight + 1;
};
for (const el of document.querySelectorAll('body *')) {
  if (!scrolls(el) || !shownOnScreen(el)) continue;
  if (!el.matches(focusable) && !el.querySelector(focusable)) problems.push('the keyboard cannot scroll ' + label(el));
  const dialog = el.closest('.dialog');
  for (let at = el.parentElement; dialog && at && dialog.contains(at); at = at.parentElement)
    if (scrolls(at)) problems.push('a scroll area inside another in a dialog: ' + label(el) + ' in ' + label(at));
}

// A field drawn over its label.
const fields = [...document.querySelectorAll('input:not([type=checkbox]):not([type=radio]), select, textarea')].filter(shownOnScreen);
for (const fieldLabel of document.querySelectorAll('.field-label')) {
  if (!shownOnScreen(fieldLabel)) continue;
  const l = fieldLabel.getBoundingClientRect();
  const over = fields.find((field) => {
    const f = field.getBoundingClientRect();
    return f.left < l.right && l.left < f.right && f.top < l.bottom - 1 && l.top < f.bottom;
  });
  if (over) problems.push('a field covers the label ' + fieldLabel.textContent.trim());
}

// A toast over a control of the view (a row's buttons, a field, a notice's action), in the part of
// the main area that shows.
const main = document.querySelector('[data-testid="main"]').getBoundingClientRect();
const controls = [...document.querySelectorAll('[data-testid="main"] :is(button, input, select, textarea, a[href])')].filter(shownOnScreen);
for (const toast of document.querySelectorAll('.toast')) {
  const t = toast.getBoundingClientRect();
  const covered = controls.find((control) => {
    const c = control.getBoundingClientRect();
    const top = Math.max(c.top, main.top);
    const bottom = Math.min(c.bottom, main.bottom);
    return top < bottom && t.left < c.right && c.left < t.right && t.top < bottom && top < t.bottom;
  });
  if (covered) problems.push('a toast covers ' + (covered.getAttribute('aria-label') || covered.textContent.trim() || label(covered)) + ': ' + toast.textContent.trim());
}
return problems;
`;

/**
 * Runs in the page. Answers where the first element of each selector in arguments[0] stands on
 * screen, as "left,top width x height" in whole pixels, or "none".
 */
export const placesOf = `
return arguments[0].map((selector) => {
  const element = document.querySelector(selector);
  if (element === null) return 'none';
  const { left, top, width, height } = element.getBoundingClientRect();
  return Math.round(left) + ',' + Math.round(top) + ' ' + Math.round(width) + 'x' + Math.round(height);
});
`;

/** The elements that hold a file's name, wherever a view or dialog shows one. */
export const nameSelectors = [
  '.row-name-text',
  '.suggestion-name',
  '.preview-name',
  '.sorted-folder-name',
  '.dialog-files li',
  '.attach-option-name',
  '.task-file-name',
].join(', ');
