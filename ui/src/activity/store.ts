// The Activity view's list of journal entries, loaded each time the view opens and after each
// undo made from it. A failed load keeps what was shown and says why.
import { create } from 'zustand';
import { api, sendLog } from '../frame/commands';
import { errorText, failureText } from '../frame/errors';
import type { Op } from '../frame/types';

export interface ActivityStore {
  /** Null while the first load of this opening runs. */
  entries: Op[] | null;
  error: string | null;
  /** Forgets the last opening's list and loads it anew. */
  open(): Promise<void>;
  load(): Promise<void>;
}

export const useActivityStore = create<ActivityStore>()((set, get) => ({
  entries: null,
  error: null,

  open: () => {
    set({ entries: null, error: null });
    return get().load();
  },

  load: async () => {
    try {
      const entries = await api.activity();
      set({ entries, error: null });
    } catch (failure) {
      console.warn('Kelbo: could not load Activity', failureText(failure));
      const text = errorText(failure);
      sendLog('error', text);
      set({ error: text });
    }
  },
}));
