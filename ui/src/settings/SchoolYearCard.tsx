// The School year card of Settings: the year and its four quarters, each a start and an end day.
// The quarters give To do its "Every quarter" repeat and Find its "This quarter" filter; the year
// gives Find its "School year" filter. Days are only bounded against one another while picking:
// what is stored is whatever was picked, and the readers drop what they cannot use.
import { DatePicker } from '../frame/DatePicker';
import { parseDay } from '../frame/dates';
import type { DateRange, Settings } from '../frame/types';
import './settings.css';

export const defaultQuarterNames = ['Quarter 1', 'Quarter 2', 'Quarter 3', 'Quarter 4'];
export const schoolYearName = 'School year';

type DateSettings = Pick<Settings, 'schoolYear' | 'quarters'>;
type SaveChange = (change: Partial<Settings>) => void;

/** The quarter shown at `index`: the stored one, else a blank one under its default name. */
export function quarterAt(settings: DateSettings, index: number): DateRange {
  return settings.quarters[index] ?? { name: defaultQuarterNames[index], start: '', end: '' };
}

/** The four quarters to store after `change` to the one at `index`. */
export function setQuarter(settings: DateSettings, index: number, change: Partial<DateRange>): DateRange[] {
  return defaultQuarterNames.map((_, i) => {
    const quarter = quarterAt(settings, i);
    return i === index ? { ...quarter, ...change } : quarter;
  });
}

/** The school year to store after picking its start or its end; a cleared day is the empty text. */
export function setSchoolYear(settings: DateSettings, change: { start?: string | null; end?: string | null }): DateRange {
  const stored = settings.schoolYear;
  const start = 'start' in change ? change.start : stored?.start;
  const end = 'end' in change ? change.end : stored?.end;
  return { name: schoolYearName, start: start ?? '', end: end ?? '' };
}

/** A day that can bound a picker; an empty or unreadable text sets no bound. */
function bound(...days: (string | undefined)[]): string | undefined {
  return days.find((day) => day !== undefined && parseDay(day) !== null);
}

export interface DayBounds {
  min?: string;
  max?: string;
}

/** What the year's start and end pickers allow: the start up to the end, the end from the start. */
export function schoolYearBounds(year: DateRange | null): { start: DayBounds; end: DayBounds } {
  return { start: { max: bound(year?.end) }, end: { min: bound(year?.start) } };
}

/**
 * What a quarter's pickers allow: the start from the year's start up to the quarter's end (else
 * the year's end); the end from the quarter's start (else the year's start) up to the year's end.
 */
export function quarterBounds(quarter: DateRange, year: DateRange | null): { start: DayBounds; end: DayBounds } {
  return {
    start: { min: bound(year?.start), max: bound(quarter.end, year?.end) },
    end: { min: bound(quarter.start, year?.start), max: bound(year?.end) },
  };
}

function dayOrNull(text: string | undefined): string | null {
  return text === undefined || text === '' ? null : text;
}

interface QuarterRowProps {
  index: number;
  quarter: DateRange;
  year: DateRange | null;
  onChange: (change: Partial<DateRange>) => void;
}

export function QuarterRow({ index, quarter, year, onChange }: QuarterRowProps) {
  const fallback = defaultQuarterNames[index];
  const name = quarter.name === '' ? fallback : quarter.name;
  const bounds = quarterBounds(quarter, year);
  return (
    <>
      <input
        type="text"
        className="input"
        aria-label={`Name for ${fallback}`}
        data-testid={`quarter-name-${index + 1}`}
        value={quarter.name}
        onChange={(event) => onChange({ name: event.target.value })}
      />
      <DatePicker
        compact
        label={`${name} starts`}
        testId={`quarter-start-${index + 1}`}
        value={dayOrNull(quarter.start)}
        {...bounds.start}
        onChange={(day) => onChange({ start: day ?? '' })}
      />
      <DatePicker
        compact
        label={`${name} ends`}
        testId={`quarter-end-${index + 1}`}
        value={dayOrNull(quarter.end)}
        {...bounds.end}
        onChange={(day) => onChange({ end: day ?? '' })}
      />
    </>
  );
}

export function SchoolYearCard({ copy, save }: { copy: Settings; save: SaveChange }) {
  const year = copy.schoolYear;
  const yearBounds = schoolYearBounds(year);
  return (
    <section className="card settings-list" data-testid="school-year-card" aria-labelledby="school-year-title">
      <h2 className="card-title" id="school-year-title">
        School year
      </h2>
      <p className="field-note">Set these once and the Find screen gets "This quarter" and "School year" filters.</p>
      <div className="school-year-grid" role="group" aria-label="School year and quarters">
        <span aria-hidden="true" />
        <span className="school-year-head" aria-hidden="true">
          Starts
        </span>
        <span className="school-year-head" aria-hidden="true">
          Ends
        </span>
        <span className="school-year-label">School year</span>
        <DatePicker
          compact
          label="School year starts"
          testId="school-year-start"
          value={dayOrNull(year?.start)}
          {...yearBounds.start}
          onChange={(day) => save({ schoolYear: setSchoolYear(copy, { start: day }) })}
        />
        <DatePicker
          compact
          label="School year ends"
          testId="school-year-end"
          value={dayOrNull(year?.end)}
          {...yearBounds.end}
          onChange={(day) => save({ schoolYear: setSchoolYear(copy, { end: day }) })}
        />
        <hr className="school-year-divider" />
        {defaultQuarterNames.map((_, index) => (
          <QuarterRow
            key={index}
            index={index}
            quarter={quarterAt(copy, index)}
            year={year}
            onChange={(change) => save({ quarters: setQuarter(copy, index, change) })}
          />
        ))}
      </div>
    </section>
  );
}
