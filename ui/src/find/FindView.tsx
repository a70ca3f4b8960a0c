// The first view: the search box, the chips, and either the results of a search or the home view,
// with the preview pane beside them.
import { Info, LoaderCircle, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef } from 'react';
import { ActionBar } from '../actions/ActionBar';
import { useAppStore } from '../frame/appStore';
import { focusCard } from '../frame/focus';
import { keepHeldPlace } from '../frame/heldPlace';
import type { ViewProps } from '../frame/ViewPlaceholder';
import { browserNoticeText } from '../settings/browsers';
import { FilterChips } from './FilterChips';
import { findSettings } from './filters';
import { HomeColumn } from './HomeColumn';
import { PreviewPane } from './PreviewPane';
import { focusFirstRow } from './rowFocus';
import { ResultsColumn } from './ResultsColumn';
import { statusLineText } from './statusLine';
import { useFindStore } from './store';

function SearchBox() {
  const query = useFindStore((state) => state.query);
  const busy = useFindStore((state) => state.loading && state.isSearching());
  const input = useRef<HTMLInputElement>(null);

  // The view comes back where she left it: taking the focus does not scroll it.
  useEffect(() => input.current?.focus({ preventScroll: true }), []);

  return (
    <div className="search" data-tour="search">
      <input
        ref={input}
        type="search"
        className="search-input"
        placeholder="Type a name, a student, or a word inside the file"
        aria-label="Find a file"
        autoComplete="off"
        spellCheck={false}
        data-testid="search-input"
        value={query}
        onChange={(event) => useFindStore.getState().setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'ArrowDown' && !event.altKey && focusFirstRow()) event.preventDefault();
        }}
      />
      {busy && <LoaderCircle size={22} className="spinner search-spinner" role="status" aria-label="Searching" />}
      {query !== '' ? (
        <button
          type="button"
          className="icon-button search-clear"
          aria-label="Clear search"
          title="Clear search"
          onClick={() => {
            useFindStore.getState().setQuery('');
            input.current?.focus();
          }}
        >
          <X size={20} aria-hidden="true" />
        </button>
      ) : (
        <span className="search-hint" aria-hidden="true">
          <kbd>Ctrl</kbd> <kbd>F</kbd>
        </span>
      )}
    </div>
  );
}

/** While some browser saves downloads elsewhere: what to do about it, one click from Settings. */
function BrowserNotice() {
  const text = useAppStore((state) => browserNoticeText(state.browsers));
  if (text === null) return null;
  return (
    <p className="notice" data-testid="browser-notice">
      <Info size={18} aria-hidden="true" className="notice-icon" />
      <span className="notice-text">{text}</span>
      <button
        type="button"
        className="button button-quiet"
        onClick={() => {
          useAppStore.getState().setView('settings');
          void focusCard('browsers-card');
        }}
      >
        How to fix
      </button>
    </p>
  );
}

export function FindView({ info }: ViewProps) {
  const result = useFindStore((state) => state.result);
  const searching = useFindStore((state) => state.isSearching());
  const previewing = useFindStore((state) => state.previewPath !== null);
  const index = result?.index ?? info.index;
  const status = statusLineText(index, info.sortedThisWeek);

  useEffect(() => {
    void useFindStore.getState().refresh();
    void useFindStore.getState().loadTemplates();
  }, []);
  // A row she pinned or unpinned stays where it was while the Pinned section comes or goes above it.
  useLayoutEffect(keepHeldPlace, [result]);

  return (
    <section className="view find-view" data-testid="find-view">
      <header className="view-head">
        <h1 className="view-title">Find a file</h1>
        {status !== null && (
          <p className="status-line" data-testid="status-line">
            {status}
          </p>
        )}
        <BrowserNotice />
      </header>
      {/* The pane stands beside the search box too, so its text gets the window's height. */}
      <div className={previewing ? 'find-layout has-preview' : 'find-layout'}>
        <div className="find-column">
          <SearchBox />
          <FilterChips settings={findSettings(info)} />
          {searching ? <ResultsColumn roots={info.roots} scanning={index.scanning} /> : <HomeColumn roots={info.roots} />}
        </div>
        <PreviewPane roots={info.roots} />
      </div>
      <ActionBar onRename={(path) => useFindStore.getState().setRenaming(path)} />
    </section>
  );
}
