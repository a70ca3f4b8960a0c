// The home view: pinned files, pins whose file moved, and the recent downloads by day.
import { Download } from 'lucide-react';
import { useAppStore } from '../frame/appStore';
import { api } from '../frame/commands';
import { Notice } from '../frame/Notice';
import { groupByDay, pageSizes, takeFromGroups, usePaging } from '../frame/paging';
import { lastComponent, nameStem } from '../frame/places';
import { ShowMore } from '../frame/ShowMore';
import type { FileHit } from '../frame/types';
import { TemplateShelf } from '../todo/templates';
import { tourSampleRows } from '../tour/steps';
import { useTourStore } from '../tour/store';
import { FileRow } from './FileRow';
import { useFindStore } from './store';

async function forgetPin(path: string): Promise<void> {
  try {
    await api.forgetPin(path);
  } catch (failure) {
    useAppStore.getState().fail(failure);
    return;
  }
  await useFindStore.getState().refresh();
}

function OrphanPins({ paths }: { paths: string[] }) {
  if (paths.length === 0) return null;
  return (
    <section className="section" aria-labelledby="orphan-pins-title">
      <h2 className="card-title" id="orphan-pins-title">
        Pinned files that moved
      </h2>
      {paths.map((path) => {
        const name = lastComponent(path);
        return (
          <div className="card orphan-pin" key={path}>
            <p>
              <strong>{name}</strong>
              <span className="orphan-note">Moved or deleted outside Kelbo.</span>
            </p>
            <div className="orphan-actions">
              <button type="button" className="button" onClick={() => useFindStore.getState().setQuery(nameStem(name))}>
                Search for it
              </button>
              <button type="button" className="button button-subtle" onClick={() => void forgetPin(path)}>
                Forget
              </button>
            </div>
          </div>
        );
      })}
    </section>
  );
}

function RecentDownloads({ roots }: { roots: readonly string[] }) {
  const result = useFindStore((state) => state.result);
  const failed = useFindStore((state) => state.failed);
  const tourActive = useTourStore((state) => state.active);
  const { shown, more } = usePaging(pageSizes.recent, pageSizes.recent);

  const recent = result?.recent ?? [];
  // A pinned download shows twice; its rename field opens in the pinned row only.
  const pinned = new Set((result?.pinned ?? []).map((file) => file.path));
  const samples = tourActive && recent.length === 0;
  const rows: FileHit[] = samples ? tourSampleRows : recent;
  const days = takeFromGroups(
    groupByDay(rows, (file) => file.downloadedAt ?? file.modified),
    shown,
  );

  let body;
  if (rows.length > 0)
    body = (
      <>
        {days.map((day, dayIndex) => (
          <div className="day-group" data-testid="recent-day" key={day.title + dayIndex}>
            <h3 className="day-title">{day.title}</h3>
            <div className="rows">
              {day.items.map((file, i) => (
                <FileRow
                  key={file.path}
                  file={file}
                  roots={roots}
                  sample={samples}
                  tourOpen={dayIndex === 0 && i === 0}
                  renameHere={!pinned.has(file.path)}
                />
              ))}
            </div>
          </div>
        ))}
        <ShowMore
          shown={Math.min(shown, rows.length)}
          total={rows.length}
          step={pageSizes.recent}
          onMore={more}
          testId="recent-more"
        />
      </>
    );
  else if (result === null && failed)
    body = (
      <Notice
        text="Kelbo could not read its list right now. Try again in a moment."
        onRetry={() => void useFindStore.getState().refresh()}
        testId="find-load-failed"
      />
    );
  else
    body = (
      <div className="card empty">
        <span className="empty-mark" aria-hidden="true">
          <Download size={26} />
        </span>
        <strong className="empty-title">Nothing downloaded yet</strong>
        New downloads appear here, newest first. To file one, right-click it in your file manager and choose Move to Kelbo, or drop it on this window.
      </div>
    );

  return (
    <section className="section" data-testid="recent" aria-labelledby="recent-title">
      <h2 className="card-title" id="recent-title">
        Recent downloads
      </h2>
      {body}
    </section>
  );
}

export function HomeColumn({ roots }: { roots: readonly string[] }) {
  const result = useFindStore((state) => state.result);
  const failed = useFindStore((state) => state.failed);
  const pinned = result?.pinned ?? [];

  return (
    <>
      {failed && result !== null && (
        <Notice
          quiet
          text="Kelbo could not refresh this list, so it may be out of date. Try again in a moment."
          onRetry={() => void useFindStore.getState().refresh()}
          testId="find-refresh-failed"
        />
      )}
      {pinned.length > 0 && (
        <section className="section" data-testid="pinned" aria-labelledby="pinned-title">
          <h2 className="card-title" id="pinned-title">
            Pinned
          </h2>
          <div className="rows">
            {pinned.map((file) => (
              <FileRow key={file.path} file={file} roots={roots} compact />
            ))}
          </div>
        </section>
      )}
      <OrphanPins paths={result?.orphanPins ?? []} />
      <TemplateShelf />
      <RecentDownloads roots={roots} />
    </>
  );
}
