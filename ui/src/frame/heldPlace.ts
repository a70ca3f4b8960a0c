// A change to one row can add or take away content above it: pinning a recent download brings the
// Pinned section in over Recent downloads, and the row she pressed would drop from under the
// pointer. While such a change runs, the row's place on screen is held: after each commit of the
// lists, before it is painted, the main area is scrolled by as far as the row moved.

interface Held {
  row: Element;
  top: number;
}

let held: Held | null = null;

/** The file row that holds `element`, or the element itself when it is outside a row. */
export function enclosingRow(element: Element): Element {
  return element.closest('[data-testid="file-row"]') ?? element;
}

/** The first row of `path` in the part of the main area that shows, or null. */
export function shownRow(path: string): HTMLElement | null {
  const area = document.querySelector('[data-testid="main"]');
  if (area === null) return null;
  const { top, bottom } = area.getBoundingClientRect();
  const rows = area.querySelectorAll<HTMLElement>(`[data-testid="file-row"][data-path="${CSS.escape(path)}"]`);
  return (
    [...rows].find((row) => {
      const box = row.getBoundingClientRect();
      return box.height > 0 && box.bottom > top && box.top < bottom;
    }) ?? null
  );
}

/**
 * Runs `change` while `row` is held where it is now on screen; answers what `change` answers. A
 * row that is not on the page holds nothing.
 */
export async function holdingPlace<T>(row: Element | null, change: () => Promise<T>): Promise<T> {
  const hold = row !== null && row.isConnected ? { row, top: row.getBoundingClientRect().top } : null;
  held = hold;
  try {
    return await change();
  } finally {
    if (held === hold) held = null;
  }
}

/** Puts the held row back at its place: for a layout effect of the view that drew the lists. */
export function keepHeldPlace(): void {
  if (held === null || !held.row.isConnected) return;
  const area = held.row.closest<HTMLElement>('[data-testid="main"]');
  if (area === null) return;
  const moved = held.row.getBoundingClientRect().top - held.top;
  if (Math.abs(moved) >= 1) area.scrollTop += moved;
}
