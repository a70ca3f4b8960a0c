import {
  overlapArea,
  paddedRect,
  placeTourCard,
  tourArrowControl,
  tourArrowEnd,
  tourArrowPath,
  tourArrowStart,
} from './geometry';
import type { CardPlace, Rect } from './geometry';

const rect = (left: number, top: number, width: number, height: number): Rect => ({ left, top, width, height });
const card = { width: 360, height: 200 };
const window1180 = { width: 1180, height: 760 };

describe('overlapArea', () => {
  it.each([
    ['apart', rect(0, 0, 10, 10), rect(20, 0, 10, 10), 0],
    ['touching edges', rect(0, 0, 10, 10), rect(10, 0, 10, 10), 0],
    ['in part', rect(0, 0, 10, 10), rect(5, 6, 10, 10), 20],
    ['one inside the other', rect(0, 0, 100, 100), rect(10, 10, 5, 4), 20],
    ['an empty rectangle', rect(0, 0, 0, 10), rect(0, 0, 10, 10), 0],
  ])('%s', (_, a, b, area) => {
    expect(overlapArea(a, b)).toBe(area);
    expect(overlapArea(b, a)).toBe(area);
  });
});

it('paddedRect grows the element by 8 on every side', () => {
  expect(paddedRect(rect(100, 50, 200, 40))).toEqual(rect(92, 42, 216, 56));
});

describe('placeTourCard', () => {
  it.each([
    ['a wide element with room below: below', rect(100, 100, 400, 50), 52, { top: 174, left: 100, side: 'below', fits: true }],
    ['a narrower one placed on its left', rect(1000, 100, 170, 50), 52, { top: 100, left: 616, side: 'left', fits: true }],
    ['below, held inside the right edge', rect(1000, 100, 180, 50), 52, { top: 174, left: 804, side: 'below', fits: true }],
    ['a wide element low in the window: above', rect(100, 600, 1000, 50), 52, { top: 376, left: 100, side: 'above', fits: true }],
    ['a wide element with room only to the right', rect(16, 100, 600, 600), 52, { top: 100, left: 640, side: 'right', fits: true }],
    ['a narrow sidebar button: right first', rect(4, 192, 64, 64), 52, { top: 192, left: 92, side: 'right', fits: true }],
    ['a narrow button at the right edge: above', rect(1100, 400, 60, 40), 52, { top: 176, left: 804, side: 'above', fits: true }],
    ['a narrow element in the top left corner, right of it held below the title bar', rect(4, 0, 64, 40), 52, { top: 52, left: 92, side: 'right', fits: true }],
  ])('%s', (_, target, topLimit, expected) => {
    expect(placeTourCard(target, card, window1180, topLimit)).toEqual(expected);
  });

  it('never goes above the top limit: a wide element under the title bar goes below, not above', () => {
    const place = placeTourCard(rect(100, 60, 900, 400), card, window1180, 52);
    expect(place).toEqual({ top: 484, left: 100, side: 'below', fits: true });
  });

  it('takes the clamped place with the least overlap when nothing fits', () => {
    const place = placeTourCard(rect(20, 40, 360, 220), card, { width: 400, height: 300 }, 52);
    expect(place).toEqual({ top: 84, left: 20, side: 'below', fits: false });
  });

  it('on equal overlap the earlier place in the order wins', () => {
    // The whole window is the element: every clamped place overlaps it by the card's area.
    const place = placeTourCard(rect(0, 0, 640, 480), { width: 320, height: 200 }, { width: 640, height: 480 }, 16);
    expect(place).toEqual({ top: 264, left: 16, side: 'below', fits: false });
  });

  it('in a 640 by 480 window the card stays 16 inside and below the title bar', () => {
    const small = { width: 320, height: 220 };
    for (const target of [rect(4, 100, 56, 56), rect(200, 70, 420, 60), rect(100, 380, 500, 90)]) {
      const place = placeTourCard(target, small, { width: 640, height: 480 }, 52);
      expect(place.left).toBeGreaterThanOrEqual(16);
      expect(place.left + small.width).toBeLessThanOrEqual(640 - 16);
      expect(place.top).toBeGreaterThanOrEqual(52);
      expect(place.top + small.height).toBeLessThanOrEqual(480 - 16);
    }
  });
});

describe('arrow', () => {
  const target = rect(100, 100, 400, 50); // centre (300, 125)
  const at = (side: CardPlace['side'], left: number, top: number): CardPlace => ({ side, left, top, fits: true });

  it.each([
    ['below: top edge, x of the centre', at('below', 100, 174), { x: 300, y: 174 }],
    ['below: x held 32 inside the card', at('below', 380, 174), { x: 412, y: 174 }],
    ['above: bottom edge', at('above', 100, 0), { x: 300, y: 200 }],
    ['right: left edge, 60 down', at('right', 524, 100), { x: 524, y: 160 }],
    ['left: right edge', at('left', 0, 100), { x: 360, y: 160 }],
  ])('start %s', (_, place, start) => {
    expect(tourArrowStart(target, place, card)).toEqual(start);
  });

  it('start on a short card comes down half its height', () => {
    expect(tourArrowStart(target, at('right', 524, 100), { width: 360, height: 80 })).toEqual({ x: 524, y: 140 });
  });

  it.each([
    ['from far right: beside it, y held 12 inside', { x: 900, y: 90 }, { x: 504, y: 112 }],
    ['from far left', { x: 0, y: 125 }, { x: 96, y: 125 }],
    ['from below: under it, x held 12 inside', { x: 560, y: 400 }, { x: 488, y: 154 }],
    ['from above', { x: 300, y: 0 }, { x: 300, y: 96 }],
  ])('end %s', (_, start, end) => {
    expect(tourArrowEnd(target, start)).toEqual(end);
  });

  it('bends the curve sideways for a card above or below, down for one beside', () => {
    const start = { x: 0, y: 0 };
    const end = { x: 100, y: 50 };
    expect(tourArrowControl(start, end, 'below')).toEqual({ x: 90, y: 25 });
    expect(tourArrowControl(start, end, 'left')).toEqual({ x: 50, y: 55 });
    expect(tourArrowPath(start, { x: 90, y: 25 }, end)).toBe('M 0 0 Q 90 25 100 50');
  });
});
