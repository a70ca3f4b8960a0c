import { act, fireEvent, render, screen } from '@testing-library/react';
import type { SubjectRule } from '../frame/types';
import { installMock, removeMock } from '../test-support/mock';
import { nestedFolderText, parseRuleWords, rowsToRules, subjectFolderProblem } from './subjectRules';
import { SubjectRulesEditor } from './SubjectRulesEditor';

const builtIn: SubjectRule[] = [
  { folder: 'DepEd Forms', words: ['sf1', 'school form'] },
  { folder: 'Math', words: ['math', 'mathematics'] },
];

async function renderEditor(saved: SubjectRule[], defaults: () => unknown = () => builtIn) {
  const mock = installMock({ default_subject_rules: defaults });
  const onSave = vi.fn();
  const onError = vi.fn();
  render(<SubjectRulesEditor saved={saved} onSave={onSave} onError={onError} />);
  await act(async () => {});
  return { mock, onSave, onError };
}

const folderInput = (i: number) => document.getElementById(`rule-folder-${i}`) as HTMLInputElement;
const wordsInput = (i: number) => document.getElementById(`rule-words-${i}`) as HTMLInputElement;

describe('parseRuleWords and rowsToRules', () => {
  it('cleans the words and leaves unusable rows out', () => {
    expect(parseRuleWords('Math, Algebra, math,  , GEOMETRY')).toEqual(['math', 'algebra', 'geometry']);
    expect(
      rowsToRules([
        { folder: '  Homeroom ', words: 'Home-Room' },
        { folder: '', words: 'x' },
        { folder: 'Empty', words: ' , ' },
      ]),
    ).toEqual([{ folder: 'Homeroom', words: ['home-room'] }]);
  });
});

describe('subjectFolderProblem', () => {
  it.each([
    ['Math', null],
    ['  Homeroom ', null],
    ['', null],
    ['Math/Algebra', nestedFolderText],
    ['Math\\Algebra', nestedFolderText],
    ['..', 'Names cannot start or end with a space or a period. Remove it and try again.'],
    ['Science.', 'Names cannot start or end with a space or a period. Remove it and try again.'],
    ['Q: Review', 'Names cannot contain :. Try a space or a hyphen instead.'],
    ['CON', 'CON is a name some computers reserve. Pick another.'],
    ['x'.repeat(201), 'That name is too long. Keep it under 200 characters.'],
  ])('%j', (folder, problem) => expect(subjectFolderProblem(folder)).toBe(problem));
});

describe('SubjectRulesEditor', () => {
  it('shows the labels once, and names each field', async () => {
    await renderEditor(builtIn);
    expect(screen.getAllByText('Folder')).toHaveLength(1);
    expect(screen.getAllByText('Words in the file name, separated by commas')).toHaveLength(1);
    expect(screen.getByRole('textbox', { name: 'Folder of subject 2' })).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: 'Words in the file name, separated by commas, for Math' })).toBe(wordsInput(1));
  });

  it('a folder name that nests or steps up shows why and saves nothing until it is mended', async () => {
    const { onSave } = await renderEditor(builtIn);
    fireEvent.change(folderInput(1), { target: { value: 'Math/Algebra' } });
    fireEvent.blur(folderInput(1));
    expect(screen.getByRole('alert')).toHaveTextContent(nestedFolderText);
    expect(folderInput(1)).toHaveAttribute('aria-invalid', 'true');
    fireEvent.change(folderInput(1), { target: { value: '..' } });
    fireEvent.blur(wordsInput(0));
    expect(screen.getByRole('alert')).toHaveTextContent('Names cannot start or end with a space or a period.');
    expect(onSave).not.toHaveBeenCalled();

    fireEvent.change(folderInput(1), { target: { value: 'Algebra' } });
    fireEvent.blur(folderInput(1));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(onSave).toHaveBeenCalledWith([builtIn[0], { folder: 'Algebra', words: builtIn[1].words }]);
  });

  afterEach(removeMock);

  it('with nothing stored shows the built-in rules and saves only when a field is left', async () => {
    const mock = installMock({ default_subject_rules: () => new Promise((resolve) => setTimeout(() => resolve(builtIn), 20)) });
    const onSave = vi.fn();
    render(<SubjectRulesEditor saved={[]} onSave={onSave} onError={vi.fn()} />);
    expect(screen.getByText('Loading the subject list...')).toBeInTheDocument();
    await act(() => new Promise((resolve) => setTimeout(resolve, 40)));
    expect(screen.getAllByTestId('subject-rule')).toHaveLength(2);
    expect(wordsInput(0).value).toBe('sf1, school form');
    expect(mock.argsOf('default_subject_rules')).toHaveLength(1);
    expect(onSave).not.toHaveBeenCalled();

    fireEvent.blur(folderInput(1));
    expect(onSave).toHaveBeenCalledWith(builtIn);
  });

  it('a failed first load reports the error and keeps the loading line', async () => {
    const failure = { code: 'io', message: 'no' };
    const { onError } = await renderEditor([], () => {
      throw failure;
    });
    expect(onError).toHaveBeenCalledWith(failure);
    expect(screen.getByText('Loading the subject list...')).toBeInTheDocument();
  });

  it('saves typed words cleaned, and a new row once it has a folder and a word', async () => {
    const { onSave, mock } = await renderEditor([{ folder: 'Math', words: ['math'] }]);
    expect(mock.argsOf('default_subject_rules')).toHaveLength(0);
    fireEvent.change(wordsInput(0), { target: { value: 'Math, Algebra, math,  , GEOMETRY' } });
    fireEvent.blur(wordsInput(0));
    expect(onSave).toHaveBeenLastCalledWith([{ folder: 'Math', words: ['math', 'algebra', 'geometry'] }]);

    fireEvent.click(screen.getByTestId('add-subject'));
    expect(screen.getAllByTestId('subject-rule')).toHaveLength(2);
    fireEvent.blur(folderInput(1));
    expect(onSave).toHaveBeenLastCalledWith([{ folder: 'Math', words: ['math', 'algebra', 'geometry'] }]);
    expect(screen.getAllByTestId('subject-rule')).toHaveLength(2);

    fireEvent.change(folderInput(1), { target: { value: 'Homeroom' } });
    fireEvent.change(wordsInput(1), { target: { value: 'advisory' } });
    fireEvent.blur(wordsInput(1));
    expect(onSave).toHaveBeenLastCalledWith([
      { folder: 'Math', words: ['math', 'algebra', 'geometry'] },
      { folder: 'Homeroom', words: ['advisory'] },
    ]);
  });

  it('removing the last rule saves an empty list and shows no rows', async () => {
    const { onSave } = await renderEditor([{ folder: 'Math', words: ['math'] }]);
    fireEvent.click(screen.getByRole('button', { name: 'Remove Math' }));
    expect(onSave).toHaveBeenCalledWith([]);
    expect(screen.queryAllByTestId('subject-rule')).toHaveLength(0);
    fireEvent.click(screen.getByTestId('add-subject'));
    // A rule without a folder yet is told apart by its place in the list, its fields too.
    expect(screen.getByRole('button', { name: 'Remove subject 1' })).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: 'Folder of subject 1' })).toBeInTheDocument();
    fireEvent.change(screen.getByRole('textbox', { name: 'Folder of subject 1' }), { target: { value: 'Science' } });
    expect(screen.getByRole('textbox', { name: 'Words in the file name, separated by commas, for Science' })).toBeInTheDocument();
  });

  it('"Use the standard list" shows the built-in rules and stores the empty list', async () => {
    const { onSave } = await renderEditor([{ folder: 'Homeroom', words: ['advisory'] }]);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Use the standard list' })));
    expect(screen.getAllByTestId('subject-rule')).toHaveLength(2);
    expect(folderInput(0).value).toBe('DepEd Forms');
    expect(onSave).toHaveBeenCalledWith([]);
  });
});
