import { cleanOr, errorText, errorTexts, failureText, fallbackErrorText, isCleanMessage, technicalMessagePattern } from './errors';

describe('technicalMessagePattern', () => {
  it.each([
    ['The system cannot find the file specified. (os error 2)', true],
    ['Error during the copy', true],
    ['Cannot open {"path": 1}', true],
    ['It is in `Documents`', true],
    ['kelbo::db failed', true],
    ["thread 'main' panicked at src/lib.rs", true],
    ['called unwrap on None', true],
    ['value was unwrapped', true],
    ['Err(NotFound)', true],
    ['got Err(x)', true],
    ['XErr(x) is a name', false],
    ['Error: the disk is full', true],
    ['Error : the disk is full', true],
    ['An Error:', true],
    ['error: the disk is full', false],
    ['Errors: two', false],
    ['MyError: two', false],
    ['That file is open in another program. Close it there, then try again.', false],
    ['The Error was not followed by a colon', false],
  ])('%s -> technical %s', (message, technical) => {
    expect(technicalMessagePattern.test(message)).toBe(technical);
  });
});

describe('errorText', () => {
  it.each([
    ['a clean message, shown as written', { code: 'io', message: 'Move it first.' }, 'Move it first.'],
    ['spaces only: the code sentence', { code: 'db', message: '   ' }, errorTexts.db],
    ['empty: the code sentence', { code: 'inUse', message: '' }, errorTexts.inUse],
    ['a system error number', { code: 'notFound', message: 'No such file (os error 2)' }, errorTexts.notFound],
    ['begins with Error and a colon', { code: 'io', message: 'Error: broken pipe' }, errorTexts.io],
    ['lower-case error and a colon is clean', { code: 'io', message: 'error: see above' }, 'error: see above'],
    ['unknown code with a technical message', { code: 'strange', message: 'x::y' }, fallbackErrorText],
    ['a code that is an object key but not a row', { code: 'toString', message: '{}' }, fallbackErrorText],
    ['a message that is not text', { code: 'io', message: 42 }, errorTexts.io],
    ['a plain text, even a clean one', 'Command find not found', fallbackErrorText],
    ['an exception of the page', new Error('boom'), fallbackErrorText],
    ['nothing at all', undefined, fallbackErrorText],
    ['an object without a message', { code: 'io' }, fallbackErrorText],
  ])('%s', (_, failure, expected) => {
    expect(errorText(failure)).toBe(expected);
  });

  it('has a sentence for each of the eighteen codes', () => {
    expect(Object.keys(errorTexts)).toHaveLength(18);
    expect(errorTexts.db).toBe('Kelbo could not read its list right now. Try again in a moment.');
  });
});

describe('cleanOr', () => {
  it.each([
    ['Moved.', 'Moved.'],
    ['', 'fallback'],
    [null, 'fallback'],
    ['panicked at x', 'fallback'],
  ])('%s', (message, expected) => {
    expect(cleanOr(message, 'fallback')).toBe(expected);
    expect(isCleanMessage(message)).toBe(expected !== 'fallback');
  });
});

describe('failureText', () => {
  it.each([
    ['an error reply', { code: 'notFound', message: 'The Downloads folder could not be found.' }, 'The Downloads folder could not be found. (notFound)'],
    ['an error reply without a message', { code: 'db', message: '' }, 'db'],
    ['a thrown Error', new TypeError('x is not a function'), 'x is not a function'],
    ['a plain text from the shell', 'Command browser_check not found', 'Command browser_check not found'],
    ['another object', { reason: 'gone' }, '{"reason":"gone"}'],
    ['nothing', undefined, 'undefined'],
  ])('%s', (_what, failure, text) => {
    expect(failureText(failure)).toBe(text);
    expect(failureText(failure)).not.toContain('[object Object]');
  });
});
