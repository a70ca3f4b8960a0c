// The page's one control for choosing a calendar day: a field showing the chosen day that opens
// a month calendar in a pop-up placed in the page's body, above dialogs, next to the field.
import { CalendarDays, ChevronDown, ChevronLeft, ChevronRight } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { KeyboardEvent as ReactKeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import {
  addMonths,
  canChangeMonth,
  clampDay,
  datePickerNames,
  datePopGap,
  datePopMargin,
  dayForKey,
  dayInRange,
  dayOrToday,
  dayText,
  longDayLabel,
  monthGrid,
  monthTitle,
  shortDayLabel,
  todayText,
} from './datePicker';
import { parseDay } from './dates';
import { isTabKey, trapFocus } from './focus';

export interface DatePickerProps {
  value: string | null;
  onChange: (day: string | null) => void;
  label: string;
  id?: string;
  min?: string;
  max?: string;
  clearable?: boolean;
  placeholder?: string;
  disabled?: boolean;
  compact?: boolean;
  testId?: string;
}

interface Position {
  top: number;
  left: number;
}

export function DatePicker({
  value,
  onChange,
  label,
  id,
  min,
  max,
  clearable = true,
  placeholder = 'Pick a day',
  disabled = false,
  compact = false,
  testId,
}: DatePickerProps) {
  const chosen = value !== null && parseDay(value) !== null ? value : null;
  const [open, setOpen] = useState(false);
  const [focusDay, setFocusDay] = useState(() => clampDay(chosen ?? todayText(), min, max));
  const [position, setPosition] = useState<Position | null>(null);
  const wantsFocus = useRef(false);
  const scrolled = useRef(false);
  const fieldRef = useRef<HTMLButtonElement>(null);
  const popRef = useRef<HTMLDivElement>(null);

  const close = useCallback((refocus: boolean) => {
    setOpen(false);
    if (refocus) fieldRef.current?.focus();
  }, []);

  const pick = (day: string | null) => {
    onChange(day);
    close(true);
  };

  const openPicker = () => {
    setFocusDay(clampDay(chosen ?? todayText(), min, max));
    wantsFocus.current = true;
    scrolled.current = false;
    setPosition(null);
    setOpen(true);
  };

  const place = useCallback(() => {
    const pop = popRef.current;
    const field = fieldRef.current;
    if (!pop || !field) return;
    let box = field.getBoundingClientRect();
    const height = pop.offsetHeight;
    const width = pop.offsetWidth;
    const fitsBelow = () => box.bottom + datePopGap + height + datePopMargin <= window.innerHeight;
    const fitsAbove = () => box.top - datePopGap - height >= datePopMargin;
    if (!fitsBelow() && !fitsAbove() && !scrolled.current) {
      scrolled.current = true;
      field.scrollIntoView({ block: 'start' });
      box = field.getBoundingClientRect();
    }
    const top = fitsBelow()
      ? box.bottom + datePopGap
      : fitsAbove()
        ? box.top - datePopGap - height
        : Math.max(datePopMargin, window.innerHeight - height - datePopMargin);
    const left = Math.max(datePopMargin, Math.min(box.left, window.innerWidth - width - datePopMargin));
    setPosition((old) => (old && old.top === top && old.left === left ? old : { top, left }));
  }, []);

  useLayoutEffect(() => {
    if (open) place();
  }, [open, focusDay, place]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (popRef.current?.contains(target) || fieldRef.current?.contains(target)) return;
      close(false);
    };
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    document.addEventListener('pointerdown', onPress, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
      document.removeEventListener('pointerdown', onPress, true);
    };
  }, [open, place, close]);

  const moveFocus = (day: string, intoGrid: boolean) => {
    setFocusDay(clampDay(day, min, max));
    wantsFocus.current = intoGrid;
  };

  // Once the pop-up is placed, and after every move by key (also into another month), the
  // keyboard focus follows the focus day.
  useEffect(() => {
    if (!open || position === null || !wantsFocus.current) return;
    wantsFocus.current = false;
    popRef.current?.querySelector<HTMLElement>(`[data-day="${focusDay}"]`)?.focus();
  });

  const onPopKey = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      close(true);
      return;
    }
    if (isTabKey(event) && popRef.current) {
      // Kept here: a dialog behind the pop-up would pull the focus back into itself.
      event.stopPropagation();
      trapFocus(event, popRef.current);
      return;
    }
    const onDay = (event.target as HTMLElement).dataset?.day !== undefined;
    if (!onDay) return;
    const next = dayForKey(event.key, focusDay);
    if (next === null) return;
    event.preventDefault();
    moveFocus(next, true);
  };

  const shown = dayOrToday(focusDay);
  const today = todayText();
  const fieldText = shortDayLabel(chosen, compact);

  const pop = open
    ? createPortal(
        <div
          className="date-pop"
          role="dialog"
          aria-label={`Choose: ${label}`}
          data-testid="date-pop"
          ref={popRef}
          onKeyDown={onPopKey}
          style={
            position === null
              ? { position: 'fixed', top: 0, left: 0, visibility: 'hidden' }
              : { position: 'fixed', top: position.top, left: position.left }
          }
        >
          <div className="date-pop-head">
            <button
              type="button"
              className="icon-button"
              aria-label="Previous month"
              data-testid="date-prev"
              disabled={!canChangeMonth(focusDay, -1, min, max)}
              onClick={() => moveFocus(addMonths(focusDay, -1), false)}
            >
              <ChevronLeft size={20} aria-hidden="true" />
            </button>
            <h2 className="date-title" aria-live="polite" data-testid="date-title">
              {monthTitle(shown)}
            </h2>
            <button
              type="button"
              className="icon-button"
              aria-label="Next month"
              data-testid="date-next"
              disabled={!canChangeMonth(focusDay, 1, min, max)}
              onClick={() => moveFocus(addMonths(focusDay, 1), false)}
            >
              <ChevronRight size={20} aria-hidden="true" />
            </button>
          </div>
          <table className="date-grid" role="grid" aria-label={monthTitle(shown)}>
            <thead>
              <tr>
                {datePickerNames.twoLetterWeekdays.map((name, i) => (
                  <th key={name} scope="col">
                    <abbr title={datePickerNames.weekdays[i]}>{name}</abbr>
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {monthGrid(shown.getFullYear(), shown.getMonth()).map((week, w) => (
                <tr key={w}>
                  {week.map((number, d) => {
                    if (number === null) return <td key={d} />;
                    const day = dayText(new Date(shown.getFullYear(), shown.getMonth(), number));
                    const isToday = day === today;
                    const isChosen = day === chosen;
                    return (
                      <td key={d}>
                        <button
                          type="button"
                          className={`date-day${isChosen ? ' is-chosen' : ''}${isToday ? ' is-today' : ''}`}
                          data-day={day}
                          tabIndex={day === focusDay ? 0 : -1}
                          disabled={!dayInRange(day, min, max)}
                          aria-pressed={isChosen}
                          aria-current={isToday ? 'date' : undefined}
                          aria-label={`${longDayLabel(day)}${isToday ? ', today' : ''}`}
                          onFocus={() => setFocusDay(day)}
                          onClick={() => pick(day)}
                        >
                          {number}
                        </button>
                      </td>
                    );
                  })}
                </tr>
              ))}
            </tbody>
          </table>
          <div className="date-pop-foot">
            {clearable && chosen !== null ? (
              <button type="button" className="button button-quiet" data-testid="date-clear" onClick={() => pick(null)}>
                No date
              </button>
            ) : (
              <span />
            )}
            <button
              type="button"
              className="button button-quiet"
              data-testid="date-today"
              disabled={!dayInRange(today, min, max)}
              onClick={() => pick(today)}
            >
              Today
            </button>
          </div>
        </div>,
        document.body,
      )
    : null;

  return (
    <>
      <button
        type="button"
        id={id}
        ref={fieldRef}
        className={`date-field${open ? ' is-open' : ''}${compact ? ' is-compact' : ''}`}
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-label={`${label}: ${fieldText || placeholder}`}
        data-testid={testId}
        data-value={chosen ?? ''}
        disabled={disabled}
        onClick={() => (open ? close(true) : openPicker())}
      >
        <CalendarDays size={18} aria-hidden="true" className="date-field-icon" />
        <span className={`date-field-text${chosen === null ? ' is-empty' : ''}`}>{fieldText || placeholder}</span>
        {!compact && <ChevronDown size={18} aria-hidden="true" className="date-field-chevron" />}
      </button>
      {pop}
    </>
  );
}
