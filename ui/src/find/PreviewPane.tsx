// The file chosen for preview, beside the list: its text, its picture or its details, and the
// actions for it.
import { Copy, FolderOpen, X } from 'lucide-react';
import { type CSSProperties, type RefObject, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { api } from '../frame/commands';
import { relativeDate } from '../frame/dates';
import { errorText } from '../frame/errors';
import { isTabKey, returnFocus, rowSelector, trapFocus } from '../frame/focus';
import { useNarrowWindow } from '../frame/narrowWindow';
import { lastComponent, nameExtension, whereText } from '../frame/places';
import { localFileUrl } from '../frame/shell';
import type { Preview } from '../frame/types';
import { copyFile, openFile, revealFile } from './fileActions';
import { allResultRows } from './filters';
import { openLabel } from './FileRow';
import { sizeText } from './rowText';
import { useFindStore } from './store';

/** The answer for the path, or why there is none; an answer that comes after the pane moved on is dropped. */
function usePreview(path: string): { answer: Preview | null; error: string | null } {
  const [state, setState] = useState<{ answer: Preview | null; error: string | null }>({ answer: null, error: null });
  useEffect(() => {
    let current = true;
    api.preview(path).then(
      (answer) => current && setState({ answer, error: null }),
      (failure: unknown) => current && setState({ answer: null, error: errorText(failure) }),
    );
    return () => {
      current = false;
    };
  }, [path]);
  return state;
}

export const brokenPictureNote = 'Kelbo cannot show this picture. It may be damaged or not fully downloaded.';

/** A transparent picture of one pixel. */
export const emptyPicture = 'data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==';

/** A picture the shell does not serve (outside its scope, or unreadable) or that cannot be decoded
 *  leaves no blank box behind: its details stay, with a short note. */
function PreviewImage({ path, name }: { path: string; name: string }) {
  const [broken, setBroken] = useState(false);
  const image = useRef<HTMLImageElement>(null);
  // A phone's photo takes some 50 MB once decoded, and WebKit keeps it while the element that
  // showed it still names it: a closed preview hands the element an empty picture instead
  // (removing the address is not enough for WebKit to let the photo go).
  useLayoutEffect(() => {
    const shown = image.current;
    return () => {
      if (shown) shown.src = emptyPicture;
    };
  }, []);
  if (broken) return <p className="preview-note">{brokenPictureNote}</p>;
  return (
    <img
      ref={image}
      className="preview-image"
      src={localFileUrl(path)}
      alt={name}
      onError={() => setBroken(true)}
      onLoad={(event) => event.currentTarget.naturalWidth === 0 && setBroken(true)}
    />
  );
}

function PreviewBody({ path, answer }: { path: string; answer: Preview }) {
  // A long text scrolls inside its box, so the box takes the focus for the arrow and page keys.
  if (answer.kind === 'text' && answer.text)
    return (
      <pre className="preview-text" tabIndex={0} role="region" aria-label={`Text of ${answer.name}`} data-testid="preview-text">
        {answer.text}
      </pre>
    );
  if (answer.kind === 'image') {
    // Under the test seam the page runs in a plain browser that must not load local files.
    if (window.__kelboMock) return <p className="preview-note">Image preview is shown in the app.</p>;
    return <PreviewImage path={path} name={answer.name} />;
  }
  if (answer.kind === 'details')
    return <p className="preview-note">Kelbo cannot read inside this kind of file, but it can still find it by name.</p>;
  return null;
}

/** The pane while a slow file is read (a long PDF under load): the room the text will take, quietly. */
function PreviewLoading() {
  return (
    <div className="preview-loading" role="status" aria-label="Reading the file..." data-testid="preview-loading">
      {['40%', '55%', '100%', '92%', '96%', '70%'].map((width, i) => (
        <span className="skeleton-bar" style={{ '--bar-width': width } as CSSProperties} aria-hidden="true" key={i} />
      ))}
    </div>
  );
}

/** A dialog other than the preview itself: it has the keyboard, and Escape is its own. */
function otherDialogOpen(): boolean {
  return document.querySelector('[role="dialog"]:not([data-testid="preview"])') !== null;
}

export function PreviewPane({ roots }: { roots: readonly string[] }) {
  const path = useFindStore((state) => state.previewPath);
  const drawer = useNarrowWindow();
  // The row the preview was opened from, where the focus goes back when the pane is closed.
  const opener = useRef<HTMLElement | null>(null);

  useLayoutEffect(() => {
    const active = document.activeElement;
    if (path === null) opener.current = null;
    else if (active instanceof HTMLElement && active.closest('[data-testid="file-row"]')) opener.current = active;
  }, [path]);

  useEffect(() => {
    if (path === null) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !otherDialogOpen()) close(path);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [path]);

  function close(closing: string) {
    useFindStore.getState().setPreview(null);
    const from = opener.current;
    opener.current = null;
    void returnFocus(from, rowSelector(closing));
  }

  // A new path is a new pane: the last answer and error go with the old one.
  return path === null ? null : <PreviewCard key={path} path={path} roots={roots} drawer={drawer} onClose={() => close(path)} />;
}

/**
 * Floating over the rows in a narrow window, the pane is a modal: it takes the focus when it opens
 * and keeps Tab inside it, so that nothing hidden under it can be reached.
 */
function useDrawerFocus(ref: RefObject<HTMLElement | null>, drawer: boolean) {
  useEffect(() => {
    const pane = ref.current;
    if (!drawer || !pane) return;
    if (!pane.contains(document.activeElement)) pane.querySelector<HTMLElement>('button')?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (isTabKey(event) && !otherDialogOpen()) trapFocus(event, pane);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [ref, drawer]);
}

/**
 * Beside the list the pane sticks to the top once the list scrolls, but before that it starts lower
 * down: it is kept from running past the bottom of the scrolling area wherever it stands, so that
 * its actions, kept at its foot, stay in view while its content scrolls. Floating over the list in a
 * narrow window it has its own bounds.
 */
function useEndAboveTheFold(ref: RefObject<HTMLElement | null>) {
  useLayoutEffect(() => {
    const pane = ref.current;
    if (!pane) return;
    const fit = () => {
      if (getComputedStyle(pane).position !== 'sticky') {
        pane.style.maxHeight = '';
        return;
      }
      const area = pane.closest<HTMLElement>('[data-testid="main"]');
      const bottom = area
        ? area.getBoundingClientRect().bottom - parseFloat(getComputedStyle(area).paddingBottom || '0')
        : window.innerHeight;
      pane.style.maxHeight = `${Math.max(bottom - Math.max(pane.getBoundingClientRect().top, 0), 240)}px`;
    };
    fit();
    // The main area also changes its height without a resize of the window: toasts take a band below it.
    const area = pane.closest('[data-testid="main"]');
    const resized = new ResizeObserver(fit);
    if (area) resized.observe(area);
    window.addEventListener('resize', fit);
    document.addEventListener('scroll', fit, { capture: true, passive: true });
    return () => {
      resized.disconnect();
      window.removeEventListener('resize', fit);
      document.removeEventListener('scroll', fit, { capture: true });
    };
  }, [ref]);
}

interface PreviewCardProps {
  path: string;
  roots: readonly string[];
  drawer: boolean;
  onClose: () => void;
}

function PreviewCard({ path, roots, drawer, onClose }: PreviewCardProps) {
  const { answer, error } = usePreview(path);
  const name = answer?.name || lastComponent(path);
  // The preview answer has no program fact; the listed row of the same path has it.
  const program = useFindStore(
    (state) => state.result !== null && allResultRows(state.result).some((file) => file.path === path && file.program),
  );
  const pane = useRef<HTMLElement>(null);
  useEndAboveTheFold(pane);
  useDrawerFocus(pane, drawer);
  return (
    <aside
      className="preview"
      role={drawer ? 'dialog' : undefined}
      aria-modal={drawer ? true : undefined}
      aria-label="Preview"
      data-testid="preview"
      ref={pane}
    >
      <header className="preview-head">
        <h2 className="preview-name">{name}</h2>
        <button
          type="button"
          className="icon-button"
          aria-label="Close preview"
          title="Close preview"
          onClick={onClose}
        >
          <X size={20} aria-hidden="true" />
        </button>
      </header>
      {error !== null && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
      {answer === null && error === null && <PreviewLoading />}
      {answer && (
        <>
          <dl className="preview-details">
            <dt>Where</dt>
            <dd>{whereText(answer.parent, roots).replace(/^in /, '')}</dd>
            <dt>Edited</dt>
            <dd>{relativeDate(answer.modified)}</dd>
            <dt>Size</dt>
            <dd>{sizeText(answer.size)}</dd>
          </dl>
          <PreviewBody path={path} answer={answer} />
        </>
      )}
      <div className="preview-actions">
        <button type="button" className="button button-primary" onClick={() => void openFile(path)}>
          {openLabel(nameExtension(name), program)}
        </button>
        {/* Icons beside Open, named by their labels, so the pane's text keeps the room. */}
        <button type="button" className="button preview-tool" aria-label="Show in folder" title="Show in folder" onClick={() => void revealFile(path)}>
          <FolderOpen size={20} aria-hidden="true" />
        </button>
        <button type="button" className="button preview-tool" aria-label="Copy" title="Copy" onClick={() => void copyFile(path)}>
          <Copy size={20} aria-hidden="true" />
        </button>
      </div>
    </aside>
  );
}
