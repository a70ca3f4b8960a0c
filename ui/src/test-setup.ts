import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/react';

// A findBy or waitFor ends as soon as what it waits for holds; its limit is a safety net that a
// busy machine does not reach.
configure({ asyncUtilTimeout: 30_000 });

// jsdom lays nothing out: give it the few layout facts the page relies on.
class NoResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= NoResizeObserver as unknown as typeof ResizeObserver;

window.matchMedia ??= (query: string) =>
  ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener() {},
    removeEventListener() {},
    addListener() {},
    removeListener() {},
    dispatchEvent: () => false,
  }) as MediaQueryList;

// Rendered = attached and not hidden by display none on itself or an ancestor (inline styles,
// the `hidden` attribute), which is what the focus functions ask of offsetParent.
Object.defineProperty(HTMLElement.prototype, 'offsetParent', {
  configurable: true,
  get(this: HTMLElement) {
    if (!this.isConnected) return null;
    for (let node: HTMLElement | null = this; node; node = node.parentElement) {
      if (node.hidden || node.style.display === 'none') return null;
    }
    return this.parentElement;
  },
});

Element.prototype.scrollIntoView ??= function scrollIntoView() {};
Element.prototype.scrollTo ??= function scrollTo() {};
