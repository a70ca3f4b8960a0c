// The Clean up view: what the clean-up report and the organiser's plan found, with an action on
// each finding. Nothing moves until the user clicks; every change comes back as a toast with Undo.
import { CheckCheck, ChevronRight, CircleCheck, FolderTree, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import type { ReactNode } from 'react';
import { FolderPicker } from '../actions/FolderPicker';
import {
  moveFailureText,
  movedOpsForUndo,
  readMoveJournal,
  recycledEntries,
  recycleFailureText,
  recycleStayedListed,
  stampLostNote,
} from '../actions/changeToasts';
import { useAppStore } from '../frame/appStore';
import { api, sendLog } from '../frame/commands';
import { relativeDate } from '../frame/dates';
import { Dialog } from '../frame/Dialog';
import { errorText, failureText } from '../frame/errors';
import { focusFirst } from '../frame/focus';
import { onUndone } from '../frame/undo';
import { KindTile } from '../frame/KindTile';
import { Notice } from '../frame/Notice';
import { pageSizes, usePaging } from '../frame/paging';
import { whereText } from '../frame/places';
import { ShowMore } from '../frame/ShowMore';
import { SkeletonRows } from '../frame/SkeletonRows';
import type { FileGroup, FileHit, Op } from '../frame/types';
import type { ViewProps } from '../frame/ViewPlaceholder';
import {
  cleanupFocusFallbacks,
  moveEachResultText,
  organizeFailureText,
  suggestedMoves,
  suggestionFocusTargets,
  whereShort,
} from './cleanupText';
import './filing.css';
import { filesIntoFolders } from './organize';
import { OrganizeDialog } from './OrganizeDialog';
import type { CleanupReport, OrganizePlan, OrganizeResult, Suggestion } from './types';

interface FoldProps {
  id: string;
  title: string;
  lead: string;
  count: number;
  action?: ReactNode;
  testId: string;
  children: (shown: number) => ReactNode;
}

export function Fold({ id, title, lead, count, action, testId, children }: FoldProps) {
  const [open, setOpen] = useState(count <= 5);
  const { shown, more } = usePaging(pageSizes.cleanup, pageSizes.cleanup);
  const visible = Math.min(shown, count);
  return (
    <section className={open ? 'fold is-open' : 'fold'} aria-labelledby={`${id}-title`} data-testid={testId}>
      <h2 className="fold-title" id={`${id}-title`}>
        <button
          type="button"
          className="fold-toggle"
          data-testid={`${testId}-toggle`}
          aria-expanded={open}
          aria-controls={`${id}-body`}
          onClick={() => setOpen(!open)}
        >
          <span className="fold-name">{title}</span>
          <span className="count-pill section-count">{count.toLocaleString()}</span>
          <ChevronRight size={20} className="fold-chevron" aria-hidden="true" />
        </button>
      </h2>
      <div className="fold-sub">
        <p className="fold-lead">{lead}</p>
        {open && action}
      </div>
      {open && (
        <div className="fold-body" id={`${id}-body`}>
          {children(visible)}
          <ShowMore shown={visible} total={count} step={pageSizes.cleanup} onMore={more} testId={`${testId}-more`} />
        </div>
      )}
    </section>
  );
}

function editedLine(file: FileHit, roots: readonly string[]): string {
  return `edited ${relativeDate(file.modified)} · ${whereText(file.parent, roots)}`;
}

interface SuggestionListProps {
  items: Suggestion[];
  testId: string;
  roots: readonly string[];
  onAccept: (suggestion: Suggestion) => void;
  onPick: (path: string) => void;
  onSkip: (path: string) => void;
  onRecycle?: (suggestion: Suggestion) => void;
}

export function SuggestionList({ items, testId, roots, onAccept, onPick, onSkip, onRecycle }: SuggestionListProps) {
  return (
    <ul className="rows suggestion-list" data-testid={testId}>
      {items.map((item) => (
        <li className="suggestion" data-path={item.file.path} key={item.file.path}>
          <KindTile kind={item.file.kind} extension={item.file.ext} program={item.file.program} />
          <div className="suggestion-text">
            <strong className="suggestion-name">{item.file.name}</strong>
            <span className="suggestion-line">
              edited {relativeDate(item.file.modified)} · would go to {whereShort(item.suggestedDir, roots)}
            </span>
          </div>
          <div className="suggestion-actions">
            <button type="button" className="button" aria-label={`Move it there: ${item.file.name}`} onClick={() => onAccept(item)}>
              Move it there
            </button>
            {onRecycle && (
              <button
                type="button"
                className="button"
                data-testid="suggestion-recycle"
                aria-label={`Trash: ${item.file.name}`}
                onClick={() => onRecycle(item)}
              >
                <Trash2 size={18} aria-hidden="true" />
                Trash
              </button>
            )}
            <button
              type="button"
              className="button button-subtle"
              aria-label={`Somewhere else: ${item.file.name}`}
              onClick={() => onPick(item.file.path)}
            >
              Somewhere else
            </button>
            <button type="button" className="button button-subtle" aria-label={`Skip ${item.file.name}`} onClick={() => onSkip(item.file.path)}>
              Skip
            </button>
          </div>
        </li>
      ))}
    </ul>
  );
}

function DuplicateGroup({
  group,
  roots,
  ticked,
  onTick,
  onOpen,
}: {
  group: FileGroup;
  roots: readonly string[];
  ticked: readonly string[];
  onTick: (path: string, on: boolean) => void;
  onOpen: (path: string) => void;
}) {
  const { latest } = group;
  return (
    <div className="dupe-group">
      <div className="suggestion">
        <KindTile kind={latest.kind} extension={latest.ext} program={latest.program} />
        <div className="suggestion-text">
          <strong className="suggestion-name">
            {latest.name} <span className="latest">Latest</span>
          </strong>
          <span className="suggestion-line">{editedLine(latest, roots)}</span>
        </div>
        <span className="keep-mark">
          <CircleCheck size={18} aria-hidden="true" />
          Keeping
        </span>
      </div>
      {group.others.map((copy) => (
        <div className="suggestion is-copy" data-path={copy.path} key={copy.path}>
          <label className="row-check">
            <input
              type="checkbox"
              aria-label={`Select ${copy.name}`}
              checked={ticked.includes(copy.path)}
              onChange={(event) => onTick(copy.path, event.target.checked)}
            />
          </label>
          <div className="suggestion-text">
            <strong className="suggestion-name">{copy.name}</strong>
            <span className="suggestion-line">{editedLine(copy, roots)}</span>
          </div>
          <div className="suggestion-actions">
            <button
              type="button"
              className="button button-subtle"
              aria-label={`Open ${copy.name} ${whereText(copy.parent, roots)}`}
              onClick={() => onOpen(copy.path)}
            >
              Open
            </button>
          </div>
        </div>
      ))}
    </div>
  );
}

function SameNameGroup({ group, roots, onOpen }: { group: FileGroup; roots: readonly string[]; onOpen: (path: string) => void }) {
  const files = [group.latest, ...(group.sameName.length > 0 ? group.sameName : group.others)];
  return (
    <div className="dupe-group" data-testid="same-name-group">
      {files.map((file) => {
        const where = whereText(file.parent, roots);
        return (
          <div className="suggestion" key={file.path}>
            <KindTile kind={file.kind} extension={file.ext} program={file.program} />
            <div className="suggestion-text">
              <strong className="suggestion-name">{file.name}</strong>
              <span className="suggestion-line">{editedLine(file, roots)}</span>
            </div>
            <div className="suggestion-actions">
              <button type="button" className="button button-subtle" aria-label={`Open ${file.name} ${where}`} onClick={() => onOpen(file.path)}>
                Open
              </button>
            </div>
          </div>
        );
      })}
    </div>
  );
}

interface ActionOutcome {
  text: string;
  error?: boolean;
  undoIds?: number[];
  undoBatch?: string;
  /** Activity lists a file that stayed. */
  activity?: boolean;
}

type OrganizeState = 'closed' | 'open' | 'busy';

const ids = (entries: readonly Op[]) => entries.map((entry) => entry.id);

export function CleanUpView({ info }: ViewProps) {
  const [report, setReport] = useState<CleanupReport | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [ticked, setTicked] = useState<string[]>([]);
  const [skipped, setSkipped] = useState<string[]>([]);
  const [pickerPath, setPickerPath] = useState<string | null>(null);
  const [recycleTarget, setRecycleTarget] = useState<Suggestion | null>(null);
  const [tickedConfirmOpen, setTickedConfirmOpen] = useState(false);
  const [plan, setPlan] = useState<OrganizePlan | null>(null);
  const [organizeState, setOrganizeState] = useState<OrganizeState>('closed');
  const roots = info.roots;

  const load = useCallback(async () => {
    try {
      const [nextReport, nextPlan] = await Promise.all([api.cleanup(), api.organizePlan()]);
      setReport(nextReport as CleanupReport);
      setPlan(nextPlan as OrganizePlan);
      setLoadError(null);
    } catch (failure) {
      console.warn('Kelbo:', failureText(failure));
      const text = errorText(failure);
      sendLog('error', text);
      setLoadError(text);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  // An Undo from one of this view's toasts puts files back: list them again (the Undo waits, so
  // that it can give the focus to the row of a file that came back).
  useEffect(() => onUndone(load), [load]);

  const runAction = async (action: () => Promise<ActionOutcome>, targets: string[]) => {
    const { toast, fail } = useAppStore.getState();
    try {
      const outcome = await action();
      toast(outcome.text, outcome.error ? 'error' : 'info', outcome.undoIds, outcome.undoBatch, undefined, outcome.activity);
    } catch (failure) {
      fail(failure);
    }
    await load();
    void focusFirst(...targets);
  };

  const moveTo = (path: string, destination: string) =>
    runAction(async () => {
      const result = await api.moveFiles([path], destination);
      const failure = moveFailureText(result, whereShort(destination, roots));
      if (failure !== null) return { text: failure, error: true };
      const entries = await movedOpsForUndo(result.moved);
      return { text: `Moved to ${whereShort(destination, roots)}.${stampLostNote(entries)}`, undoIds: ids(entries) };
    }, suggestionFocusTargets(path));

  const skip = (path: string) => {
    const targets = suggestionFocusTargets(path);
    setSkipped((list) => [...list, path]);
    void focusFirst(...targets);
  };

  const recycleOld = (suggestion: Suggestion) => {
    setRecycleTarget(null);
    const path = suggestion.file.path;
    void runAction(async () => {
      const result = await api.recycleFiles([path]);
      const failure = recycleFailureText(result);
      if (failure !== null) return { text: failure, error: true, activity: recycleStayedListed(result) };
      return { text: 'Moved to the Trash.', undoIds: ids(result.entries) };
    }, suggestionFocusTargets(path));
  };

  const open = async (path: string) => {
    try {
      await api.open(path);
    } catch (failure) {
      useAppStore.getState().fail(failure);
    }
  };

  const copyPaths = new Set((report?.duplicates ?? []).flatMap((group) => group.others.map((file) => file.path)));
  const shown = (list: Suggestion[]) => list.filter((s) => !copyPaths.has(s.file.path) && !skipped.includes(s.file.path));
  const desktopShown = shown(report?.desktop ?? []);
  const oldShown = shown(report?.oldDownloads ?? []);
  const duplicates = report?.duplicates ?? [];
  const sameGroups = report?.sameName ?? [];
  const planMoves = plan?.moves.length ?? 0;
  const allTidy = duplicates.length === 0 && sameGroups.length === 0 && desktopShown.length === 0 && oldShown.length === 0 && planMoves === 0;

  const moveAllDesktop = () =>
    runAction(async () => {
      const result = await api.moveEach(suggestedMoves(desktopShown));
      const { text, error } = moveEachResultText(result, 'School Files');
      const journal = await readMoveJournal(result);
      const entries = journal.moved;
      const undo = result.batch !== null ? { undoBatch: result.batch } : { undoIds: ids(entries) };
      return { text: error ? text : `${text}${stampLostNote(entries)}`, error, activity: error && journal.stayedListed, ...undo };
    }, ['[data-testid="desktop-card-toggle"]', ...cleanupFocusFallbacks]);

  const recycleTicked = async () => {
    setTickedConfirmOpen(false);
    const { toast, fail } = useAppStore.getState();
    try {
      const result = await api.recycleFiles(ticked);
      const entries = result.entries;
      setTicked([]);
      const failure = recycleFailureText(result);
      if (failure !== null) toast(failure, 'error', ids(recycledEntries(result)), undefined, undefined, recycleStayedListed(result));
      else
        toast(
          entries.length === 1 ? '1 copy moved to the Trash.' : `${entries.length} copies moved to the Trash.`,
          'info',
          ids(entries),
        );
    } catch (failure) {
      fail(failure);
    }
    await load();
    void focusFirst('[data-testid="dupes-card-toggle"]', ...cleanupFocusFallbacks);
  };

  const organize = async () => {
    if (plan === null) return;
    setOrganizeState('busy');
    const { toast, fail } = useAppStore.getState();
    try {
      const result = (await api.organizeRun(plan.moves.map((move) => move.path))) as OrganizeResult;
      setOrganizeState('closed');
      if (result.moved > 0) toast(`Organized ${filesIntoFolders(result.moved, result.folders)}.`, 'info', undefined, result.batch);
      if (result.failed.length > 0) toast(organizeFailureText(result.failed), 'error');
    } catch (failure) {
      setOrganizeState('closed');
      fail(failure);
    }
    await load();
    void focusFirst(...cleanupFocusFallbacks);
  };

  const tick = (path: string, on: boolean) => setTicked((list) => (on ? [...list, path] : list.filter((p) => p !== path)));

  let content: ReactNode = null;
  if (report === null && loadError === null) content = <SkeletonRows label="Looking around" />;
  else if (report !== null && allTidy)
    content = (
      <div className="card empty" data-testid="cleanup-tidy">
        <span className="empty-mark is-good" aria-hidden="true">
          <CheckCheck size={28} />
        </span>
        <strong className="empty-title">All tidy</strong>
        <span>No duplicate copies, nothing loose on the Desktop, no old downloads.</span>
      </div>
    );
  else if (report !== null)
    content = (
      <div className="cleanup-cards">
        {planMoves > 0 && (
          <section className="card organize-card" data-testid="organize-card" aria-labelledby="organize-title">
            <h2 className="card-title" id="organize-title">
              Organize the Desktop and Downloads
            </h2>
            <p>
              Sorts {planMoves === 1 ? '1 loose file' : `${planMoves.toLocaleString()} loose files`} into folders by grade and
              subject, guessed from each name. You see the plan first, and one Undo puts everything back.
            </p>
            <button type="button" className="button button-primary align-start" data-testid="organize-open" onClick={() => setOrganizeState('open')}>
              <FolderTree size={18} aria-hidden="true" />
              {planMoves === 1 ? 'Organize 1 file...' : `Organize ${planMoves.toLocaleString()} files...`}
            </button>
          </section>
        )}
        {(duplicates.length > 0 || sameGroups.length > 0 || desktopShown.length > 0 || oldShown.length > 0) && (
          <section className="card fold-group" data-testid="tidy-card">
            {duplicates.length > 0 && (
              <Fold
                id="dupes"
                title="Duplicate copies"
                lead="The newest copy is marked Latest. Tick the extra copies you no longer need."
                count={duplicates.length}
                testId="dupes-card"
                action={
                  <button
                    type="button"
                    className="button"
                    data-testid="recycle-ticked"
                    disabled={ticked.length === 0}
                    onClick={() => setTickedConfirmOpen(true)}
                  >
                    <Trash2 size={18} aria-hidden="true" />
                    {ticked.length === 0
                      ? 'Move ticked copies to the Trash'
                      : ticked.length === 1
                        ? 'Move 1 copy to the Trash'
                        : `Move ${ticked.length} copies to the Trash`}
                  </button>
                }
              >
                {(count) =>
                  duplicates
                    .slice(0, count)
                    .map((group) => (
                      <DuplicateGroup key={group.latest.groupKey} group={group} roots={roots} ticked={ticked} onTick={tick} onOpen={(p) => void open(p)} />
                    ))
                }
              </Fold>
            )}
            {sameGroups.length > 0 && (
              <Fold
                id="same"
                title="Same name, different files"
                lead="These share a name but are different files, so Kelbo keeps them all."
                count={sameGroups.length}
                testId="same-name-card"
              >
                {(count) =>
                  sameGroups.slice(0, count).map((group) => <SameNameGroup key={group.latest.path} group={group} roots={roots} onOpen={(p) => void open(p)} />)
                }
              </Fold>
            )}
            {desktopShown.length > 0 && (
              <Fold
                id="desktop"
                title="Loose files on the Desktop"
                lead="Each one has a suggested home in School Files."
                count={desktopShown.length}
                testId="desktop-card"
                action={
                  <button type="button" className="button" data-testid="desktop-move-all" onClick={() => void moveAllDesktop()}>
                    {desktopShown.length === 1 ? 'Move it as suggested' : `Move all ${desktopShown.length.toLocaleString()} as suggested`}
                  </button>
                }
              >
                {(count) => (
                  <SuggestionList
                    items={desktopShown.slice(0, count)}
                    testId="desktop-list"
                    roots={roots}
                    onAccept={(s) => void moveTo(s.file.path, s.suggestedDir)}
                    onPick={setPickerPath}
                    onSkip={skip}
                  />
                )}
              </Fold>
            )}
            {oldShown.length > 0 && (
              <Fold id="old" title="Old downloads" lead="Untouched for two months or more." count={oldShown.length} testId="old-card">
                {(count) => (
                  <SuggestionList
                    items={oldShown.slice(0, count)}
                    testId="old-downloads-list"
                    roots={roots}
                    onAccept={(s) => void moveTo(s.file.path, s.suggestedDir)}
                    onPick={setPickerPath}
                    onSkip={skip}
                    onRecycle={setRecycleTarget}
                  />
                )}
              </Fold>
            )}
          </section>
        )}
      </div>
    );

  return (
    <section className="view cleanup-view" data-testid="cleanup-view">
      <header className="view-head">
        <h1 className="view-title">Clean up</h1>
        <p className="view-lead">Things Kelbo noticed. Nothing moves until you click, and everything can be undone.</p>
      </header>
      {loadError !== null && <Notice text={loadError} onRetry={() => void load()} testId="cleanup-load-failed" />}
      {content}
      {plan !== null && organizeState !== 'closed' && (
        <OrganizeDialog
          plan={plan}
          schoolFiles={info.schoolFiles}
          busy={organizeState === 'busy'}
          onConfirm={() => void organize()}
          onClose={() => setOrganizeState('closed')}
        />
      )}
      {pickerPath !== null && (
        <FolderPicker
          count={1}
          warnOld
          onPick={(folder) => {
            const path = pickerPath;
            setPickerPath(null);
            void moveTo(path, folder);
          }}
          onClose={() => setPickerPath(null)}
        />
      )}
      {recycleTarget !== null && (
        <Dialog title="Move this file to the Trash?" testId="old-recycle-confirm" onClose={() => setRecycleTarget(null)}>
          <ul className="dialog-files" aria-label="Files">
            <li>{recycleTarget.file.name}</li>
          </ul>
          <p>
            A file on this computer goes to the Trash, so you can bring it back from Activity or from the Trash. A file
            on a flash drive or a network folder stays where it is.
          </p>
          <div className="dialog-buttons">
            <button type="button" className="button" onClick={() => setRecycleTarget(null)}>
              Keep it
            </button>
            <button type="button" className="button button-primary" onClick={() => recycleOld(recycleTarget)}>
              Move to Trash
            </button>
          </div>
        </Dialog>
      )}
      {tickedConfirmOpen && (
        <Dialog
          title={ticked.length === 1 ? 'Move 1 copy to the Trash?' : `Move ${ticked.length} copies to the Trash?`}
          testId="ticked-recycle-confirm"
          onClose={() => setTickedConfirmOpen(false)}
        >
          <p>
            The Latest copy stays. Copies on this computer go to the Trash, so you can bring them back. A copy on a flash drive
            or a network folder stays where it is.
          </p>
          <div className="dialog-buttons">
            <button type="button" className="button" onClick={() => setTickedConfirmOpen(false)}>
              Keep them
            </button>
            <button type="button" className="button button-primary" onClick={() => void recycleTicked()}>
              Move to Trash
            </button>
          </div>
        </Dialog>
      )}
    </section>
  );
}
