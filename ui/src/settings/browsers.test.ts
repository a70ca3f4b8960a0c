import { describe, expect, it } from 'vitest';
import type { BrowserReport } from '../frame/types';
import { browserLabel, browserNoticeText } from './browsers';

function row(browser: string, profile: string, ok: boolean): BrowserReport {
  return { browser, profile, ok, asks: false, folder: ok ? null : '/srv/x', advice: '' };
}

describe('browserNoticeText', () => {
  it.each([
    ['no answer yet', null, null],
    ['no browsers', [], null],
    ['every row fine', [row('Chrome', 'Default', true), row('Firefox', 'default', true)], null],
    ['one browser', [row('Edge', 'Default', false)], 'Edge saves some downloads outside Downloads, so Recent downloads may miss them.'],
    [
      'two browsers, one named once however many profiles',
      [row('Chrome', 'Default', false), row('Chrome', 'Work', false), row('Edge', 'Default', true), row('Firefox', 'x', false)],
      'Chrome and Firefox save some downloads outside Downloads, so Recent downloads may miss them.',
    ],
    [
      'three browsers in order of first appearance',
      [row('Firefox', 'x', false), row('Brave', 'Default', false), row('Chrome', 'Default', false)],
      'Firefox, Brave and Chrome save some downloads outside Downloads, so Recent downloads may miss them.',
    ],
  ])('%s', (_name, rows, text) => {
    expect(browserNoticeText(rows as BrowserReport[] | null)).toBe(text);
  });
});

describe('browserLabel', () => {
  it('adds the profile only when the browser has several rows', () => {
    const rows = [row('Chrome', 'Default', true), row('Chrome', 'Work', false), row('Edge', 'Default', true)];
    expect(rows.map((r) => browserLabel(r, rows))).toEqual(['Chrome (Default)', 'Chrome (Work)', 'Edge']);
  });
});
