// The walkthrough over the live window: the dim layer with a hole around one element, a ring,
// a curved arrow from the card, and the card with Skip, Back and Next.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ArrowLeft, ArrowRight } from 'lucide-react';
import { isTabKey, trapFocus } from '../frame/focus';
import {
  fallbackRect,
  paddedRect,
  placeTourCard,
  tourArrowControl,
  tourArrowEnd,
  tourArrowPath,
  tourArrowStart,
  unmeasuredCard,
} from './geometry';
import type { Rect, Size } from './geometry';
import { tourSteps } from './steps';
import { useTourStore } from './store';

interface Measure {
  /** The highlighted rectangle; null when the step's anchor is not on the page. */
  target: Rect | null;
  viewport: Size;
  topLimit: number;
  card: Size;
}

function anchorOf(index: number): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-tour="${tourSteps[index].anchor}"]`);
}

function rectOf(element: Element): Rect {
  const box = element.getBoundingClientRect();
  return { top: box.top, left: box.left, width: box.width, height: box.height };
}

/** The card never goes above the title bar. */
function tourTopLimit(): number {
  const titlebar = document.querySelector('[data-testid="titlebar"]');
  return (titlebar ? titlebar.getBoundingClientRect().bottom : 0) + 8;
}

function viewportSize(): Size {
  return { width: window.innerWidth, height: window.innerHeight };
}

function cardSize(card: HTMLElement | null): Size {
  if (!card || card.offsetWidth === 0) return unmeasuredCard;
  return { width: card.offsetWidth, height: card.offsetHeight };
}

/** Scrolls the anchor into view so that the card can sit beside it, trying nearest, top, bottom. */
function bringIntoView(anchor: HTMLElement, card: Size): void {
  const fits = () => placeTourCard(paddedRect(rectOf(anchor)), card, viewportSize(), tourTopLimit()).fits;
  anchor.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  if (fits()) return;
  anchor.scrollIntoView({ block: 'start', inline: 'nearest' });
  if (fits()) return;
  anchor.scrollIntoView({ block: 'end', inline: 'nearest' });
}

function TourProgress({ index }: { index: number }) {
  return (
    <div className="tour-progress" aria-hidden="true">
      {tourSteps.map((step, i) => (
        <span key={step.anchor} className={i <= index ? 'tour-segment is-done' : 'tour-segment'} />
      ))}
    </div>
  );
}

function TourArrow({ target, measure, place }: { target: Rect; measure: Measure; place: ReturnType<typeof placeTourCard> }) {
  const start = tourArrowStart(target, place, measure.card);
  const end = tourArrowEnd(target, start);
  const control = tourArrowControl(start, end, place.side);
  return (
    <svg className="tour-arrow" aria-hidden="true" width="100%" height="100%">
      <defs>
        <marker
          id="tour-head"
          viewBox="0 0 10 10"
          refX="8"
          refY="5"
          markerWidth="8"
          markerHeight="8"
          markerUnits="userSpaceOnUse"
          orient="auto"
        >
          <path d="M 0 0 L 10 5 L 0 10 z" className="tour-head" />
        </marker>
      </defs>
      <path d={tourArrowPath(start, control, end)} className="tour-arrow-path" markerEnd="url(#tour-head)" />
    </svg>
  );
}

export function Walkthrough({ onFinish }: { onFinish: () => void }) {
  const active = useTourStore((state) => state.active);
  const index = useTourStore((state) => state.index);
  const next = useTourStore((state) => state.next);
  const back = useTourStore((state) => state.back);
  const finish = useTourStore((state) => state.finish);
  const cardRef = useRef<HTMLDivElement>(null);
  const primaryRef = useRef<HTMLButtonElement>(null);
  const finishRef = useRef(onFinish);
  finishRef.current = onFinish;
  const [measure, setMeasure] = useState<Measure | null>(null);

  const measureNow = useCallback(() => {
    const anchor = anchorOf(index);
    setMeasure({
      target: anchor ? paddedRect(rectOf(anchor)) : null,
      viewport: viewportSize(),
      topLimit: tourTopLimit(),
      card: cardSize(cardRef.current),
    });
  }, [index]);

  const showStep = useCallback(() => {
    const anchor = anchorOf(index);
    if (anchor) bringIntoView(anchor, cardSize(cardRef.current));
    measureNow();
  }, [index, measureNow]);

  // Listeners live only while open, and are set up again for each step.
  useLayoutEffect(() => {
    if (!active) return;
    showStep();
    const frame = requestAnimationFrame(showStep);
    window.addEventListener('resize', showStep);
    window.addEventListener('scroll', measureNow, true);
    window.addEventListener('animationend', measureNow, true);
    const observer = new ResizeObserver(measureNow);
    const anchor = anchorOf(index);
    if (anchor) observer.observe(anchor);
    const content = document.querySelector('[data-testid="main"] > *');
    if (content) observer.observe(content);
    if (cardRef.current) observer.observe(cardRef.current);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', showStep);
      window.removeEventListener('scroll', measureNow, true);
      window.removeEventListener('animationend', measureNow, true);
      observer.disconnect();
    };
  }, [active, index, showStep, measureNow]);

  useEffect(() => {
    if (active) primaryRef.current?.focus();
  }, [active, index]);

  const last = index === tourSteps.length - 1;
  const skip = useCallback(() => {
    finish();
    finishRef.current();
  }, [finish]);
  const advance = useCallback(() => {
    if (last) finishRef.current();
    next();
  }, [last, next]);

  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      const card = cardRef.current;
      if (event.key === 'Escape') {
        skip();
      } else if (event.key === 'Enter') {
        // A focused button of the card acts on its own.
        if (card && document.activeElement instanceof HTMLButtonElement && card.contains(document.activeElement)) return;
        event.preventDefault();
        advance();
      } else if (isTabKey(event) && card) {
        trapFocus(event, card);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active, skip, advance]);

  if (!active) return null;
  const step = tourSteps[index];
  const viewport = measure?.viewport ?? viewportSize();
  const target = measure?.target ?? null;
  const card = measure?.card ?? unmeasuredCard;
  const place = placeTourCard(target ?? fallbackRect(viewport), card, viewport, measure?.topLimit ?? 16);

  return (
    <div className="tour" data-testid="tour" role="dialog" aria-modal="true" aria-labelledby="tour-title">
      <svg className="tour-dim" aria-hidden="true" width="100%" height="100%">
        <defs>
          <mask id="tour-hole">
            <rect width="100%" height="100%" fill="#fff" />
            {target && <rect x={target.left} y={target.top} width={target.width} height={target.height} rx="16" fill="#000" />}
          </mask>
        </defs>
        <rect width="100%" height="100%" className="tour-dim-fill" mask="url(#tour-hole)" />
      </svg>
      {target && (
        <div
          className="tour-ring"
          style={{ top: target.top, left: target.left, width: target.width, height: target.height }}
        />
      )}
      {target && measure && <TourArrow target={target} measure={measure} place={place} />}
      <div className="tour-card" ref={cardRef} style={{ top: place.top, left: place.left }}>
        <TourProgress index={index} />
        <p className="tour-count">
          Step {index + 1} of {tourSteps.length}
        </p>
        <h2 id="tour-title" className="tour-title">
          {step.title}
        </h2>
        <p className="tour-text">{step.text}</p>
        <div className="tour-buttons">
          <button type="button" className="button button-quiet tour-skip" onClick={skip}>
            Skip
          </button>
          {index > 0 && (
            <button type="button" className="button" aria-label="Back" onClick={back}>
              <ArrowLeft size={18} aria-hidden="true" />
              Back
            </button>
          )}
          <button type="button" className="button button-primary" data-testid="tour-next" ref={primaryRef} onClick={advance}>
            {last ? (
              'Done'
            ) : (
              <>
                Next
                <ArrowRight size={18} aria-hidden="true" />
              </>
            )}
          </button>
        </div>
      </div>
    </div>
  );
}
