import { act, fireEvent, render, screen, within } from '@testing-library/react';
import type { Destination } from '../frame/types';
import { installMock, removeMock } from '../test-support/mock';
import { folderName, FolderPicker, typeAheadPause, typeAheadTarget } from './FolderPicker';

const destinations: Destination[] = [
  { path: '/home/teacher/Documents/School Files/Word/2026-03', label: 'School Files > Word > 2026-03', recent: true },
  { path: '/home/teacher/Documents/School Files', label: 'School Files', recent: false },
  { path: '/home/teacher/Desktop', label: 'Desktop', recent: false },
];

async function open(props: { count?: number; warnOld?: boolean; handlers?: Record<string, (args: Record<string, unknown>) => unknown> } = {}) {
  const mock = installMock({ list_destinations: () => destinations, ...props.handlers });
  const onPick = vi.fn();
  const onClose = vi.fn();
  render(<FolderPicker count={props.count ?? 1} warnOld={props.warnOld ?? false} onPick={onPick} onClose={onClose} />);
  await act(async () => {});
  return { mock, onPick, onClose };
}

const options = () => within(screen.getByRole('group', { name: 'Folders' })).queryAllByRole('button');
const moveHere = () => screen.getByTestId('move-confirm');

afterEach(() => {
  removeMock();
  vi.restoreAllMocks();
});

it.each([
  [1, true, 'Move this file to', 'Recent files lists will lose this file. Find will still show it.'],
  [3, true, 'Move 3 files to', 'Recent files lists will lose these files. Find will still show them.'],
  [3, false, 'Move 3 files to', null],
])('%i files, old ones %s: title and warning', async (count, warnOld, title, warning) => {
  await open({ count, warnOld });
  expect(screen.getByRole('dialog')).toHaveAccessibleName(title);
  const text = screen.getByTestId('folder-picker').textContent ?? '';
  if (warning === null) expect(text).not.toContain('Recent files lists');
  else expect(text).toContain(warning);
});

it('is one Tab stop: the folder with the focus, else the chosen one, else the first', async () => {
  await open();
  const stops = () => options().map((option) => option.tabIndex);
  expect(stops()).toEqual([0, -1, -1]);
  fireEvent.keyDown(options()[0], { key: 'ArrowDown' });
  expect(options()[1]).toHaveFocus();
  expect(stops()).toEqual([-1, 0, -1]);
  fireEvent.keyDown(options()[1], { key: 'End' });
  fireEvent.click(options()[2]);
  expect(stops()).toEqual([-1, -1, 0]);
  // After the list, the keyboard meets the buttons in the order they are drawn, the action last.
  const buttons = [...screen.getByTestId('folder-picker').querySelectorAll('.dialog-buttons button')].map((b) => b.textContent);
  expect(buttons).toEqual(['New folder', 'Cancel', 'Move here']);
});

it('lists the folders in their order with month names and the recent hint; Move here waits for a choice', async () => {
  const { mock, onPick, onClose } = await open();
  expect(mock.calls.map((call) => call.command)).toEqual(['list_destinations']);
  expect(options().map((option) => option.textContent)).toEqual([
    'School Files > Word > March 2026recent',
    'School Files',
    'Desktop',
  ]);
  // The first folder takes the focus when the list arrives.
  expect(options()[0]).toHaveFocus();
  expect(moveHere()).toBeDisabled();
  fireEvent.click(options()[2]);
  expect(options()[2]).toHaveAttribute('aria-pressed', 'true');
  expect(options()[0]).toHaveAttribute('aria-pressed', 'false');
  fireEvent.click(moveHere());
  expect(onPick).toHaveBeenCalledWith('/home/teacher/Desktop');
  fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
  expect(onClose).toHaveBeenCalled();
});

it('makes a new folder inside the first folder when none is chosen, lists it first and chooses it', async () => {
  const made = '/home/teacher/Documents/School Files/Word/2026-03/Quizzes';
  const { mock, onPick } = await open({ handlers: { create_folder: () => made } });
  fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
  expect(screen.getByText('New folder inside School Files > Word > March 2026')).toBeInTheDocument();
  const field = screen.getByTestId('new-folder-name');
  expect(field).toHaveFocus();
  fireEvent.change(field, { target: { value: '  Quizzes ' } });
  await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Create folder' })));
  expect(mock.argsOf('create_folder')).toEqual([{ parent: destinations[0].path, name: 'Quizzes' }]);
  expect(options()[0]).toHaveTextContent('School Files > Word > March 2026 > Quizzes');
  expect(options()[0]).toHaveAttribute('aria-pressed', 'true');
  expect(screen.queryByTestId('new-folder-name')).toBeNull();
  // The button that made it is gone: the new folder has the focus.
  expect(options()[0]).toHaveFocus();
  fireEvent.click(moveHere());
  expect(onPick).toHaveBeenCalledWith(made);
});

it('makes the new folder inside the chosen one', async () => {
  const { mock } = await open({ handlers: { create_folder: () => '/home/teacher/Desktop/New' } });
  fireEvent.click(options()[2]);
  fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
  expect(screen.getByText('New folder inside Desktop')).toBeInTheDocument();
  fireEvent.change(screen.getByTestId('new-folder-name'), { target: { value: 'New' } });
  await act(async () => void fireEvent.keyDown(screen.getByTestId('new-folder-name'), { key: 'Enter' }));
  expect(mock.argsOf('create_folder')).toEqual([{ parent: '/home/teacher/Desktop', name: 'New' }]);
  expect(options()[0]).toHaveTextContent('Desktop > New');
  expect(options()[0]).toHaveFocus();
});

it('sends a blank name on Enter and shows the refusal, keeping the field open', async () => {
  const { mock } = await open({
    handlers: { create_folder: () => Promise.reject({ code: 'invalidName', message: 'Type a name first.' }) },
  });
  fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
  const field = screen.getByTestId('new-folder-name');
  fireEvent.change(field, { target: { value: '   ' } });
  expect(screen.getByRole('button', { name: 'Create folder' })).toBeDisabled();
  await act(async () => void fireEvent.keyDown(field, { key: 'Enter' }));
  expect(mock.argsOf('create_folder')).toEqual([{ parent: destinations[0].path, name: '' }]);
  expect(screen.getByTestId('picker-error')).toHaveTextContent('Type a name first.');
  expect(screen.getByTestId('new-folder-name')).toHaveValue('   ');
  expect(options()).toHaveLength(3);
});

it('shows a failed load in the error line; a new folder then has nowhere to go', async () => {
  const { mock } = await open({
    handlers: { list_destinations: () => Promise.reject({ code: 'notFound', message: 'The Documents folder could not be found. Check it in your file manager, then try again.' }) },
  });
  expect(screen.getByTestId('picker-error')).toHaveTextContent('The Documents folder could not be found.');
  expect(options()).toEqual([]);
  fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
  expect(screen.getByText('New folder inside the chosen folder')).toBeInTheDocument();
  fireEvent.change(screen.getByTestId('new-folder-name'), { target: { value: 'X' } });
  await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Create folder' })));
  expect(mock.argsOf('create_folder')).toEqual([]);
});

it('walks the folders with the arrow keys, Home and End, and stops at the ends', async () => {
  await open();
  const [first, second, third] = options();
  expect(first).toHaveFocus();
  const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
  press('ArrowDown');
  expect(second).toHaveFocus();
  press('ArrowDown');
  press('ArrowDown');
  expect(third).toHaveFocus();
  press('ArrowUp');
  expect(second).toHaveFocus();
  press('Home');
  expect(first).toHaveFocus();
  press('ArrowUp');
  expect(first).toHaveFocus();
  press('End');
  expect(third).toHaveFocus();
  // A key the list does not use is left alone.
  press('ArrowRight');
  expect(third).toHaveFocus();
});

it.each([
  ['a letter goes to the next name that starts with it', ['Math', 'Science', 'Music'], 0, 'm', 2],
  ['the same letter again goes round the end', ['Math', 'Science', 'Music'], 2, 'mm', 0],
  ['a word may stay on the current folder', ['Math', 'Science', 'Music'], 2, 'mu', 2],
  ['a word looks on from the current folder', ['Grade 7', 'Grade 8', 'Grade 10'], 0, 'grade 1', 2],
  ['letters in any case', ['Grade 7', 'science'], 0, 'S', 1],
  ['nothing starts with it', ['Math', 'Science'], 0, 'x', null],
])('type-ahead: %s', (_, names, from, typed, target) => {
  expect(typeAheadTarget(names, from, typed)).toBe(target);
});

it("a folder's name is the last part of its trail, a month by its name", () => {
  expect(folderName('School Files > Word > 2026-03')).toBe('March 2026');
  expect(folderName('Desktop')).toBe('Desktop');
});

it('typing a name goes to that folder; a space within the name is typed, a space alone presses', async () => {
  const many: Destination[] = ['Desktop', 'School Files > Grade 7', 'School Files > Grade 8', 'School Files > Science'].map((label) => ({
    path: `/home/teacher/${label}`,
    label,
    recent: false,
  }));
  await open({ handlers: { list_destinations: () => many } });
  const type = (key: string, timeStamp: number) => {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    Object.defineProperty(event, 'timeStamp', { value: timeStamp });
    return fireEvent(document.activeElement!, event);
  };
  type('g', 1000);
  expect(options()[1]).toHaveFocus();
  type('r', 1100);
  type('a', 1200);
  type('d', 1300);
  type('e', 1400);
  type(' ', 1500);
  type('8', 1600);
  expect(options()[2]).toHaveFocus();
  expect(options()[2]).toHaveAttribute('aria-pressed', 'false');
  // After a pause the word starts again.
  type('s', 1600 + typeAheadPause + 1);
  expect(options()[3]).toHaveFocus();
  // A space alone is the button's own key: the keyboard's "press".
  expect(type(' ', 1600 + 3 * typeAheadPause)).toBe(true);
});
