import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useAppStore } from '../frame/appStore';
import type { AppInfo, DateRange, Settings } from '../frame/types';
import { appInfo } from '../test-support/fixtures';
import { installMock, removeMock } from '../test-support/mock';
import { resetStores } from '../test-support/stores';
import { quarterAt, quarterBounds, schoolYearBounds, setQuarter, setSchoolYear } from './SchoolYearCard';
import { SettingsView } from './SettingsView';

const year: DateRange = { name: 'School year', start: '2025-06-16', end: '2026-03-31' };
const q1: DateRange = { name: 'First', start: '2025-06-16', end: '2025-08-29' };

function backEnd(set_settings: (args: Record<string, unknown>) => unknown = (args) => args.settings) {
  return installMock({
    renderer_log: () => null,
    set_settings,
    get_app_info: () => useAppStore.getState().info,
    default_subject_rules: () => [],
  });
}

async function renderView(settings: Partial<Settings> = {}): Promise<AppInfo> {
  const info = appInfo({}, { tourDone: true, ...settings });
  useAppStore.setState({ info });
  render(<SettingsView info={info} />);
  await act(async () => {});
  return info;
}

const card = () => within(screen.getByTestId('school-year-card'));
const savedSettings = (mock: ReturnType<typeof backEnd>) =>
  mock.argsOf('set_settings').map((args) => (args as { settings: Settings }).settings);

/** Opens a picker and answers its day buttons by day text. */
async function openPicker(testId: string): Promise<Map<string, HTMLButtonElement>> {
  fireEvent.click(screen.getByTestId(testId));
  await act(async () => {});
  const days = screen.getByTestId('date-pop').querySelectorAll<HTMLButtonElement>('[data-day]');
  return new Map([...days].map((day) => [day.getAttribute('data-day')!, day]));
}

beforeEach(() => {
  resetStores();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  removeMock();
});

describe('quarterAt and setQuarter', () => {
  it('fill the quarters that are not stored with blank ones under their default names', () => {
    expect(quarterAt({ schoolYear: null, quarters: [q1] }, 0)).toBe(q1);
    expect(quarterAt({ schoolYear: null, quarters: [q1] }, 3)).toEqual({ name: 'Quarter 4', start: '', end: '' });
    expect(setQuarter({ schoolYear: null, quarters: [] }, 2, { start: '2025-11-03' })).toEqual([
      { name: 'Quarter 1', start: '', end: '' },
      { name: 'Quarter 2', start: '', end: '' },
      { name: 'Quarter 3', start: '2025-11-03', end: '' },
      { name: 'Quarter 4', start: '', end: '' },
    ]);
  });

  it('always give exactly four, whatever is stored', () => {
    const stored = [q1, q1, q1, q1, { name: 'Fifth', start: '', end: '' }];
    expect(setQuarter({ schoolYear: null, quarters: stored }, 0, { name: '' })).toEqual([{ ...q1, name: '' }, q1, q1, q1]);
  });
});

describe('setSchoolYear', () => {
  it.each([
    ['a start on nothing stored', null, { start: '2025-06-16' }, { start: '2025-06-16', end: '' }],
    ['an end keeps the start', { ...year, end: '' }, { end: '2026-03-31' }, year],
    ['a cleared start keeps the end', year, { start: null }, { start: '', end: '2026-03-31' }],
  ])('%s', (_, stored, change, days) => {
    expect(setSchoolYear({ schoolYear: stored, quarters: [] }, change)).toEqual({ name: 'School year', ...days });
  });
});

describe('the bounds of the pickers', () => {
  it.each([
    ['the year bounds the quarter', q1, year, { min: '2025-06-16', max: '2025-08-29' }, { min: '2025-06-16', max: '2026-03-31' }],
    [
      'without its own days the quarter takes the year',
      { name: 'Quarter 2', start: '', end: '' },
      year,
      { min: '2025-06-16', max: '2026-03-31' },
      { min: '2025-06-16', max: '2026-03-31' },
    ],
    ['without a year only the quarter bounds itself', q1, null, { max: '2025-08-29' }, { min: '2025-06-16' }],
    [
      'empty and unreadable days set no bound',
      { name: 'Quarter 1', start: 'soon', end: '' },
      { name: 'School year', start: '', end: '31/3/2026' },
      {},
      {},
    ],
  ])('%s', (_, quarter, schoolYear, start, end) => {
    const bounds = quarterBounds(quarter, schoolYear);
    expect(JSON.parse(JSON.stringify(bounds))).toEqual({ start, end });
  });

  it('let the year start go up to its end and its end from its start', () => {
    expect(schoolYearBounds(year)).toEqual({ start: { max: '2026-03-31' }, end: { min: '2025-06-16' } });
    expect(JSON.parse(JSON.stringify(schoolYearBounds(null)))).toEqual({ start: {}, end: {} });
  });

  it('reach the calendar: days outside them cannot be picked', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 5, 10, 9));
    backEnd();
    await renderView({ schoolYear: year, quarters: [{ name: 'First', start: '2025-06-18', end: '2025-06-20' }] });
    const enabled = (days: Map<string, HTMLButtonElement>) =>
      ['2025-06-15', '2025-06-16', '2025-06-17', '2025-06-18', '2025-06-20', '2025-06-21'].filter((day) => !days.get(day)!.disabled);
    expect(enabled(await openPicker('quarter-start-1'))).toEqual(['2025-06-16', '2025-06-17', '2025-06-18', '2025-06-20']);
    fireEvent.keyDown(screen.getByTestId('date-pop'), { key: 'Escape' });
    expect(enabled(await openPicker('quarter-end-1'))).toEqual(['2025-06-18', '2025-06-20', '2025-06-21']);
    vi.useRealTimers();
  });
});

describe('the School year card', () => {
  it('shows the note, the year and four quarters with their labels', async () => {
    backEnd();
    await renderView({ quarters: [q1, { name: '', start: '', end: '' }] });
    expect(card().getByText('Set these once and the Find screen gets "This quarter" and "School year" filters.')).toBeTruthy();
    expect(card().getByRole('group', { name: 'School year and quarters' })).toBeTruthy();
    const names = card().getAllByRole('textbox') as HTMLInputElement[];
    expect(names.map((field) => [field.getAttribute('aria-label'), field.value])).toEqual([
      ['Name for Quarter 1', 'First'],
      ['Name for Quarter 2', ''],
      ['Name for Quarter 3', 'Quarter 3'],
      ['Name for Quarter 4', 'Quarter 4'],
    ]);
    const pickers = card().getAllByRole('button').map((button) => button.getAttribute('aria-label'));
    expect(pickers).toEqual([
      'School year starts: Pick a day',
      'School year ends: Pick a day',
      'First starts: 16 Jun 2025',
      'First ends: 29 Aug 2025',
      'Quarter 2 starts: Pick a day',
      'Quarter 2 ends: Pick a day',
      'Quarter 3 starts: Pick a day',
      'Quarter 3 ends: Pick a day',
      'Quarter 4 starts: Pick a day',
      'Quarter 4 ends: Pick a day',
    ]);
  });

  it('saves a picked school-year day with the name "School year" and the other day kept', async () => {
    const mock = backEnd();
    await renderView({ schoolYear: { name: 'School year', start: '', end: '2026-03-31' } });
    const days = await openPicker('school-year-start');
    fireEvent.click(days.get('2026-03-02')!);
    await act(async () => {});
    expect(savedSettings(mock).map((settings) => settings.schoolYear)).toEqual([
      { name: 'School year', start: '2026-03-02', end: '2026-03-31' },
    ]);
    expect(screen.getByTestId('school-year-start')).toHaveAttribute('data-value', '2026-03-02');
  });

  it('stores a cleared start as the empty text and keeps the end', async () => {
    const mock = backEnd();
    await renderView({ schoolYear: year });
    await openPicker('school-year-start');
    fireEvent.click(screen.getByTestId('date-clear'));
    await act(async () => {});
    expect(savedSettings(mock)[0].schoolYear).toEqual({ name: 'School year', start: '', end: '2026-03-31' });
  });

  it('editing quarter 3 with none stored saves four quarters', async () => {
    const mock = backEnd();
    await renderView();
    fireEvent.change(card().getByLabelText('Name for Quarter 3'), { target: { value: 'Third' } });
    await act(async () => {});
    expect(savedSettings(mock)[0].quarters).toEqual([
      { name: 'Quarter 1', start: '', end: '' },
      { name: 'Quarter 2', start: '', end: '' },
      { name: 'Third', start: '', end: '' },
      { name: 'Quarter 4', start: '', end: '' },
    ]);
  });

  it('saves a name at every change, in order, so the last one typed is the one stored', async () => {
    let release: () => void = () => {};
    const slow = new Promise<void>((resolve) => (release = resolve));
    const mock = backEnd(async (args) => {
      await slow;
      return args.settings;
    });
    await renderView({ quarters: [q1] });
    const field = card().getByLabelText('Name for Quarter 1');
    for (const text of ['F', 'Fi', 'Fir']) fireEvent.change(field, { target: { value: text } });
    release();
    await act(async () => {});
    expect(savedSettings(mock).map((settings) => settings.quarters[0].name)).toEqual(['F', 'Fi', 'Fir']);
    expect(useAppStore.getState().info?.settings.quarters[0].name).toBe('Fir');
    expect(screen.getByTestId('quarter-start-1')).toHaveAccessibleName('Fir starts: 16 Jun 2025');
  });

  it('shows the stored days again when a save fails', async () => {
    backEnd(() => Promise.reject({ code: 'db', message: 'Kelbo could not save that. Try again in a moment.' }));
    await renderView({ quarters: [q1] });
    fireEvent.change(card().getByLabelText('Name for Quarter 1'), { target: { value: 'Renamed' } });
    await act(async () => {});
    expect((card().getByLabelText('Name for Quarter 1') as HTMLInputElement).value).toBe('First');
    expect(useAppStore.getState().toasts.map((toast) => toast.text)).toEqual([
      'Kelbo could not save that. Try again in a moment.',
    ]);
  });
});
