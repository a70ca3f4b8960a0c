import { clockTime, dayStart, parseDay, relativeDate, unixSeconds } from './dates';

// Local times in the test zone (Europe/Berlin).
const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min);
const seconds = (date: Date) => unixSeconds(date);

it('runs in a zone with daylight saving', () => {
  expect(at(2026, 1, 15).getTimezoneOffset()).toBe(-60);
  expect(at(2026, 7, 15).getTimezoneOffset()).toBe(-120);
});

describe('relativeDate', () => {
  const now = at(2026, 10, 14, 15, 30); // a Wednesday
  it.each([
    ['earlier today', at(2026, 10, 14, 9, 5), 'today 9:05 AM'],
    ['later today', at(2026, 10, 14, 23, 59), 'today 11:59 PM'],
    ['one minute after midnight', at(2026, 10, 14, 0, 1), 'today 12:01 AM'],
    ['yesterday', at(2026, 10, 13, 23, 0), 'yesterday'],
    ['two days back', at(2026, 10, 12), 'Monday'],
    ['six days back', at(2026, 10, 8), 'Thursday'],
    ['exactly seven days back', at(2026, 10, 7), '7 October'],
    ['tomorrow (in the future)', at(2026, 10, 15), '15 October'],
    ['another year', at(2025, 10, 5), '5 October 2025'],
    ['a future year', at(2027, 1, 2), '2 January 2027'],
  ])('%s', (_, then, expected) => {
    expect(relativeDate(seconds(then), now)).toBe(expected);
  });

  it.each([
    ['five days back across New Year reads the weekday', at(2027, 1, 3), at(2026, 12, 29), 'Tuesday'],
    ['nine days back across New Year has the year', at(2027, 1, 3), at(2026, 12, 25), '25 December 2026'],
    ['the day before the spring change is yesterday', at(2026, 3, 30, 0, 30), at(2026, 3, 29, 0, 30), 'yesterday'],
    ['the spring change day itself (23 hours) is yesterday', at(2026, 3, 30, 1, 0), at(2026, 3, 29, 23, 0), 'yesterday'],
    ['across the autumn change (25 hours) is yesterday', at(2026, 10, 26, 0, 10), at(2026, 10, 25, 0, 0), 'yesterday'],
    ['a week across the autumn change is a date', at(2026, 10, 29), at(2026, 10, 22), '22 October'],
  ])('%s', (_, today, then, expected) => {
    expect(relativeDate(seconds(then), today)).toBe(expected);
  });
});

describe('clockTime', () => {
  it.each([
    [0, 0, '12:00 AM'],
    [0, 5, '12:05 AM'],
    [12, 0, '12:00 PM'],
    [13, 30, '1:30 PM'],
    [11, 59, '11:59 AM'],
    [23, 9, '11:09 PM'],
  ])('%i:%i', (hours, minutes, expected) => {
    expect(clockTime(at(2026, 5, 1, hours, minutes))).toBe(expected);
  });
});

describe('parseDay', () => {
  it.each([
    ['2026-05-01', at(2026, 5, 1, 0)],
    ['  2026-05-01 ', at(2026, 5, 1, 0)],
    ['2026-04-31', at(2026, 5, 1, 0)],
    ['2026-13-01', at(2027, 1, 1, 0)],
    ['2026-5-01', null],
    ['2026-05-1', null],
    ['26-05-01', null],
    ['2026/05/01', null],
    ['', null],
  ])('%j', (text, expected) => {
    expect(parseDay(text)).toEqual(expected);
  });
});

it('dayStart is the local midnight, also on the short spring day', () => {
  expect(dayStart(at(2026, 3, 29, 15))).toEqual(at(2026, 3, 29, 0));
  expect(unixSeconds(new Date(1999))).toBe(1);
});
