// The results of a search: a live count, one row per group of files, paged by twenty.
import { SearchX } from 'lucide-react';
import { useAppStore } from '../frame/appStore';
import { focusNow, searchBoxSelector } from '../frame/focus';
import { Notice } from '../frame/Notice';
import { pageSizes, usePaging } from '../frame/paging';
import { ShowMore } from '../frame/ShowMore';
import { SkeletonRows } from '../frame/SkeletonRows';
import { FileRow } from './FileRow';
import { activeFilterNames, findSettings } from './filters';
import { fileCountText } from './statusLine';
import { useFindStore } from './store';

/** Said when filters left nothing: which ones are on, so that a missing file is not taken for lost. */
function filtersOnText(names: readonly string[]): string {
  return `Filters are on: ${names.join(', ')}. Clear them to look through every file.`;
}

export function ResultsColumn({ roots, scanning }: { roots: readonly string[]; scanning: boolean }) {
  const result = useFindStore((state) => state.result);
  const loading = useFindStore((state) => state.loading);
  const failed = useFindStore((state) => state.failed);
  const query = useFindStore((state) => state.query);
  const dateChip = useFindStore((state) => state.dateChip);
  const kinds = useFindStore((state) => state.kinds);
  const sources = useFindStore((state) => state.sources);
  const { refresh, clearFilters } = useFindStore.getState();
  const info = useAppStore((state) => state.info);
  // Filters folded away under "More filters" can hide every match: the empty card names them.
  const filterNames = activeFilterNames({ dateChip, kinds, sources }, findSettings(info), new Date());
  // Typing a blank at the end is no new search: the key uses the trimmed text.
  const { shown, more } = usePaging(
    pageSizes.results,
    pageSizes.results,
    JSON.stringify([query.trim(), dateChip, kinds, sources]),
  );

  const groups = result?.groups ?? [];
  const count = result === null || (loading && groups.length === 0) ? '' : fileCountText(groups.length);

  let body;
  if (loading && groups.length === 0 && !failed) body = <SkeletonRows label="Searching" />;
  else if (groups.length === 0)
    body = failed ? null : (
      <div className="card empty">
        <span className="empty-mark" aria-hidden="true">
          <SearchX size={26} />
        </span>
        <strong className="empty-title">Nothing matched yet</strong>
        {filterNames.length > 0 && <span data-testid="filters-on">{filtersOnText(filterNames)}</span>}
        {scanning
          ? 'Kelbo is still reading your files. Try again in a minute.'
          : filterNames.length === 0 && 'Try fewer words, or a word you remember from inside the file.'}
        {(filterNames.length > 0 || query.trim() === '') && (
          <button
            type="button"
            className="button"
            onClick={() => {
              // The button goes with the card it stands in: the focus goes on to the search box.
              focusNow(searchBoxSelector);
              clearFilters();
            }}
          >
            Clear filters
          </button>
        )}
      </div>
    );
  else
    body = (
      <>
        <div className="rows">
          {groups.slice(0, shown).map((group) => (
            <FileRow
              key={group.latest.path}
              file={group.latest}
              roots={roots}
              latest
              others={group.others}
              sameName={group.sameName}
            />
          ))}
        </div>
        <ShowMore
          shown={Math.min(shown, groups.length)}
          total={groups.length}
          step={pageSizes.results}
          onMore={more}
          testId="results-more"
        />
      </>
    );

  return (
    <section className="section" data-testid="results" aria-labelledby="results-title">
      <div className="section-head">
        <h2 className="card-title" id="results-title">
          Results
        </h2>
        <span className="section-count" data-testid="result-count" aria-live="polite">
          {count}
        </span>
      </div>
      {failed && (
        <Notice
          quiet
          text="Search is not available right now. Try again in a moment."
          onRetry={() => void refresh()}
          testId="search-failed"
        />
      )}
      {body}
    </section>
  );
}
