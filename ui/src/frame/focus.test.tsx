import { act, fireEvent, render, screen } from '@testing-library/react';
import { frames } from '../test-support/frames';
import { useState } from 'react';
import { useAppStore } from './appStore';
import { Dialog } from './Dialog';
import { focusCard, focusFirst, focusIfNothingFocused, focusNow, neighbourRowSelectors, returnFocus, rowSelector, trapFocus } from './focus';

function tab(container: HTMLElement, shiftKey = false) {
  // Shift+Tab as WebKitGTK sends it: the key unnamed, its code Tab.
  const event = new KeyboardEvent('keydown', { key: shiftKey ? 'Unidentified' : 'Tab', code: 'Tab', shiftKey, cancelable: true });
  trapFocus(event, container);
  return event.defaultPrevented;
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('trapFocus', () => {
  function box() {
    document.body.innerHTML = `
      <button id="outside">outside</button>
      <div id="box">
        <button tabindex="-1">out of the Tab order</button>
        <button id="first">first</button>
        <button disabled>disabled</button>
        <span tabindex="-1">not in the order</span>
        <div style="display: none"><button>hidden</button></div>
        <input id="middle" />
        <a href="#x" id="last">last</a>
      </div>`;
    return document.getElementById('box')!;
  }
  const focused = () => document.activeElement?.id;

  it.each([
    ['Tab on the last goes to the first', 'last', false, true, 'first'],
    ['Shift+Tab on the first goes to the last', 'first', true, true, 'last'],
    ['Tab from outside goes to the first', 'outside', false, true, 'first'],
    ['Shift+Tab from outside goes to the last', 'outside', true, true, 'last'],
    ['Tab in the middle does its normal work', 'middle', false, false, 'middle'],
    ['Shift+Tab in the middle does its normal work', 'middle', true, false, 'middle'],
  ])('%s', (_, from, shift, suppressed, to) => {
    const container = box();
    document.getElementById(from)!.focus();
    expect(tab(container, shift)).toBe(suppressed);
    expect(focused()).toBe(to);
  });

  it('suppresses Tab and keeps the focus when nothing can take it', () => {
    document.body.innerHTML = '<div id="box"><button disabled>only</button></div>';
    expect(tab(document.getElementById('box')!)).toBe(true);
    expect(document.activeElement).toBe(document.body);
  });
});

describe('neighbourRowSelectors', () => {
  beforeEach(() => {
    document.body.innerHTML = `
      <div data-testid="main">
        ${['/a', '/b', '/c', '/b', '', '/d'].map((p) => `<div data-testid="file-row" data-path="${p}"><button class="row-body"></button></div>`).join('')}
      </div>
      <div data-testid="file-row" data-path="/outside"></div>`;
  });

  it.each([
    ['a middle row: the one after, then the one before', ['/b'], [rowSelector('/c'), rowSelector('/a')]],
    ['the first row: only the one after', ['/a'], [rowSelector('/b')]],
    ['the last row: only the one above', ['/d'], [rowSelector('/c')]],
    ['several rows leaving: the first staying after them', ['/b', '/c'], [rowSelector('/d'), rowSelector('/a')]],
    ['a path not on screen: nothing', ['/outside'], []],
    ['every row leaving: nothing after or before', ['/a', '/b', '/c', '/d'], []],
  ])('%s', (_, paths, expected) => {
    expect(neighbourRowSelectors(paths)).toEqual(expected);
  });

  it('escapes the path in the selector', () => {
    expect(rowSelector('/x/"quoted" [1].pdf')).toBe(
      '[data-testid="main"] [data-testid="file-row"][data-path="\\/x\\/\\"quoted\\"\\ \\[1\\]\\.pdf"] .row-body',
    );
  });
});

describe('focusFirst', () => {
  it('skips missing, hidden and disabled candidates, then takes the search box', async () => {
    document.body.innerHTML = `
      <div data-testid="main"><h1 class="view-title">Find a file</h1>
        <button id="gone" style="display: none"></button><button id="off" disabled></button>
        <input data-testid="search-input" /></div>`;
    await focusFirst('#missing', '', '#gone', '#off');
    expect(document.activeElement).toBe(screen.getByTestId('search-input'));
  });

  it('falls back to the view title and makes it focusable', async () => {
    document.body.innerHTML = '<div data-testid="main"><h1 class="view-title">Activity</h1></div>';
    await focusFirst('#missing');
    const title = screen.getByRole('heading');
    expect(document.activeElement).toBe(title);
    expect(title).toHaveAttribute('tabindex', '-1');
  });

  it('drops a focus meant for a view the user left before the screen settled', async () => {
    document.body.innerHTML = '<button id="nav">Settings</button><div data-testid="main"><h1 class="view-title">Settings</h1></div>';
    useAppStore.getState().setView('find');
    const nav = document.getElementById('nav')!;
    const pending = focusFirst();
    useAppStore.getState().setView('settings');
    nav.focus();
    await pending;
    expect(document.activeElement).toBe(nav);
  });

  it.each([
    ['F6 to the new toast', () => (fireEvent.keyDown(document.body, { key: 'F6' }), document.getElementById('undo')!.focus()), 'undo'],
    ['a click into the search box', () => (fireEvent.pointerDown(document.body), screen.getByTestId('search-input').focus()), 'search-input'],
    // A key that leaves the focus nowhere does not keep it from its place.
    ['a key while nothing has the focus', () => fireEvent.keyDown(document.body, { key: 'ArrowDown' }), 'row'],
    // The page's own moves are no reason to give way.
    ['the page focusing something else', () => document.getElementById('undo')!.focus(), 'row'],
  ])('leaves the focus where the user took it before the screen settled: %s', async (_, meanwhile, focused) => {
    document.body.innerHTML = `
      <div data-testid="main"><button id="row">row</button><input data-testid="search-input" /></div>
      <div data-testid="toasts"><button id="undo">Undo</button></div>`;
    const pending = focusFirst('#row');
    meanwhile();
    await pending;
    expect(document.activeElement!.id || document.activeElement!.getAttribute('data-testid')).toBe(focused);
  });

  it('focusIfNothingFocused leaves a focused element alone', async () => {
    document.body.innerHTML = '<button id="kept">kept</button><input data-testid="search-input" />';
    document.getElementById('kept')!.focus();
    await focusIfNothingFocused();
    expect(document.activeElement!.id).toBe('kept');
  });

  it('focusNow takes the first usable candidate at once, and leaves the focus alone without one', () => {
    document.body.innerHTML = '<button id="kept">kept</button><button id="off" disabled></button><button id="row">row</button><input data-testid="search-input" />';
    document.getElementById('kept')!.focus();
    focusNow('#missing', '#off');
    expect(document.activeElement!.id).toBe('kept');
    focusNow('', '#off', '#row');
    expect(document.activeElement!.id).toBe('row');
  });

  it('returnFocus goes back to the element, or to the candidates once it is gone', async () => {
    document.body.innerHTML = '<button id="row">row</button><button id="next">next</button><input data-testid="search-input" />';
    const row = document.getElementById('row')!;
    await returnFocus(row, '#next');
    expect(document.activeElement).toBe(row);
    row.remove();
    await returnFocus(row, '#next');
    expect(document.activeElement!.id).toBe('next');
  });

  it('focusCard focuses the card title', async () => {
    document.body.innerHTML = '<section data-testid="browsers-card"><h2 class="card-title">Browsers</h2></section>';
    await focusCard('browsers-card');
    expect(document.activeElement).toHaveTextContent('Browsers');
  });
});

describe('Dialog', () => {
  function Opener({ onlyDisabled = false }: { onlyDisabled?: boolean }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button onClick={() => setOpen(true)}>Move to...</button>
        {open && (
          <Dialog title="Move 2 files" onClose={() => setOpen(false)} testId="move-dialog">
            {onlyDisabled ? (
              <button disabled>Move</button>
            ) : (
              <>
                <input aria-label="Folder" />
                <button>Move</button>
              </>
            )}
          </Dialog>
        )}
      </>
    );
  }

  it('takes the focus, keeps Tab inside, closes on Escape and gives the focus back', () => {
    render(<Opener />);
    const opener = screen.getByRole('button', { name: 'Move to...' });
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Move 2 files' });
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(document.activeElement).toBe(screen.getByLabelText('Folder'));
    screen.getByRole('button', { name: 'Move' }).focus();
    fireEvent.keyDown(window, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByLabelText('Folder'));
    // The Escape is the dialog's alone: its default (a search field clearing itself) is stopped.
    expect(fireEvent.keyDown(window, { key: 'Escape', cancelable: true })).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('with only a disabled control, Tab does nothing and Escape still closes', () => {
    render(<Opener onlyDisabled />);
    const opener = screen.getByRole('button', { name: 'Move to...' });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(opener);
    expect(fireEvent.keyDown(window, { key: 'Tab' })).toBe(false);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('gives the focus to the search box when what it did took its opener away', async () => {
    function Vanishing() {
      const [open, setOpen] = useState(false);
      const [gone, setGone] = useState(false);
      return (
        <>
          <input data-testid="search-input" />
          {!gone && <button onClick={() => setOpen(true)}>Recycle</button>}
          {open && (
            <Dialog title="Recycle it?" onClose={() => setOpen(false)} testId="recycle-dialog">
              <button
                onClick={() => {
                  setOpen(false);
                  setGone(true);
                }}
              >
                Move to Trash
              </button>
            </Dialog>
          )}
        </>
      );
    }
    render(<Vanishing />);
    const opener = screen.getByRole('button', { name: 'Recycle' });
    opener.focus();
    fireEvent.click(opener);
    fireEvent.click(screen.getByRole('button', { name: 'Move to Trash' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(() => frames(4));
    expect(document.activeElement).toBe(screen.getByTestId('search-input'));
  });

  it('closes on a press on the backdrop, not inside the dialog', () => {
    render(<Opener />);
    fireEvent.click(screen.getByRole('button', { name: 'Move to...' }));
    fireEvent.mouseDown(screen.getByRole('heading'));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    fireEvent.mouseDown(screen.getByRole('dialog').parentElement!);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
