import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import type { FileHit } from '../frame/types';
import { appInfo, fileHit, findResult } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import type { InstalledMock } from '../test-support/mock';
import { frames } from '../test-support/frames';
import { resetStores } from '../test-support/stores';
import { FileRow } from './FileRow';
import type { FileRowProps } from './FileRow';
import { useFindStore } from './store';

const roots = appInfo().roots;

function backEnd(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}): InstalledMock {
  return installMock({ renderer_log: () => null, find: () => findResult(), ...handlers });
}

function renderRows(rows: Partial<FileRowProps>[]) {
  return render(
    <main data-testid="main">
      {rows.map((props, i) => (
        <FileRow key={i} file={fileHit()} roots={roots} {...props} />
      ))}
    </main>,
  );
}

const toasts = () => useAppStore.getState().toasts.map((toast) => [toast.text, toast.kind]);
const rowOf = (name: string) => screen.getByRole('button', { name: new RegExp(`^${name}`) }).closest('.row') as HTMLElement;

beforeEach(() => {
  resetStores();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeMock();
});

describe('what a row shows', () => {
  it('shows a snippet holding markup as text, with only the matched term marked', () => {
    vi.useFakeTimers({ now: new Date(2026, 5, 10, 12), toFake: ['Date'] });
    const modified = Math.floor(new Date(2026, 4, 31, 9).getTime() / 1000);
    const file = fileHit({ name: 'notes.txt', modified, snippet: '... <script>alert(1)</script> the \uE000quiz\uE001 ...' });
    const { container } = renderRows([{ file }]);
    expect(container.querySelector('script')).toBeNull();
    const snippet = container.querySelector('.row-snippet') as HTMLElement;
    expect(snippet.textContent).toBe('... <script>alert(1)</script> the quiz ...');
    expect([...snippet.querySelectorAll('mark')].map((mark) => mark.textContent)).toEqual(['quiz']);
    // The row is named by all it shows, file name first, with no label that would hide the rest.
    const body = container.querySelector('.row-body') as HTMLElement;
    expect(body).not.toHaveAttribute('aria-label');
    expect(body).toHaveTextContent('notes.txt, edited 31 May, in Downloads, ... <script>alert(1)</script> the quiz ...');
  });

  it('names the latest of a group, marks a download with its source and offers to open a program', () => {
    const file = fileHit({
      name: 'Setup.exe',
      path: '/home/teacher/Downloads/Setup.exe',
      originLabel: 'Gmail',
      downloadedAt: Math.floor(Date.now() / 1000),
    });
    const { container } = renderRows([{ file, latest: true, others: [fileHit()] }]);
    const body = screen.getByRole('button', { name: /^Setup\.exe,\s?Latest,/ });
    expect(body).toHaveTextContent(/^Setup\.exe, Latest, from Gmail, today \d+:\d\d [AP]M, in Downloads$/);
    expect(container.querySelector('.origin-dot.is-gmail')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Open the program Setup.exe' })).toHaveTextContent('Open the program');
    expect(screen.getByRole('button', { name: 'Pin Setup.exe' })).toHaveAttribute('aria-pressed', 'false');
  });

  it('offers to open a program that has no program extension by its program fact', () => {
    const setup = fileHit({ path: '/home/teacher/Downloads/setup-tool', kind: 'other', program: true });
    const notes = fileHit({ path: '/home/teacher/Downloads/notes', kind: 'other' });
    const { container } = renderRows([{ file: setup }, { file: notes }]);
    expect(screen.getByRole('button', { name: 'Open the program setup-tool' })).toHaveTextContent('Open the program');
    expect(screen.getByRole('button', { name: 'Open notes' })).toHaveTextContent(/^Open$/);
    const labels = [...container.querySelectorAll('.kind-label')].map((label) => label.textContent);
    expect(labels).toEqual(['program']);
  });

  it('unfolds copies and files of the same name as ordinary rows', () => {
    const others = [fileHit({ name: 'Quiz (2).docx' })];
    const sameName = [fileHit({ name: 'Quiz.docx', path: '/home/teacher/Desktop/Quiz.docx' }), fileHit({ name: 'quiz.docx' })];
    renderRows([{ file: fileHit({ name: 'Quiz.docx' }), latest: true, others, sameName }]);
    const copies = screen.getByRole('button', { name: '1 other copy' });
    expect(copies).toHaveAttribute('aria-expanded', 'false');
    fireEvent.click(copies);
    expect(copies).toHaveTextContent('Hide copies');
    expect(copies).toHaveAttribute('aria-expanded', 'true');
    expect(screen.getByRole('button', { name: /^Quiz \(2\)\.docx,/ })).toBeInTheDocument();
    const toggle = screen.getByTestId('same-name-toggle');
    expect(toggle).toHaveTextContent('2 other files with the same name');
    fireEvent.click(toggle);
    expect(toggle).toHaveTextContent('Hide the files with the same name');
    expect(within(screen.getByTestId('same-name')).getAllByTestId('file-row')).toHaveLength(2);
  });

  it('leaves out the checkbox and the pin in browse mode', () => {
    renderRows([{ file: fileHit({ name: 'plan.docx' }), browse: true }]);
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.queryByRole('button', { name: /^(Pin|Unpin) / })).toBeNull();
    expect(screen.getByRole('button', { name: 'Copy plan.docx' })).toBeInTheDocument();
  });
});

describe('what a row does', () => {
  it('toggles the preview on click, opens on double click and on Enter', async () => {
    const mock = backEnd({ open_path: () => null });
    const file = fileHit({ name: 'plan.docx' });
    renderRows([{ file }]);
    const body = screen.getByRole('button', { name: /^plan\.docx,/ });
    // Told to assistive technology by its keys, not by clicks.
    expect(body).toHaveAccessibleDescription('Space shows the preview. Enter opens the file.');
    fireEvent.click(body);
    expect(useFindStore.getState().previewPath).toBe(file.path);
    expect(body).toHaveAttribute('aria-expanded', 'true');
    expect(rowOf('plan.docx')).toHaveClass('is-previewed');
    fireEvent.click(body);
    expect(useFindStore.getState().previewPath).toBeNull();
    await act(async () => void fireEvent.doubleClick(body));
    await act(async () => void fireEvent.keyDown(body, { key: 'Enter' }));
    expect(mock.argsOf('open_path')).toEqual([{ path: file.path }, { path: file.path }]);
  });

  it('selects with its checkbox', () => {
    const file = fileHit({ name: 'plan.docx' });
    renderRows([{ file }]);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Select plan.docx' }));
    expect(useFindStore.getState().selected).toEqual([file.path]);
    expect(rowOf('plan.docx')).toHaveClass('is-selected');
  });

  it('moves the focus with the arrow keys over enabled rows only, and stops at the ends', () => {
    renderRows([
      { file: fileHit({ name: 'a.docx' }) },
      { file: fileHit({ name: 'sample.docx' }), sample: true },
      { file: fileHit({ name: 'b.docx' }) },
    ]);
    const a = screen.getByRole('button', { name: /^a\.docx,/ });
    const b = screen.getByRole('button', { name: /^b\.docx,/ });
    a.focus();
    fireEvent.keyDown(a, { key: 'ArrowDown' });
    expect(b).toHaveFocus();
    fireEvent.keyDown(b, { key: 'ArrowDown' });
    expect(b).toHaveFocus();
    fireEvent.keyDown(b, { key: 'ArrowUp' });
    expect(a).toHaveFocus();
    fireEvent.keyDown(a, { key: 'ArrowUp' });
    expect(a).toHaveFocus();
  });

  it('copies and says so; a failure is an error toast', async () => {
    let refuse = false;
    const mock = backEnd({
      copy_files: () => {
        if (refuse) throw { code: 'io', message: 'Kelbo could not copy the file right now. Try again in a moment.' };
        return null;
      },
    });
    const file = fileHit({ name: 'plan.docx' });
    renderRows([{ file }]);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Copy plan.docx' })));
    refuse = true;
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Copy plan.docx' })));
    expect(mock.argsOf('copy_files')).toEqual([{ paths: [file.path] }, { paths: [file.path] }]);
    expect(toasts()).toEqual([
      ['Copied. Paste it into your message.', 'info'],
      ['Kelbo could not copy the file right now. Try again in a moment.', 'error'],
    ]);
  });

  it('shows the file in its folder', async () => {
    const mock = backEnd({ reveal_path: () => null });
    const file = fileHit({ name: 'plan.docx' });
    renderRows([{ file }]);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Show plan.docx in its folder' })));
    expect(mock.argsOf('reveal_path')).toEqual([{ path: file.path }]);
    expect(toasts()).toEqual([]);
  });

  it('pins, waits for the refresh, gives the focus to its pin button, then says so', async () => {
    const file = fileHit({ name: 'plan.docx' });
    const order: string[] = [];
    backEnd({
      set_pinned: (args) => void order.push(`set_pinned ${args.pinned}`),
      find: () => {
        order.push('find');
        return findResult({ pinned: [{ ...file, pinned: true }] });
      },
    });
    const { rerender } = renderRows([{ file }]);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Pin plan.docx' })));
    await act(() => frames(4));
    expect(order).toEqual(['set_pinned true', 'find']);
    expect(toasts()).toEqual([['Pinned to the top of Find.', 'info']]);
    // Nothing had the focus after the refresh: the row's pin button takes it.
    expect(screen.getByRole('button', { name: 'Pin plan.docx' })).toHaveFocus();
    const pinned: FileHit = { ...file, pinned: true };
    rerender(
      <main data-testid="main">
        <FileRow file={pinned} roots={roots} />
      </main>,
    );
    const unpin = screen.getByRole('button', { name: 'Unpin plan.docx' });
    expect(unpin).toHaveAttribute('aria-pressed', 'true');
    expect(unpin).toHaveAttribute('title', 'Unpin');
  });

  it('leaves the row as it was when pinning fails', async () => {
    const mock = backEnd({ set_pinned: () => Promise.reject({ code: 'db', message: '' }) });
    renderRows([{ file: fileHit({ name: 'plan.docx' }) }]);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Pin plan.docx' })));
    expect(mock.argsOf('find')).toEqual([]);
    expect(toasts()).toEqual([['Kelbo could not read its list right now. Try again in a moment.', 'error']]);
  });

  it('switches every control of a sample row off', () => {
    renderRows([{ file: fileHit({ name: 'Grade 7 Quiz 2.docx' }), sample: true, tourOpen: true }]);
    const row = screen.getByTestId('file-row');
    expect(row).toHaveAttribute('data-tour', 'recent');
    expect(screen.getByRole('button', { name: /^Grade 7 Quiz 2\.docx,\s?Sample,/ })).not.toHaveAttribute('title');
    for (const control of [...within(row).getAllByRole('button'), screen.getByRole('checkbox')]) expect(control).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Open Grade 7 Quiz 2.docx' })).toHaveAttribute('data-tour', 'open');
  });
});
