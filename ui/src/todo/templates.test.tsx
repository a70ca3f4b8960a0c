import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import type { Template } from '../frame/types';
import { useFindStore } from '../find/store';
import { findResult } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';
import { holdingFolderText, TemplatesCard, TemplateShelf } from './templates';

type Handlers = Record<string, (args: Record<string, unknown>) => unknown>;

const form: Template = { id: 7, path: '/home/teacher/Documents/Forms/Form 137.docx', name: 'Form 137', missing: false };
const gone: Template = { id: 8, path: '/home/teacher/Documents/Plan.docx', name: 'Plan', missing: true };

function backEnd(handlers: Handlers = {}) {
  return installMock({ renderer_log: () => null, find: () => findResult(), list_templates: () => [form], ...handlers });
}

const texts = () => useAppStore.getState().toasts.map((toast) => [toast.text, toast.kind]);

beforeEach(() => {
  resetStores();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  removeMock();
});

describe('the shelf in Find', () => {
  it('is absent while the shelf is empty', () => {
    render(<TemplateShelf />);
    expect(screen.queryByTestId('templates')).toBeNull();
  });

  it('disables a missing template and titles the others', () => {
    useFindStore.setState({ templates: [form, gone] });
    render(<TemplateShelf />);
    const [first, second] = within(screen.getByTestId('templates')).getAllByRole('button') as HTMLButtonElement[];
    expect([first.textContent, first.title, first.disabled]).toEqual(['Form 137', 'Make a fresh copy of Form 137', false]);
    expect([second.textContent, second.title, second.disabled]).toEqual(['Plan', 'The template file is missing', true]);
  });

  it.each([
    [true, 'A fresh copy of Form 137 is in School Files.'],
    [false, 'A fresh copy of Form 137 is in School Files. Kelbo could not open it; open it from Find.'],
  ])('a click copies, tells and refreshes (opened %s)', async (opened, toast) => {
    const mock = backEnd({ use_template: () => ({ path: '/x/Form 137 2026-06-10.docx', opened }) });
    useFindStore.setState({ templates: [form] });
    render(<TemplateShelf />);
    fireEvent.click(screen.getByRole('button', { name: 'Form 137' }));
    await act(async () => {});
    expect(mock.argsOf('use_template')).toEqual([{ id: 7 }]);
    expect(texts()).toEqual([[toast, 'info']]);
    expect(mock.argsOf('find')).toHaveLength(1);
  });

  it('a failed copy shows the error and refreshes nothing', async () => {
    const message = 'The template file has been moved or deleted. Search for it in Find.';
    const mock = backEnd({ use_template: () => Promise.reject({ code: 'notFound', message, path: form.path }) });
    useFindStore.setState({ templates: [form] });
    render(<TemplateShelf />);
    fireEvent.click(screen.getByRole('button', { name: 'Form 137' }));
    await act(async () => {});
    expect(texts()).toEqual([[message, 'error']]);
    expect(mock.argsOf('find')).toHaveLength(0);
  });
});

describe('the Templates card', () => {
  it('lists each template with where it lies, and removes one without asking', async () => {
    const mock = backEnd({ remove_template: () => null, list_templates: () => [gone] });
    useFindStore.setState({ templates: [form, gone] });
    render(<TemplatesCard />);
    const rows = screen.getAllByTestId('template-row');
    expect(within(rows[0]).getByText('in Forms').getAttribute('title')).toBe(form.path);
    expect(within(rows[1]).getByText('The file is missing')).toBeTruthy();
    fireEvent.click(within(rows[0]).getByRole('button', { name: 'Remove' }));
    await act(async () => {});
    expect(mock.argsOf('remove_template')).toEqual([{ id: 7 }]);
    expect(screen.getAllByTestId('template-row')).toHaveLength(1);
    expect(texts()).toEqual([]);
  });

  it('adds a picked file and reloads the shelf; a cancelled picker calls nothing', async () => {
    let picked: string | null = null;
    const mock = backEnd({ pick_file: () => picked, add_template: () => form });
    render(<TemplatesCard />);
    expect(screen.queryAllByTestId('template-row')).toHaveLength(0);
    fireEvent.click(screen.getByTestId('add-template'));
    await act(async () => {});
    expect(mock.calls.map((call) => call.command)).toEqual(['pick_file']);
    expect(texts()).toEqual([]);

    picked = form.path;
    fireEvent.click(screen.getByTestId('add-template'));
    await act(async () => {});
    expect(mock.argsOf('add_template')).toEqual([{ path: form.path }]);
    expect(screen.getAllByTestId('template-row')).toHaveLength(1);
    expect(texts()).toEqual([['Added to the template shelf.', 'info']]);
  });

  it('a refused file is an error toast and the list stays', async () => {
    const message = 'That file is no longer there. Search for it in Find.';
    const mock = backEnd({ pick_file: () => form.path, add_template: () => Promise.reject({ code: 'notFound', message }) });
    render(<TemplatesCard />);
    fireEvent.click(screen.getByTestId('add-template'));
    await act(async () => {});
    expect(texts()).toEqual([[message, 'error']]);
    expect(mock.argsOf('list_templates')).toHaveLength(0);
  });
});

it.each([
  ['/home/teacher/Documents/Form.docx', 'in Documents'],
  ['C:\\Users\\T\\Forms\\Form.docx', 'in Forms'],
  ['Form.docx', 'in its folder'],
  ['/Form.docx', 'in its folder'],
])('%s lies %s', (path, text) => {
  expect(holdingFolderText(path)).toBe(text);
});
