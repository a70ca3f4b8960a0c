import { act, fireEvent, screen, within } from '@testing-library/react';
import { useFindStore } from '../find/store';
import { useAppStore } from '../frame/appStore';
import { fileHit, findResult } from '../test-support/fixtures';
import { findBackEnd, renderFindView } from '../test-support/findView';
import { frames } from '../test-support/frames';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';

/** A file row is named by all it shows, its file name first. */
const rowName = (name: string) => new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')},`);

type Handlers = Record<string, (args: Record<string, unknown>) => unknown>;

const folder = '/home/teacher/Documents';
const report = fileHit({ path: `${folder}/Report.final.docx` });

const backEnd = (handlers: Handlers = {}) => findBackEnd([report], handlers);

async function openRename() {
  await renderFindView();
  fireEvent.click(screen.getByRole('checkbox', { name: `Select ${report.name}` }));
  fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
  return screen.getByTestId('rename-input');
}

const field = () => screen.getByTestId('rename-input');
const note = () => screen.getByTestId('rename-note');
const toasts = () => useAppStore.getState().toasts.map((toast) => [toast.text, toast.kind]);

function type(text: string) {
  fireEvent.change(field(), { target: { value: text } });
}

async function press(key: string) {
  await act(async () => void fireEvent.keyDown(field(), { key }));
  await act(() => frames(4));
}

beforeEach(() => {
  resetStores();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  removeMock();
});

it('opens in the row with the stem, the extension beside it, and the focus', async () => {
  backEnd();
  const input = await openRename();
  expect(input).toHaveValue('Report.final');
  expect(input).toHaveFocus();
  expect(input).toHaveAccessibleName('New name');
  expect(screen.getByText('.docx')).toHaveClass('rename-extension');
  expect(note()).toHaveTextContent('');
});

it.each([
  ['lesson.', 'Names cannot start or end with a space or a period. Remove it and try again.'],
  ['CON.notes', 'CON.notes is a name some computers reserve. Pick another.'],
  ['Week 1: plan', 'Names cannot contain :. Try a space or a hyphen instead.'],
  ['a'.repeat(201), 'That name is too long. Keep it under 200 characters.'],
  ['   ', 'Type a name first.'],
])('says the problem of %j as it is typed, and Save sends nothing', async (text, problem) => {
  const { mock } = backEnd({ rename_file: () => `${folder}/x.docx` });
  await openRename();
  type(text);
  expect(note()).toHaveTextContent(problem);
  expect(field()).toHaveAttribute('aria-invalid', 'true');
  await press('Enter');
  expect(mock.argsOf('rename_file')).toEqual([]);
  expect(field()).toBeInTheDocument();
});

it.each([
  ['an unchanged name', (): void => type('  Report.final ')],
  ['the unchanged name typed whole', (): void => type('Report.final.DOCX')],
  ['Escape', (): void => {}],
])('%s closes the field without a call and gives the row the focus', async (_, change) => {
  const { mock } = backEnd({ rename_file: () => `${folder}/x.docx` });
  await openRename();
  change();
  await press(_ === 'Escape' ? 'Escape' : 'Enter');
  expect(mock.argsOf('rename_file')).toEqual([]);
  expect(screen.queryByTestId('rename-input')).toBeNull();
  expect(useFindStore.getState().renaming).toBeNull();
  expect(screen.getByRole('button', { name: rowName(report.name) })).toHaveFocus();
});

it('sends a name that differs only in capitals, then refreshes, says the new name and focuses its row', async () => {
  const renamed = fileHit({ path: `${folder}/report.final.docx` });
  const { mock, show } = backEnd({
    rename_file: () => {
      show([renamed]);
      return renamed.path;
    },
  });
  await openRename();
  type(' report.final ');
  await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Save name' })));
  await act(() => frames(4));
  expect(mock.argsOf('rename_file')).toEqual([{ path: report.path, newStem: 'report.final', pickFree: false }]);
  expect(screen.queryByTestId('rename-input')).toBeNull();
  expect(toasts()).toEqual([['Renamed to report.final.docx', 'info']]);
  expect(screen.getByRole('button', { name: rowName(renamed.name) })).toHaveFocus();
});

it.each([
  ['Attendance December final.docx', 'Attendance December final'],
  [' final.DOCX ', 'final'],
  ['notes.pdf', 'notes.pdf'],
  ['notes.docx.docx', 'notes.docx'],
])('a name typed as %j sends the stem %j, so the file never gets its extension twice', async (text, newStem) => {
  const { mock } = backEnd({ rename_file: () => `${folder}/${newStem}.docx` });
  await openRename();
  type(text);
  await press('Enter');
  expect(mock.argsOf('rename_file')).toEqual([{ path: report.path, newStem, pickFree: false }]);
  expect(toasts()).toEqual([[`Renamed to ${newStem}.docx`, 'info']]);
});

it('checks the stem of a name typed whole, and offers the free name without the extension twice', async () => {
  backEnd({ rename_file: () => Promise.reject({ code: 'alreadyExists', message: '' }) });
  await openRename();
  type('con.docx');
  expect(note()).toHaveTextContent('con is a name some computers reserve. Pick another.');
  type('.docx');
  expect(note()).toHaveTextContent('Type a name first.');
  type('Quiz.docx');
  await press('Enter');
  expect(note()).toHaveTextContent('A file called Quiz.docx already exists. Use Quiz (2).docx instead?');
});

it('offers the free name when the name is taken; using it sends pickFree and names what the back end picked', async () => {
  const { mock } = backEnd({
    rename_file: (args) =>
      args.pickFree ? `${folder}/Quiz (3).docx` : Promise.reject({ code: 'alreadyExists', message: 'A file with that name is already there.' }),
  });
  await openRename();
  type('Quiz');
  await press('Enter');
  expect(note()).toHaveTextContent('A file called Quiz.docx already exists. Use Quiz (2).docx instead?');
  expect(field()).toHaveAttribute('aria-invalid', 'false');
  expect(screen.getByTestId('rename-use-free')).toHaveTextContent('Use Quiz (2).docx');
  await act(async () => void fireEvent.click(screen.getByTestId('rename-use-free')));
  await act(() => frames(4));
  expect(mock.argsOf('rename_file')).toEqual([
    { path: report.path, newStem: 'Quiz', pickFree: false },
    { path: report.path, newStem: 'Quiz', pickFree: true },
  ]);
  expect(toasts()).toEqual([['Renamed to Quiz (3).docx', 'info']]);
});

it('typing drops the offer and the last error', async () => {
  backEnd({ rename_file: () => Promise.reject({ code: 'alreadyExists', message: '' }) });
  await openRename();
  type('Quiz');
  await press('Enter');
  expect(screen.getByTestId('rename-use-free')).toBeInTheDocument();
  type('Quiz 2');
  expect(screen.queryByTestId('rename-use-free')).toBeNull();
  expect(note()).toHaveTextContent('');
});

it('shows any other failure in the note as an error, and keeps the field open', async () => {
  backEnd({ rename_file: () => Promise.reject({ code: 'inUse', message: 'failed (os error 32)' }) });
  await openRename();
  type('Quiz');
  await press('Enter');
  expect(note()).toHaveTextContent('That file is open in another program. Close it there, then try again.');
  expect(note()).toHaveClass('is-error');
  expect(field()).toHaveAttribute('aria-invalid', 'true');
  expect(toasts()).toEqual([]);
});

it('opens once for a pinned download, in its pinned row', async () => {
  const pinned = { ...report, pinned: true };
  installMock({ find: () => findResult({ pinned: [pinned], recent: [pinned] }), renderer_log: () => null });
  await renderFindView();
  fireEvent.click(screen.getAllByRole('checkbox', { name: `Select ${report.name}` })[0]);
  fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
  expect(screen.getAllByTestId('rename-input')).toHaveLength(1);
  expect(within(screen.getByTestId('pinned')).getByTestId('rename-input')).toHaveFocus();
});
