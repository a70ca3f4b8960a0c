// The Activity view: every change Kelbo made to the user's files, grouped by batch and by day,
// with Undo and Show in folder.
import { History } from 'lucide-react';
import { useEffect } from 'react';
import { Notice } from '../frame/Notice';
import { groupByDay, pageSizes, takeFromGroups, usePaging } from '../frame/paging';
import { ShowMore } from '../frame/ShowMore';
import { SkeletonRows } from '../frame/SkeletonRows';
import type { ViewProps } from '../frame/ViewPlaceholder';
import { BatchBlock, SingleRow } from './ActivityEntries';
import { activityFirstPage, groupBatches } from './opText';
import { useActivityStore } from './store';

/** Activity grows by two of its pages a step. */
const activityStep = pageSizes.activity * 2;

export function ActivityView({ info }: ViewProps) {
  const entries = useActivityStore((state) => state.entries);
  const error = useActivityStore((state) => state.error);

  useEffect(() => {
    void useActivityStore.getState().open();
  }, []);

  const listEntries = groupBatches(entries ?? []);
  const days = groupByDay(listEntries, (entry) => entry.createdAt);
  const firstPage = activityFirstPage(days);
  const paging = usePaging(firstPage, activityStep, entries === null ? 'loading' : 'loaded');
  const shown = Math.max(paging.shown, firstPage);

  let body;
  if (entries === null) body = error === null ? <SkeletonRows label="Loading activity" rows={4} /> : null;
  else if (entries.length === 0)
    body = (
      <div className="card empty">
        <span className="empty-mark" aria-hidden="true">
          <History size={26} />
        </span>
        <strong className="empty-title">Nothing yet</strong>
        When Kelbo files something or you move a file, it shows up here.
      </div>
    );
  else
    body = (
      <>
        {takeFromGroups(days, shown).map((day, i) => {
          const titleId = `activity-day-${i}`;
          return (
            <section className="section" aria-labelledby={titleId} key={day.title}>
              <h2 className="day-title" id={titleId}>
                {day.title}
              </h2>
              <div className="rows activity-list">
                {day.items.map((entry) =>
                  entry.type === 'batch' ? (
                    <BatchBlock key={`b:${entry.batch}:${entry.ops[0].id}`} batch={entry.batch} ops={entry.ops} createdAt={entry.createdAt} roots={info.roots} />
                  ) : (
                    <SingleRow key={entry.op.id} op={entry.op} roots={info.roots} />
                  ),
                )}
              </div>
            </section>
          );
        })}
        <ShowMore
          shown={Math.min(shown, listEntries.length)}
          total={listEntries.length}
          step={activityStep}
          onMore={paging.more}
          testId="activity-more"
        />
      </>
    );

  return (
    <section className="view activity-view" data-testid="activity-view">
      <header className="view-head">
        <h1 className="view-title">Activity</h1>
        <p className="view-lead">Everything Kelbo changed, and everything you changed through it. Undo puts it back.</p>
      </header>
      {error !== null && (
        <Notice text={error} onRetry={() => void useActivityStore.getState().load()} testId="activity-load-failed" />
      )}
      {body}
    </section>
  );
}
