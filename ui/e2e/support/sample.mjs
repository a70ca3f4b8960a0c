// A teacher's realistic data for every view at once: a home view and a search with a page of
// results, previews, the journal, move targets, the clean-up report with its organise plan, the
// School Files tree, tasks, templates, browsers and an update. Shared by the accessibility sweep
// and the keyboard walks, so that both see the page as it looks in use.
import { appInfo, fileRow, mockSource } from './mock.mjs';

const home = '/home/teacher';
const school = `${home}/Documents/School Files`;
const now = Math.floor(Date.now() / 1000);
const day = 86_400;

const pad = (n) => String(n).padStart(2, '0');
function dayFromToday(days) {
  const date = new Date();
  date.setDate(date.getDate() + days);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

const kinds = { docx: 'word', pdf: 'pdf', xlsx: 'excel', pptx: 'powerpoint', jpg: 'images', mp4: 'videos' };
function file(path, changes = {}) {
  const ext = path.slice(path.lastIndexOf('.') + 1).toLowerCase();
  return fileRow(path, { kind: kinds[ext] ?? 'other', ...changes });
}

const subjects = ['Math', 'Science', 'English', 'Filipino', 'Araling Panlipunan', 'MAPEH'];
const extensions = ['docx', 'pdf', 'xlsx', 'pptx'];

export const quiz = file(`${school}/Grade 7/Science/Photosynthesis quiz.docx`, {
  modified: now - 2 * day,
  snippet: '... which gas do plants take in for \uE000photosynthesis\uE001? Explain in two sentences ...',
});

const resultGroups = [
  {
    latest: quiz,
    others: [file(`${home}/Downloads/Photosynthesis quiz (2).docx`, { snippet: quiz.snippet, originLabel: 'Messenger', downloadedAt: now - day })],
    sameName: [file(`${home}/Desktop/Photosynthesis quiz.docx`, { size: 9000 })],
  },
  ...Array.from({ length: 21 }, (_, i) => {
    const subject = subjects[i % subjects.length];
    const ext = extensions[i % extensions.length];
    return {
      latest: file(`${school}/Grade ${7 + (i % 4)}/${subject}/${subject} lesson ${i + 1} on photosynthesis.${ext}`, {
        modified: now - (i + 3) * day,
        snippet: `notes on \uE000photosynthesis\uE001 for week ${i + 1}`,
      }),
      others: [],
      sameName: [],
    };
  }),
  { latest: file(`${home}/Desktop/Setup.exe`), others: [], sameName: [] },
];

const index = { scanning: false, scanned: 0, total: 0, files: 3_482 };

export const results = { groups: resultGroups, pinned: [], orphanPins: [], recent: [], index };

export const homeView = {
  groups: [],
  pinned: [
    file(`${school}/Grade 7/Seating plan.xlsx`, { pinned: true }),
    file(`${school}/DepEd Forms/SF2 October.xlsx`, { pinned: true }),
  ],
  orphanPins: [`${home}/Desktop/Class list 2025.docx`],
  recent: [
    file(`${home}/Downloads/Grade 7 Quiz 2.docx`, { originLabel: 'Messenger', downloadedAt: now - 600 }),
    file(`${home}/Downloads/DepEd Order 2026-014.pdf`, { originLabel: 'DepEd', downloadedAt: now - 5000 }),
    file(`${home}/Downloads/Field trip photo.jpg`, { originLabel: 'Gmail', downloadedAt: now - day - 100 }),
    file(`${home}/Downloads/Lesson plan week 3.docx`, { originLabel: 'Google Drive', downloadedAt: now - 9 * day }),
    file(`${home}/Downloads/Reading log.xlsx`, { originLabel: null, downloadedAt: now - 10 * day }),
  ],
  index,
};

const longText = Array.from({ length: 80 }, (_, i) => `${i + 1}. Which part of the leaf takes in light for photosynthesis, and why?`).join('\n');

export const previews = Object.fromEntries(
  [...resultGroups.flatMap((g) => [g.latest, ...g.others, ...g.sameName]), ...homeView.pinned, ...homeView.recent].map((hit) => [
    hit.path,
    {
      kind: hit.kind === 'images' ? 'image' : hit.kind === 'other' ? 'details' : 'text',
      text: hit === quiz ? longText : `${hit.name}\nName: ____________\nSection: ______`,
      name: hit.name,
      size: hit.size,
      modified: hit.modified,
      parent: hit.parent,
    },
  ]),
);

let opId = 1;
function op(kind, src, dst, changes = {}) {
  return { id: opId++, kind, src, dst, status: 'done', message: null, automatic: false, createdAt: now - 300 * opId, batch: null, stampLost: false, waitingFor: null, ...changes };
}

export const activity = [
  op('move', `${home}/Downloads/Grade 5 Math Quiz.docx`, `${school}/Grade 5/Math/Grade 5 Math Quiz.docx`),
  op('rename', `${home}/Documents/Untitled 3.docx`, `${home}/Documents/Parent letter.docx`),
  op('recycle', `${home}/Desktop/Old notes.txt`, `${home}/Desktop/Old notes.txt`),
  op('autoSort', `${home}/Downloads/SF 10.xlsx`, `${school}/DepEd Forms/SF 10.xlsx`, { automatic: true, batch: 'kelbo-1-0' }),
  op('autoSort', `${home}/Downloads/Memo 45.pdf`, `${school}/PDF/2026-01/Memo 45.pdf`, { automatic: true, batch: 'kelbo-1-0' }),
  op('move', `${home}/Desktop/Report.docx`, `${home}/Documents/Report.docx`, { status: 'failed', message: 'That file is in use. Close it and try again.' }),
  op('move', `${home}/Downloads/Exam key.pdf`, `${school}/Grade 8/Exam key.pdf`, { status: 'undone' }),
];

export const destinations = [
  { path: `${school}/Grade 7/Science`, label: 'Documents > School Files > Grade 7 > Science', recent: true },
  { path: `${school}/Grade 7`, label: 'Documents > School Files > Grade 7', recent: true },
  { path: school, label: 'Documents > School Files', recent: false },
  { path: `${home}/Documents`, label: 'Documents', recent: false },
  { path: `${home}/Desktop`, label: 'Desktop', recent: false },
  { path: `${home}/Downloads`, label: 'Downloads', recent: false },
];

const desktop = `${home}/Desktop`;
export const report = {
  duplicates: [
    { latest: file(`${home}/Documents/Lesson Plan.docx`), others: [file(`${desktop}/Lesson Plan (2).docx`), file(`${home}/Downloads/Lesson Plan (3).docx`)], sameName: [] },
  ],
  sameName: [{ latest: file(`${home}/Documents/a/Notes.docx`), others: [], sameName: [file(`${home}/Documents/b/Notes.docx`)] }],
  desktop: [
    { file: file(`${desktop}/Grade 5 Math Quiz.docx`), suggestedDir: `${school}/Grade 5/Math` },
    { file: file(`${desktop}/IMG_2041.jpg`), suggestedDir: `${school}/Images/2025-06` },
  ],
  oldDownloads: [{ file: file(`${home}/Downloads/SF 10.xlsx`, { modified: now - 90 * day }), suggestedDir: `${school}/DepEd Forms` }],
};

export const plan = {
  moves: [
    { path: `${desktop}/Grade 5 Math Quiz.docx`, name: 'Grade 5 Math Quiz.docx', ext: 'docx', kind: 'word', modified: now, destDir: `${school}/Grade 5/Math`, reason: 'Grade 5, Math, from the name' },
    { path: `${desktop}/IMG_2041.jpg`, name: 'IMG_2041.jpg', ext: 'jpg', kind: 'images', modified: now, destDir: `${school}/Images/2025-06`, reason: 'no grade or subject in the name, so by type and month' },
  ],
  folders: [
    { dir: `${school}/Grade 5/Math`, count: 1, exists: true },
    { dir: `${school}/Images/2025-06`, count: 1, exists: false },
  ],
  skipped: 1,
};

/** A plan of a Desktop and Downloads left to pile up: 60 files into 12 folders, most of them new. */
export const longPlan = (() => {
  const folders = Array.from({ length: 12 }, (_, i) => ({
    dir: `${school}/Grade ${7 + (i % 4)}/${subjects[i % subjects.length]}`,
    count: 5,
    exists: i % 3 === 0,
  }));
  const moves = Array.from({ length: 60 }, (_, i) => {
    const folder = folders[i % folders.length];
    const subject = subjects[i % subjects.length];
    const name = `${folder.dir.split('/').at(-2)} ${subject} worksheet ${i + 1} with the answer key.docx`;
    const from = i % 2 === 0 ? desktop : `${home}/Downloads`;
    return { path: `${from}/${name}`, name, ext: 'docx', kind: 'word', modified: now - i * 3600, destDir: folder.dir, reason: `${folder.dir.split('/').at(-2)}, ${subject}, from the name` };
  });
  return { moves, folders, skipped: 4 };
})();

function sortedFile(folder, name) {
  const parent = folder === '' ? school : `${school}/${folder}`;
  const ext = name.slice(name.lastIndexOf('.') + 1);
  return { path: `${parent}/${name}`, parent, folder, name, ext, kind: kinds[ext] ?? 'other', size: 4096, modified: now - 3600 };
}

export const tree = {
  root: school,
  exists: true,
  folders: [
    { path: `${school}/Grade 5`, folder: 'Grade 5', name: 'Grade 5', count: 3 },
    { path: `${school}/Grade 5/Math`, folder: 'Grade 5/Math', name: 'Math', count: 2 },
    { path: `${school}/Grade 5/Science`, folder: 'Grade 5/Science', name: 'Science', count: 1 },
    { path: `${school}/PDF`, folder: 'PDF', name: 'PDF', count: 1 },
    { path: `${school}/PDF/2025-06`, folder: 'PDF/2025-06', name: '2025-06', count: 1 },
  ],
  files: [
    sortedFile('', 'Class list.docx'),
    sortedFile('Grade 5/Math', 'Quiz 1.docx'),
    sortedFile('Grade 5/Math', 'Quiz 2.docx'),
    sortedFile('Grade 5/Science', 'Plants.docx'),
    sortedFile('PDF/2025-06', 'Memo.pdf'),
  ],
  total: 5,
  truncated: false,
};

export const rules = [
  { folder: 'DepEd Forms', words: ['sf1', 'sf2', 'school form'] },
  { folder: 'Math', words: ['math', 'mathematics'] },
  { folder: 'Science', words: ['science', 'photosynthesis'] },
];

let taskId = 1;
function task(title, changes = {}) {
  return { id: taskId++, title, due: null, repeat: 'never', doneAt: null, createdAt: now - taskId * 600, files: [], ...changes };
}

export const tasks = [
  task('Submit SF2 for October', {
    due: dayFromToday(-2),
    repeat: 'month',
    files: [
      { path: `${school}/DepEd Forms/SF2 October.xlsx`, name: 'SF2 October.xlsx', ext: 'xlsx', kind: 'excel', missing: false },
      { path: `${home}/Documents/Old/Class list.docx`, name: 'Class list.docx', ext: 'docx', kind: 'word', missing: true },
    ],
  }),
  task('Print the quarter exam for Grade 7 and Grade 8 sections', { due: dayFromToday(0) }),
  task('Parent meeting notes', { due: dayFromToday(1) }),
  task('Check the reading log', { due: dayFromToday(12), repeat: 'week' }),
  task('Tidy the Downloads folder'),
  task('Send the attendance sheet', { due: dayFromToday(-3), doneAt: now - 3600 }),
];

export const templates = [
  { id: 1, path: `${home}/Documents/Forms/Form 137.docx`, name: 'Form 137', missing: false },
  { id: 2, path: `${home}/Documents/Lesson plan.docx`, name: 'Lesson plan', missing: true },
];

export const browsers = [
  { browser: 'Chrome', profile: 'Default', ok: true, asks: false, folder: null, advice: 'Saves to Downloads. Nothing to change.' },
  {
    browser: 'Firefox',
    profile: 'default-release',
    ok: false,
    asks: false,
    folder: `${home}/Desktop`,
    advice: `Saves to ${home}/Desktop. In Firefox, open Settings > General > Files and Applications and change the location to Downloads.`,
  },
];

export const update = { version: '0.5.0', notes: 'Faster search', cannotInstall: null };

/** The start-up summary of a teacher who has used Kelbo for a while. */
export function sampleInfo(settings = {}) {
  return {
    ...appInfo({
      tourDone: true,
      todoSeen: true,
      subjectRules: rules,
      schoolYear: { name: 'School year', start: dayFromToday(-120), end: dayFromToday(200) },
      quarters: [{ name: 'Quarter 1', start: dayFromToday(-120), end: dayFromToday(-30) }],
      extraFolders: [`${home}/Lessons`],
      ...settings,
    }),
    roots: [`${home}/Desktop`, `${home}/Documents`, `${home}/Downloads`, `${home}/Lessons`],
    removableRoots: [`${home}/Lessons`],
    index,
    sortedThisWeek: 12,
  };
}

/** The mock with all of the above; `changes` replaces any of its options, `organizePlan` the plan. */
export function sampleMock({ organizePlan = plan, ...changes } = {}) {
  return mockSource({
    info: sampleInfo(),
    home: homeView,
    results,
    previews,
    activity,
    destinations,
    browsers,
    templates,
    tasks,
    followChanges: true,
    fixed: {
      cleanup_report: report,
      organize_plan: organizePlan,
      organize_run: { batch: 'organize-1-0', moved: 2, folders: 2, failed: [] },
      sorted_tree: tree,
      default_subject_rules: rules,
      open_school_files: null,
    },
    ...changes,
  });
}
