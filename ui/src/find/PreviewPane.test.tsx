import { act, fireEvent, render, screen } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import type { Preview } from '../frame/types';
import { narrowWindowQuery } from '../frame/narrowWindow';
import { appInfo, fileHit, findResult } from '../test-support/fixtures';
import { frames } from '../test-support/frames';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';
import { emptyPicture, PreviewPane } from './PreviewPane';
import { useFindStore } from './store';

const roots = appInfo().roots;

function preview(changes: Partial<Preview> = {}): Preview {
  return {
    kind: 'text',
    text: 'Line one\nLine two',
    name: 'Quiz 1.docx',
    size: 1536,
    modified: Math.floor(new Date(2026, 5, 9, 10).getTime() / 1000),
    parent: '/home/teacher/Documents/School Files/Grade 7',
    ...changes,
  };
}

async function show(path: string | null) {
  await act(async () => useFindStore.getState().setPreview(path));
}

beforeEach(() => {
  resetStores();
  vi.useFakeTimers({ now: new Date(2026, 5, 10, 12), toFake: ['Date'] });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeMock();
});

it('renders nothing without a previewed file', () => {
  installMock();
  const { container } = render(<PreviewPane roots={roots} />);
  expect(container).toBeEmptyDOMElement();
});

it('shows the text with its line breaks and the details', async () => {
  const mock = installMock({ preview: () => preview() });
  render(<PreviewPane roots={roots} />);
  await show('/home/teacher/Documents/School Files/Grade 7/Quiz 1.docx');
  const pane = screen.getByRole('complementary', { name: 'Preview' });
  expect(pane).toHaveAttribute('data-testid', 'preview');
  expect(mock.argsOf('preview')).toEqual([{ path: '/home/teacher/Documents/School Files/Grade 7/Quiz 1.docx' }]);
  expect(screen.getByRole('heading', { name: 'Quiz 1.docx' })).toBeInTheDocument();
  expect(pane.querySelector('pre')?.textContent).toBe('Line one\nLine two');
  const details = [...pane.querySelectorAll('dt')].map((dt) => `${dt.textContent}: ${dt.nextElementSibling?.textContent}`);
  expect(details).toEqual(['Where: School Files > Grade 7', 'Edited: yesterday', 'Size: 2 KB']);
  expect(screen.getByRole('button', { name: 'Open' })).toBeInTheDocument();
});

it('shows a quiet loading state until a slow answer arrives, and none after a failure', async () => {
  let answer: (reply: Preview) => void = () => {};
  let refuse: (error: unknown) => void = () => {};
  installMock({
    preview: (args) =>
      new Promise((resolve, reject) => {
        if (String(args.path).endsWith('.pdf')) refuse = reject;
        else answer = resolve;
      }),
  });
  render(<PreviewPane roots={roots} />);
  await show('/home/teacher/Documents/School Files/Grade 7/Quiz 1.docx');
  expect(screen.getByRole('status', { name: 'Reading the file...' })).toHaveAttribute('data-testid', 'preview-loading');
  expect(screen.getByRole('button', { name: 'Open' })).toBeInTheDocument();
  await act(async () => answer(preview()));
  expect(screen.queryByTestId('preview-loading')).toBeNull();
  expect(screen.getByTestId('preview-text')).toBeInTheDocument();

  await show('/home/teacher/Downloads/Memo.pdf');
  expect(screen.getByTestId('preview-loading')).toBeInTheDocument();
  await act(async () => refuse({ code: 'notFound', message: 'That file is no longer there.' }));
  expect(screen.queryByTestId('preview-loading')).toBeNull();
  expect(screen.getByRole('alert')).toHaveTextContent('That file is no longer there.');
});

it.each<[Partial<Preview>, string]>([
  [{ kind: 'details', text: null }, 'Kelbo cannot read inside this kind of file, but it can still find it by name.'],
  [{ kind: 'image', text: null, name: 'photo.jpg' }, 'Image preview is shown in the app.'],
])('shows the note for %j', async (changes, note) => {
  installMock({ preview: () => preview(changes) });
  render(<PreviewPane roots={roots} />);
  await show('/home/teacher/Desktop/x');
  expect(screen.getByText(note)).toBeInTheDocument();
  expect(screen.queryByRole('img')).toBeNull();
});

it('loads a picture from the shell outside the test seam', async () => {
  let answer: (value: Preview) => void = () => {};
  window.__KELBO_SHELL__ = {
    invoke: () => new Promise((resolve) => (answer = resolve)),
    listen: async () => () => {},
  };
  render(<PreviewPane roots={roots} />);
  await show('/home/teacher/Desktop/class photo #1.jpg');
  await act(async () => answer(preview({ kind: 'image', text: null, name: 'class photo #1.jpg' })));
  expect(screen.getByRole('img', { name: 'class photo #1.jpg' })).toHaveAttribute(
    'src',
    'asset://localhost/%2Fhome%2Fteacher%2FDesktop%2Fclass%20photo%20%231.jpg',
  );
  // One the shell does not serve, or that cannot be decoded, leaves no blank box: its details and a note.
  fireEvent.error(screen.getByRole('img'));
  expect(screen.queryByRole('img')).toBeNull();
  expect(screen.getByText('Size')).toBeInTheDocument();
  expect(screen.getByText('Kelbo cannot show this picture. It may be damaged or not fully downloaded.')).toBeInTheDocument();
  delete window.__KELBO_SHELL__;
});

it('lets the picture go when the preview closes', async () => {
  window.__KELBO_SHELL__ = {
    invoke: async () => preview({ kind: 'image', text: null, name: 'class photo.jpg' }),
    listen: async () => () => {},
  };
  render(<PreviewPane roots={roots} />);
  await show('/home/teacher/Desktop/class photo.jpg');
  const picture = await screen.findByRole('img', { name: 'class photo.jpg' });
  await show(null);
  expect(picture).toHaveAttribute('src', emptyPicture);
  delete window.__KELBO_SHELL__;
});

it('shows why the preview failed and keeps the actions', async () => {
  const mock = installMock({
    preview: () => Promise.reject({ code: 'notFound', message: 'That file is no longer there. Search for it in Find.' }),
    open_path: () => null,
  });
  render(<PreviewPane roots={roots} />);
  await show('/home/teacher/Desktop/Setup.exe');
  expect(screen.getByRole('alert')).toHaveTextContent('That file is no longer there. Search for it in Find.');
  expect(screen.getByRole('heading', { name: 'Setup.exe' })).toBeInTheDocument();
  await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Open the program' })));
  expect(mock.argsOf('open_path')).toEqual([{ path: '/home/teacher/Desktop/Setup.exe' }]);
});

it('offers to open the program when the listed row carries the program fact', async () => {
  installMock({ preview: () => preview({ kind: 'details', text: null, name: 'setup-tool' }) });
  const setup = fileHit({ path: '/home/teacher/Downloads/setup-tool', kind: 'other', program: true });
  const notes = fileHit({ path: '/home/teacher/Downloads/notes', kind: 'other' });
  useFindStore.setState({ result: findResult({ recent: [setup, notes] }) });
  render(<PreviewPane roots={roots} />);
  await show(setup.path);
  expect(screen.getByRole('button', { name: 'Open the program' })).toBeInTheDocument();
  await show(notes.path);
  expect(screen.getByRole('button', { name: 'Open' })).toBeInTheDocument();
});

it('drops an answer for a file that is no longer previewed', async () => {
  const answers = new Map<string, (value: Preview) => void>();
  installMock({ preview: (args) => new Promise((resolve) => answers.set(args.path as string, resolve)) });
  render(<PreviewPane roots={roots} />);
  await show('/home/teacher/Desktop/old.docx');
  await show('/home/teacher/Desktop/new.docx');
  await act(async () => answers.get('/home/teacher/Desktop/old.docx')!(preview({ name: 'old.docx', text: 'old text' })));
  expect(screen.getByRole('heading', { name: 'new.docx' })).toBeInTheDocument();
  expect(screen.queryByText('old text')).toBeNull();
  await act(async () => answers.get('/home/teacher/Desktop/new.docx')!(preview({ name: 'new.docx', text: 'new text' })));
  expect(screen.getByText('new text')).toBeInTheDocument();
});

it('closes on Escape and with its button, but not while a dialog is open', async () => {
  installMock({ preview: () => preview() });
  render(<PreviewPane roots={roots} />);
  await show('/home/teacher/Desktop/a.docx');
  const dialog = document.body.appendChild(document.createElement('div'));
  dialog.setAttribute('role', 'dialog');
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(useFindStore.getState().previewPath).toBe('/home/teacher/Desktop/a.docx');
  dialog.remove();
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(useFindStore.getState().previewPath).toBeNull();
  await show('/home/teacher/Desktop/a.docx');
  fireEvent.click(screen.getByRole('button', { name: 'Close preview' }));
  expect(useFindStore.getState().previewPath).toBeNull();
});

it('copies the previewed file and says so', async () => {
  const mock = installMock({ preview: () => preview(), copy_files: () => null });
  render(<PreviewPane roots={roots} />);
  await show('/home/teacher/Desktop/a.docx');
  await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Copy' })));
  expect(mock.argsOf('copy_files')).toEqual([{ paths: ['/home/teacher/Desktop/a.docx'] }]);
  expect(useAppStore.getState().toasts.map((toast) => toast.text)).toEqual(['Copied. Paste it into your message.']);
});

describe('the focus', () => {
  const path = '/home/teacher/Desktop/a.docx';

  function renderWithRow() {
    installMock({ preview: () => preview() });
    render(
      <div data-testid="main">
        <div data-testid="file-row" data-path={path}>
          <button type="button" className="row-body">
            a.docx
          </button>
        </div>
        <PreviewPane roots={roots} />
      </div>,
    );
    const row = screen.getByRole('button', { name: 'a.docx' });
    row.focus();
    return row;
  }

  it.each([
    ['its button', () => fireEvent.click(screen.getByRole('button', { name: 'Close preview' }))],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ])('goes back to the row the preview was opened from when closed with %s', async (_, close) => {
    const row = renderWithRow();
    await show(path);
    screen.getByRole('button', { name: 'Close preview' }).focus();
    close();
    await act(() => frames(2));
    expect(row).toHaveFocus();
  });

  it('is held by the drawer of a narrow window, which is a modal', async () => {
    const wide = window.matchMedia;
    window.matchMedia = (query: string) => ({ ...wide(query), matches: query === narrowWindowQuery });
    try {
      const row = renderWithRow();
      await show(path);
      const pane = screen.getByRole('dialog', { name: 'Preview' });
      expect(pane).toHaveAttribute('aria-modal', 'true');
      const close = screen.getByRole('button', { name: 'Close preview' });
      expect(close).toHaveFocus();
      // Shift+Tab from the first control wraps to the last one inside the pane, never to the row.
      fireEvent.keyDown(window, { key: 'Tab', shiftKey: true });
      expect(screen.getByRole('button', { name: 'Copy' })).toHaveFocus();
      fireEvent.keyDown(window, { key: 'Tab' });
      expect(close).toHaveFocus();
      fireEvent.keyDown(window, { key: 'Escape' });
      await act(() => frames(2));
      expect(row).toHaveFocus();
    } finally {
      window.matchMedia = wide;
    }
  });
});
