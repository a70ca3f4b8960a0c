// The Find view's state for the life of the page: the search and its filters, the last result,
// the selected rows and the previewed file. Only the newest refresh's answer is ever applied.
import { create } from 'zustand';
import { useAppStore } from '../frame/appStore';
import { api, sendLog } from '../frame/commands';
import { errorText, failureText } from '../frame/errors';
import type { FindResult, Template } from '../frame/types';
import { allResultPaths, dateChipRange, findSettings, hasSearchWords } from './filters';
import type { DateChipId } from './filters';

/** Typing searches this long after the last keystroke. */
export const searchDelay = 180;

export interface FindStore {
  query: string;
  dateChip: DateChipId;
  kinds: string[];
  sources: string[];
  moreFilters: boolean;
  result: FindResult | null;
  /** Paths of the selected rows, in the order they were selected. */
  selected: string[];
  previewPath: string | null;
  /** The one file whose name is being typed in its row. */
  renaming: string | null;
  /** A refresh that is not quiet is under way. */
  loading: boolean;
  /** The last refresh failed. */
  failed: boolean;
  /** The template shelf as the last successful load answered it. */
  templates: Template[];

  setQuery(text: string): void;
  setDateChip(chip: DateChipId): void;
  toggleKind(kind: string): void;
  toggleSource(source: string): void;
  setMoreFilters(open: boolean): void;
  clearFilters(): void;
  /** Runs the search again; quiet shows no loading state. Never rejects. */
  refresh(quiet?: boolean): Promise<void>;
  toggleSelected(path: string): void;
  clearSelection(): void;
  setPreview(path: string | null): void;
  setRenaming(path: string | null): void;
  /** Words or a filter: the view shows results rather than the home view. */
  isSearching(): boolean;
  /** Reloads the template shelf; a failure keeps the last list and shows the error toast. */
  loadTemplates(): Promise<void>;
}

let lastRefresh = 0;
let searchTimer: ReturnType<typeof setTimeout> | undefined;

function toggled(list: string[], entry: string): string[] {
  return list.includes(entry) ? list.filter((item) => item !== entry) : [...list, entry];
}

export const useFindStore = create<FindStore>()((set, get) => ({
  query: '',
  dateChip: 'all',
  kinds: [],
  sources: [],
  moreFilters: false,
  result: null,
  selected: [],
  previewPath: null,
  renaming: null,
  loading: false,
  failed: false,
  templates: [],

  setQuery: (text) => {
    set({ query: text });
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => void get().refresh(), searchDelay);
  },

  setDateChip: (chip) => {
    set({ dateChip: chip });
    void get().refresh();
  },

  toggleKind: (kind) => {
    set({ kinds: toggled(get().kinds, kind) });
    void get().refresh();
  },

  toggleSource: (source) => {
    set({ sources: toggled(get().sources, source) });
    void get().refresh();
  },

  setMoreFilters: (open) => set({ moreFilters: open }),

  clearFilters: () => {
    set({ dateChip: 'all', kinds: [], sources: [] });
    void get().refresh();
  },

  refresh: async (quiet = false) => {
    const number = ++lastRefresh;
    const { query, dateChip, kinds, sources } = get();
    const span = dateChipRange(dateChip, findSettings(useAppStore.getState().info), new Date());
    if (!quiet) set({ loading: true });
    try {
      const result = await api.find(query, { ...span, kinds, sources });
      if (number !== lastRefresh) return;
      const listed = new Set(allResultPaths(result));
      const { selected, previewPath } = get();
      set({
        result,
        loading: false,
        failed: false,
        selected: selected.filter((path) => listed.has(path)),
        previewPath: previewPath !== null && listed.has(previewPath) ? previewPath : null,
      });
    } catch (failure) {
      if (number !== lastRefresh) return;
      console.warn('Kelbo: search failed', failureText(failure));
      sendLog('error', errorText(failure));
      set({ loading: false, failed: true });
    }
  },

  toggleSelected: (path) => set({ selected: toggled(get().selected, path) }),
  clearSelection: () => set({ selected: [] }),
  setPreview: (path) => set({ previewPath: path }),
  setRenaming: (path) => set({ renaming: path }),

  isSearching: () => {
    const { query, dateChip, kinds, sources } = get();
    return hasSearchWords(query) || dateChip !== 'all' || kinds.length > 0 || sources.length > 0;
  },

  loadTemplates: async () => {
    try {
      set({ templates: await api.templates() });
    } catch (failure) {
      useAppStore.getState().fail(failure);
    }
  },
}));
