// Where the walkthrough's card goes, and the arrow from the card to the highlighted element.
// Everything is in window coordinates.

export interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export type CardSide = 'below' | 'above' | 'right' | 'left';

export interface CardPlace {
  top: number;
  left: number;
  side: CardSide;
  fits: boolean;
}

/** The least distance between the card and the window's edges. */
export const tourMargin = 16;
/** Between the card and the highlighted element. */
export const tourGap = 24;
/** The hole and ring reach this far beyond the element on every side. */
export const tourPadding = 8;
export const unmeasuredCard: Size = { width: 360, height: 200 };
export const fallbackSize: Size = { width: 320, height: 80 };

const bottom = (r: Rect) => r.top + r.height;
const right = (r: Rect) => r.left + r.width;
const hold = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

export function overlapArea(a: Rect, b: Rect): number {
  const width = Math.min(right(a), right(b)) - Math.max(a.left, b.left);
  const height = Math.min(bottom(a), bottom(b)) - Math.max(a.top, b.top);
  return width <= 0 || height <= 0 ? 0 : width * height;
}

/** The element's rectangle grown by `tourPadding` on every side. */
export function paddedRect(r: Rect): Rect {
  return {
    top: r.top - tourPadding,
    left: r.left - tourPadding,
    width: r.width + 2 * tourPadding,
    height: r.height + 2 * tourPadding,
  };
}

/** The fallback rectangle in the middle of the window, for a step whose anchor is missing. */
export function fallbackRect(viewport: Size): Rect {
  return {
    top: viewport.height / 2 - fallbackSize.height / 2,
    left: viewport.width / 2 - fallbackSize.width / 2,
    ...fallbackSize,
  };
}

export function placeTourCard(target: Rect, card: Size, viewport: Size, topLimit: number): CardPlace {
  const { width: w, height: h } = card;
  const { width: W, height: H } = viewport;
  const top = Math.max(tourMargin, topLimit);
  // The lower bound wins when the window is too small.
  const clampX = (x: number) => Math.max(tourMargin, Math.min(x, W - tourMargin - w));
  const clampY = (y: number) => Math.max(top, Math.min(y, H - tourMargin - h));

  const places: Record<CardSide, { top: number; left: number }> = {
    below: { top: bottom(target) + tourGap, left: clampX(target.left) },
    above: { top: target.top - tourGap - h, left: clampX(target.left) },
    right: { top: clampY(target.top), left: right(target) + tourGap },
    left: { top: clampY(target.top), left: target.left - tourGap - w },
  };
  const order: CardSide[] =
    target.width >= w / 2 ? ['below', 'right', 'above', 'left'] : ['right', 'above', 'left', 'below'];
  const cardAt = (p: { top: number; left: number }): Rect => ({ ...p, width: w, height: h });
  const fitsWindow = (p: { top: number; left: number }) =>
    p.top >= top && p.left >= tourMargin && p.top + h <= H - tourMargin && p.left + w <= W - tourMargin;

  for (const side of order) {
    const place = places[side];
    if (fitsWindow(place) && overlapArea(cardAt(place), target) === 0) return { ...place, side, fits: true };
  }

  let best: CardPlace | null = null;
  let bestOverlap = Infinity;
  for (const side of order) {
    const place = { top: clampY(places[side].top), left: clampX(places[side].left) };
    const overlap = overlapArea(cardAt(place), target);
    if (overlap < bestOverlap) {
      best = { ...place, side, fits: false };
      bestOverlap = overlap;
    }
  }
  return best as CardPlace;
}

/** Where the arrow leaves the card: on the card's edge that faces the target. */
export function tourArrowStart(target: Rect, place: CardPlace, card: Size): Point {
  const centreX = target.left + target.width / 2;
  const x = hold(centreX, place.left + 32, place.left + card.width - 32);
  const y = place.top + Math.min(card.height / 2, 60);
  switch (place.side) {
    case 'below':
      return { x, y: place.top };
    case 'above':
      return { x, y: place.top + card.height };
    case 'right':
      return { x: place.left, y };
    case 'left':
      return { x: place.left + card.width, y };
  }
}

/** Where the arrow ends: just beside, above or below the target, whichever faces the start. */
export function tourArrowEnd(target: Rect, start: Point): Point {
  const centre = { x: target.left + target.width / 2, y: target.top + target.height / 2 };
  const dx = start.x - centre.x;
  const dy = start.y - centre.y;
  if (Math.abs(dx) * target.height > Math.abs(dy) * target.width) {
    return {
      x: dx > 0 ? right(target) + 4 : target.left - 4,
      y: hold(start.y, target.top + 12, bottom(target) - 12),
    };
  }
  return {
    x: hold(start.x, target.left + 12, right(target) - 12),
    y: dy > 0 ? bottom(target) + 4 : target.top - 4,
  };
}

/** The curve's control point: the middle, bent sideways for a card above or below, down otherwise. */
export function tourArrowControl(start: Point, end: Point, side: CardSide): Point {
  const middle = { x: (start.x + end.x) / 2, y: (start.y + end.y) / 2 };
  return side === 'below' || side === 'above' ? { x: middle.x + 40, y: middle.y } : { x: middle.x, y: middle.y + 30 };
}

export function tourArrowPath(start: Point, control: Point, end: Point): string {
  return `M ${start.x} ${start.y} Q ${control.x} ${control.y} ${end.x} ${end.y}`;
}
