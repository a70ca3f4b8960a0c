// The Find view's store, as far as the frame uses it: the search and its refresh, where the
// newest refresh wins. The view itself extends it with its chips, selection and preview.
import { create } from 'zustand';
import { api, sendLog } from '../frame/commands';
import { errorText } from '../frame/errors';

interface FindStore {
  query: string;
  kinds: string[];
  sources: string[];
  result: unknown;
  /** A refresh that is not quiet is under way. */
  loading: boolean;
  /** The last refresh failed. */
  failed: boolean;
  /** Runs the search again; quiet shows no loading state. Never rejects. */
  refresh(quiet?: boolean): Promise<void>;
}

let lastRefresh = 0;

export const useFindStore = create<FindStore>()((set, get) => ({
  query: '',
  kinds: [],
  sources: [],
  result: null,
  loading: false,
  failed: false,

  refresh: async (quiet = false) => {
    const number = ++lastRefresh;
    const { query, kinds, sources } = get();
    if (!quiet) set({ loading: true });
    try {
      const result = await api.find(query, { kinds, sources });
      if (number !== lastRefresh) return;
      set({ result, loading: false, failed: false });
    } catch (failure) {
      if (number !== lastRefresh) return;
      console.warn('Kelbo: search failed', failure);
      sendLog('error', errorText(failure));
      set({ loading: false, failed: true });
    }
  },
}));
