import { freeNameText, nameProblem, reservedNames, typedStem } from './nameRules';

const edges = 'Names cannot start or end with a space or a period. Remove it and try again.';
const directionMarks =
  'Names cannot contain hidden marks that change the direction of the text. Type the name again without them.';

describe('nameProblem', () => {
  it.each([
    ['', 'Type a name first.'],
    ['   ', 'Type a name first.'],
    ['a'.repeat(200), null],
    ['a'.repeat(201), 'That name is too long. Keep it under 200 characters.'],
    // 100 two-byte letters are 200 bytes; one more is too long.
    ['é'.repeat(100), null],
    ['é'.repeat(100) + 'a', 'That name is too long. Keep it under 200 characters.'],
    ['Week 1: plan', 'Names cannot contain :. Try a space or a hyphen instead.'],
    ['a|b?c', 'Names cannot contain |. Try a space or a hyphen instead.'],
    ['say "hi"', 'Names cannot contain ". Try a space or a hyphen instead.'],
    ['back\\slash', 'Names cannot contain \\. Try a space or a hyphen instead.'],
    ['tab\there', 'Names cannot contain \t. Try a space or a hyphen instead.'],
    ['odd\u0085one', 'Names cannot contain \u0085. Try a space or a hyphen instead.'],
    ['notes.', edges],
    [' notes', edges],
    // A leading period hides the file from Find and from file managers.
    ['.Secret plan', edges],
    ['.', edges],
    ['plan.v2', null],
    // Direction overrides and isolates disguise an extension: "Report\u202Excod.exe" reads "Reportexe.docx".
    ['Report\u202Excod', directionMarks],
    ['a\u202Ab', directionMarks],
    ['a\u2066b', directionMarks],
    ['a\u2069b', directionMarks],
    ['a\u202Fb', null],
    ['a\u206Ab', null],
    ['con', 'con is a name some computers reserve. Pick another.'],
    ['Con.final', 'Con.final is a name some computers reserve. Pick another.'],
    ['LPT9', 'LPT9 is a name some computers reserve. Pick another.'],
    ['COM10', null],
    ['console', null],
    ['Grade 7 - Quiz (final)', null],
  ])('%j', (name, expected) => {
    expect(nameProblem(name)).toBe(expected);
  });

  it('knows the 22 device names', () => {
    expect(reservedNames).toHaveLength(22);
    expect(reservedNames).toContain('COM1');
    expect(reservedNames).toContain('LPT9');
  });
});

it.each([
  ['Report', '.docx', undefined, 'Report (2).docx'],
  ['Report', '', 3, 'Report (3)'],
])('freeNameText(%j, %j, %j)', (stem, extension, number, expected) => {
  expect(freeNameText(stem, extension, number)).toBe(expected);
});

describe('typedStem', () => {
  it.each([
    ['Attendance December final.xlsx', '.xlsx', 'Attendance December final'],
    ['final.XLSX', '.xlsx', 'final'],
    ['Final.xlsx', '.XLSX', 'Final'],
    ['  final.xlsx  ', '.xlsx', 'final'],
    ['final.xls', '.xlsx', 'final.xls'],
    ['finalxlsx', '.xlsx', 'finalxlsx'],
    ['.xlsx', '.xlsx', ''],
    ['report.final', '.docx', 'report.final'],
    // No extension, or a name that ends in a period: the typed text is the whole stem.
    ['notes.txt', '', 'notes.txt'],
    ['notes.', '.', 'notes.'],
    ['Élève.ÉTÉ', '.été', 'Élève'],
  ])('%j for a file of %j is %j', (typed, extension, stem) => {
    expect(typedStem(typed, extension)).toBe(stem);
  });
});
