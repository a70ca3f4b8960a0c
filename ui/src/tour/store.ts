// Whether the walkthrough is open and at which step.
import { create } from 'zustand';
import { tourSteps } from './steps';

interface TourStore {
  active: boolean;
  index: number;
  /** The first-run start has happened in this page's life. */
  startedOnLoad: boolean;
  /** Opens at step 1, also when already open. */
  start(): void;
  /** The first-run start: at most once per page load, never while open. */
  startOnLoad(): void;
  /** The next step; on the last one, finishes. */
  next(): void;
  back(): void;
  finish(): void;
}

export const useTourStore = create<TourStore>()((set, get) => ({
  active: false,
  index: 0,
  startedOnLoad: false,

  start: () => set({ active: true, index: 0 }),
  startOnLoad: () => {
    const { startedOnLoad, active } = get();
    if (startedOnLoad) return;
    set(active ? { startedOnLoad: true } : { active: true, index: 0, startedOnLoad: true });
  },
  next: () => {
    const { index } = get();
    if (index >= tourSteps.length - 1) get().finish();
    else set({ index: index + 1 });
  },
  back: () => set({ index: Math.max(0, get().index - 1) }),
  finish: () => set({ active: false, index: 0 }),
}));
