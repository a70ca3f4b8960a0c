import { dayStart, unixSeconds } from '../frame/dates';
import type { DateRange } from '../frame/types';
import { activeFilterNames, currentQuarter, dateChipRange, dateChips, dayRange, hasSearchWords, searchWords } from './filters';
import type { DateSettings } from './filters';

const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);
const seconds = (y: number, m: number, d: number) => unixSeconds(at(y, m, d));
const quarter = (name: string, start: string, end: string): DateRange => ({ name, start, end });
const settings = (changes: Partial<DateSettings> = {}): DateSettings => ({ schoolYear: null, quarters: [], ...changes });

describe('search words', () => {
  it.each([
    ['Grade-7 Quiz (2).docx', ['grade', '7', 'quiz', '2', 'docx']],
    ["don't", ['don', 't']],
    ['ÉLÈVE  straße', ['élève', 'straße']],
    ['?!  ...', []],
    ['', []],
  ])('%j gives %j', (text, words) => {
    expect(searchWords(text)).toEqual(words);
    expect(hasSearchWords(text)).toBe(words.length > 0);
  });
});

describe('date chips', () => {
  it('counts the week from Monday, a Sunday being its seventh day', () => {
    expect(dateChipRange('week', settings(), at(2026, 6, 14, 15))).toEqual({ from: seconds(2026, 6, 8) }); // Sunday
    expect(dateChipRange('week', settings(), at(2026, 6, 8, 0, 1))).toEqual({ from: seconds(2026, 6, 8) }); // Monday
    expect(dateChipRange('week', settings(), at(2026, 1, 2, 9))).toEqual({ from: seconds(2025, 12, 29) }); // across New Year
  });

  it('starts today and this month at local midnight, with no end', () => {
    const now = at(2026, 3, 29, 18, 30); // the day the clocks go forward here
    expect(dateChipRange('today', settings(), now)).toEqual({ from: unixSeconds(dayStart(now)) });
    expect(dateChipRange('month', settings(), now)).toEqual({ from: seconds(2026, 3, 1) });
    expect(dateChipRange('all', settings(), now)).toEqual({});
  });

  it('takes a quarter from its first midnight to the midnight after its last day', () => {
    const summer = settings({ quarters: [quarter('Q4', '2026-06-01', '2026-08-15')] });
    expect(dateChipRange('quarter', summer, at(2026, 7, 1))).toEqual({ from: seconds(2026, 6, 1), to: seconds(2026, 8, 16) });
    // After its end and before the next quarter begins, it stays the current one.
    const year = settings({
      quarters: [quarter('Q1', '2026-08-24', '2026-10-30'), quarter('Q4', '2026-06-01', '2026-08-15')],
    });
    expect(currentQuarter(year, at(2026, 8, 20))?.name).toBe('Q4');
    expect(currentQuarter(year, at(2026, 8, 24))?.name).toBe('Q1');
    expect(currentQuarter(year, at(2026, 5, 31))).toBeNull();
  });

  it('prefers the quarter that holds today, then the latest begun, then the earlier of equal starts', () => {
    const quarters = [
      quarter('A', '2026-01-05', '2026-03-20'),
      quarter('broken', '2026-02-01', 'soon'),
      quarter('B', '2026-01-05', '2026-02-10'),
      quarter('C', '2026-03-01', '2026-04-30'),
    ];
    expect(currentQuarter(settings({ quarters }), at(2026, 3, 10))?.name).toBe('A'); // A and C hold it: A is first
    expect(currentQuarter(settings({ quarters: quarters.slice(0, 3) }), at(2026, 6, 1))?.name).toBe('A');
  });

  it('searches without dates when the chosen quarter or school year does not read', () => {
    const now = at(2026, 7, 1);
    expect(dateChipRange('quarter', settings(), now)).toEqual({});
    expect(dateChipRange('year', settings({ schoolYear: quarter('', '2026-06-01', '') }), now)).toEqual({});
    expect(dateChipRange('year', settings({ schoolYear: quarter('SY', ' 2026-06-01 ', '2027-03-31') }), now)).toEqual({
      from: seconds(2026, 6, 1),
      to: seconds(2027, 4, 1),
    });
    expect(dayRange(quarter('x', '2026-6-1', '2026-08-15'))).toBeNull();
  });

  it('offers the quarter only while there is one, under its name, and the school year only when it reads', () => {
    const labels = (s: DateSettings, now: Date) => dateChips(s, now).map((chip) => chip.label);
    expect(labels(settings(), at(2026, 7, 1))).toEqual(['Any time', 'Today', 'This week', 'This month']);
    expect(
      labels(
        settings({ quarters: [quarter('', '2026-06-01', '2026-08-15')], schoolYear: quarter('', '2026-06-01', '2027-03-31') }),
        at(2026, 7, 1),
      ),
    ).toEqual(['Any time', 'Today', 'This week', 'This month', 'This quarter', 'School year']);
    expect(labels(settings({ quarters: [quarter('First quarter', '2026-06-01', '2026-08-15')] }), at(2026, 7, 1))).toContain(
      'First quarter',
    );
  });
});

describe('the filters that are on', () => {
  const q1 = settings({ quarters: [quarter('First quarter', '2026-06-01', '2026-08-15')] });
  it.each([
    ['none', { dateChip: 'all', kinds: [], sources: [] }, settings(), []],
    ['a date chip by its label', { dateChip: 'week', kinds: [], sources: [] }, settings(), ['This week']],
    ['the quarter by its name', { dateChip: 'quarter', kinds: [], sources: [] }, q1, ['First quarter']],
    ['a quarter that has not begun is no filter', { dateChip: 'quarter', kinds: [], sources: [] }, settings(), []],
    ['types and sources in the order chosen', { dateChip: 'all', kinds: ['pdf', 'word'], sources: ['Other', 'Gmail'] }, settings(), ['PDF', 'Word', 'Other', 'Gmail']],
  ] as const)('%s', (_name, filters, dateSettings, names) => {
    expect(activeFilterNames(filters, dateSettings, at(2026, 7, 1, 9))).toEqual(names);
  });
});
