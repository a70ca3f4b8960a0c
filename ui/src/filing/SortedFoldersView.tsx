// The Sorted folders view: what lies in School Files, a folder list on the left and the files of
// the chosen folder (and everything below it) on the right, grouped by folder, with the preview.
import { FolderOpen } from 'lucide-react';
import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useAppStore } from '../frame/appStore';
import { api, eventNames, listenEvent, sendLog } from '../frame/commands';
import { errorText } from '../frame/errors';
import { Notice } from '../frame/Notice';
import { pageSizes, usePaging } from '../frame/paging';
import { ShowMore } from '../frame/ShowMore';
import { SkeletonRows } from '../frame/SkeletonRows';
import type { ViewProps } from '../frame/ViewPlaceholder';
import { FileRow } from '../find/FileRow';
import { PreviewPane } from '../find/PreviewPane';
import { useFindStore } from '../find/store';
import './filing.css';
import { allFolders, buildFolderTree, fileCountText, folderGroups, folderTitle, toFileHit } from './sortedTree';
import type { FolderNode } from './sortedTree';
import type { SortedFile, SortedTree } from './types';

/** A burst of changes leads to one reload this long after the last one. */
const refreshDelay = 400;

function folderCountText(count: number): string {
  return count === 1 ? '1 folder' : `${count.toLocaleString()} folders`;
}

/**
 * The number beside a folder; assistive technology hears "Math, 3 files": the folder's name as
 * shown, then the count, so that the spoken name and the screen agree.
 */
function FolderCount({ count }: { count: number }) {
  return (
    <span className="sorted-folder-count">
      {count.toLocaleString()}
      <span className="visually-hidden">{count === 1 ? ' file' : ' files'}</span>
    </span>
  );
}

function FolderNodeItem({
  node,
  above,
  chosen,
  onPick,
}: {
  node: FolderNode;
  above: string | null;
  chosen: string | null;
  onPick: (folder: string) => void;
}) {
  const last = node.trail[node.trail.length - 1];
  const earlier = node.trail.slice(0, -1);
  return (
    <li>
      <button
        type="button"
        className="sorted-folder"
        data-testid="sorted-folder"
        data-folder={node.folder}
        aria-pressed={chosen === node.folder}
        title={folderTitle(node.folder)}
        onClick={() => onPick(node.folder)}
      >
        <span className="sorted-folder-name">
          {above !== null && <span className="sorted-folder-above">{above} &gt; </span>}
          {earlier.length > 0 && <span className="sorted-folder-earlier">{earlier.join(' > ')} &gt; </span>}
          {last}
          <span className="visually-hidden">, </span>
        </span>
        <FolderCount count={node.count} />
      </button>
      {node.children.length > 0 && (
        <ul className="sorted-folder-list">
          {node.children.map((child) => (
            <FolderNodeItem key={child.folder} node={child} above={last} chosen={chosen} onPick={onPick} />
          ))}
        </ul>
      )}
    </li>
  );
}

function FolderGroup({ folder, files, roots }: { folder: string; files: SortedFile[]; roots: readonly string[] }) {
  const { shown, more } = usePaging(pageSizes.results, pageSizes.results, folder === '' ? 'root' : folder);
  // Folder names hold spaces and slashes, which an id reference cannot carry.
  const headingId = useId();
  return (
    <section className="card sorted-group" data-testid="sorted-group" data-folder={folder} aria-labelledby={headingId}>
      <h2 className="sorted-group-title" id={headingId}>
        {folderTitle(folder)} <span className="section-count">{fileCountText(files.length)}</span>
      </h2>
      <div className="rows">
        {files.slice(0, shown).map((file) => (
          <FileRow key={file.path} file={toFileHit(file)} roots={roots} browse />
        ))}
      </div>
      <ShowMore shown={Math.min(shown, files.length)} total={files.length} step={pageSizes.results} onMore={more} testId="sorted-more" />
    </section>
  );
}

/**
 * Brings the top of the chosen folder's files into view when it is not: in a narrow window they
 * stand below the folder list, and further down the view they may have been scrolled past.
 */
function showFilesTop(files: HTMLElement): void {
  const area = files.closest('[data-testid="main"]');
  if (area === null) return;
  const view = area.getBoundingClientRect();
  const top = files.getBoundingClientRect().top;
  const firstRow = files.querySelector('[data-testid="file-row"]')?.getBoundingClientRect().bottom ?? top;
  if (top >= view.top && firstRow <= view.bottom) return;
  files.scrollIntoView({ block: 'start' });
}

function EmptyCard({ exists }: { exists: boolean }) {
  const setView = useAppStore((state) => state.setView);
  return (
    <div className="card empty" data-testid="folders-empty">
      <span className="empty-mark" aria-hidden="true">
        <FolderOpen size={28} />
      </span>
      <strong className="empty-title">{exists ? 'No files in School Files yet' : 'School Files is not there yet'}</strong>
      <span>
        {exists
          ? 'Move a download to Kelbo, or run Organize, and its folder appears here.'
          : 'Kelbo makes it the first time a file is filed.'}
      </span>
      <button type="button" className="button" onClick={() => setView('find')}>
        Go to Find
      </button>
    </div>
  );
}

export function SortedFoldersView({ info }: ViewProps) {
  const [tree, setTree] = useState<SortedTree | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  // Counts the picks, so that each one (the same folder again too) brings its files into view.
  const [picks, setPicks] = useState(0);
  const filesRef = useRef<HTMLDivElement>(null);
  const previewPath = useFindStore((state) => state.previewPath);

  const load = useCallback(async () => {
    try {
      const reply = (await api.sortedTree()) as SortedTree;
      setTree(reply);
      setLoadError(null);
    } catch (failure) {
      const text = errorText(failure);
      setLoadError(text);
      sendLog('error', text);
    }
  }, []);

  useEffect(() => {
    useFindStore.getState().setPreview(null);
    void load();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const listening = listenEvent(eventNames.changed, () => {
      clearTimeout(timer);
      timer = setTimeout(() => void load(), refreshDelay);
    });
    return () => {
      clearTimeout(timer);
      void listening.then((stop) => stop()).catch(() => undefined);
      useFindStore.getState().setPreview(null);
    };
  }, [load]);

  const nodes = useMemo(() => (tree === null ? [] : buildFolderTree(tree)), [tree]);
  const folders = useMemo(() => allFolders(nodes), [nodes]);
  useEffect(() => {
    if (chosen !== null && !folders.has(chosen)) setChosen(null);
  }, [chosen, folders]);

  const pick = (folder: string | null) => {
    setChosen(folder);
    setPicks((count) => count + 1);
  };
  useLayoutEffect(() => {
    if (picks > 0 && filesRef.current !== null) showFilesTop(filesRef.current);
  }, [picks]);

  const openSchoolFiles = async () => {
    try {
      await api.openSchoolFiles();
    } catch (failure) {
      useAppStore.getState().fail(failure);
    }
  };

  const groups = tree === null ? [] : folderGroups(tree, chosen !== null && folders.has(chosen) ? chosen : null);

  let body;
  if (tree === null) {
    body =
      loadError === null ? (
        <SkeletonRows label="Reading School Files" />
      ) : (
        <Notice text={loadError} onRetry={() => void load()} testId="folders-load-failed" />
      );
  } else if (!tree.exists || tree.total === 0) {
    body = <EmptyCard exists={tree.exists} />;
  } else {
    body = (
      <>
        {loadError !== null && (
          <Notice
            text="Kelbo could not refresh these folders, so this list may be out of date. Try again in a moment."
            onRetry={() => void load()}
            testId="folders-refresh-failed"
            quiet
          />
        )}
        {tree.truncated && (
          <p className="status-line" data-testid="sorted-truncated">
            Showing the first {tree.total.toLocaleString()} files. Open the folder in your file manager to see the rest.
          </p>
        )}
        <div className={previewPath !== null ? 'folders-layout has-preview' : 'folders-layout'} data-testid="sorted-layout">
          <nav className="card sorted-folders" aria-label="Folders in School Files" data-testid="sorted-folders">
            <ul className="sorted-folder-list is-top">
              <li>
                <button
                  type="button"
                  className="sorted-folder"
                  data-testid="sorted-folder-all"
                  aria-pressed={chosen === null}
                  onClick={() => pick(null)}
                >
                  <span className="sorted-folder-name">
                    All files<span className="visually-hidden">, </span>
                  </span>
                  <FolderCount count={tree.total} />
                </button>
              </li>
              {nodes.map((node) => (
                <FolderNodeItem key={node.folder} node={node} above={null} chosen={chosen} onPick={pick} />
              ))}
            </ul>
          </nav>
          <div className="sorted-files" data-testid="sorted-files" ref={filesRef}>
            {groups.length === 0 ? (
              <div className="card empty">
                <strong className="empty-title">This folder is empty</strong>
                <span>Files appear here when Kelbo or you put them in it.</span>
              </div>
            ) : (
              groups.map((group) => <FolderGroup key={group.folder} folder={group.folder} files={group.files} roots={info.roots} />)
            )}
          </div>
          <PreviewPane roots={info.roots} />
        </div>
      </>
    );
  }

  return (
    <section className="view folders-view" data-testid="folders-view">
      <header className="view-head">
        <h1 className="view-title">Sorted folders</h1>
        {tree !== null && tree.total > 0 && (
          <p className="status-line" data-testid="sorted-total">
            {fileCountText(tree.total)} in {folderCountText(tree.folders.length)}.
          </p>
        )}
        {tree !== null && (
          <button type="button" className="button align-start" data-testid="open-school-files" onClick={() => void openSchoolFiles()}>
            <FolderOpen size={18} aria-hidden="true" />
            Open in Files
          </button>
        )}
      </header>
      {body}
    </section>
  );
}
