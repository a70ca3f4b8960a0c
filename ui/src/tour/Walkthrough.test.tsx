import { act, fireEvent, render, screen } from '@testing-library/react';
import { tourSteps } from './steps';
import { useTourStore } from './store';
import { Walkthrough } from './Walkthrough';
import { resetStores } from '../test-support/stores';

const tour = () => useTourStore.getState();

beforeEach(() => resetStores());

describe('TourStore', () => {
  it('start opens at step 1, also when already open; next and back move; next on the last finishes', () => {
    tour().start();
    tour().next();
    tour().next();
    expect(tour()).toMatchObject({ active: true, index: 2 });
    tour().start();
    expect(tour()).toMatchObject({ active: true, index: 0 });
    tour().back();
    expect(tour().index).toBe(0);
    for (let i = 0; i < tourSteps.length - 1; i++) tour().next();
    expect(tour()).toMatchObject({ active: true, index: 5 });
    tour().next();
    expect(tour()).toMatchObject({ active: false, index: 0 });
  });

  it('starts by itself at most once per page load', () => {
    tour().startOnLoad();
    tour().finish();
    tour().startOnLoad();
    expect(tour().active).toBe(false);
    tour().start();
    expect(tour().active).toBe(true);
  });

  it('a start on load never throws an open walkthrough back to step 1', () => {
    tour().start();
    tour().next();
    tour().next();
    tour().startOnLoad();
    expect(tour()).toMatchObject({ active: true, index: 2 });
  });
});

describe('Walkthrough', () => {
  function open(index = 0) {
    const onFinish = vi.fn();
    render(
      <>
        <button data-tour="nav-todo">To do</button>
        <Walkthrough onFinish={onFinish} />
      </>,
    );
    act(() => {
      tour().start();
      for (let i = 0; i < index; i++) tour().next();
    });
    return onFinish;
  }

  it('draws nothing while closed', () => {
    render(<Walkthrough onFinish={() => {}} />);
    expect(screen.queryByTestId('tour')).toBeNull();
  });

  it('is a modal dialog named by the step title, the focus on its primary button', () => {
    open();
    const dialog = screen.getByRole('dialog', { name: 'Type what you remember' });
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(dialog).toHaveTextContent('Step 1 of 6');
    expect(document.activeElement).toBe(screen.getByTestId('tour-next'));
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
    // The search box is not on the page: no hole, ring or arrow.
    expect(dialog.querySelector('.tour-ring')).toBeNull();
    expect(dialog.querySelector('mask rect[fill="#000"]')).toBeNull();
  });

  it('step 2 sends her to the file manager or this window to file a download, where Move to Kelbo really is', () => {
    open(1);
    expect(screen.getByRole('dialog', { name: 'Your downloads land here' })).toHaveTextContent(
      'Everything you download shows up in this list, newest first. To file one, right-click it in your file manager and choose Move to Kelbo, or drop it on this window.',
    );
  });

  it('rings the anchor when it is there', () => {
    open(3);
    expect(screen.getByRole('dialog', { name: 'Your to-do list' }).querySelector('.tour-ring')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Back' })).toBeInTheDocument();
  });

  it('Enter with the focus on Skip skips, and the finish action runs once', () => {
    const onFinish = open(1);
    const skip = screen.getByRole('button', { name: 'Skip' });
    skip.focus();
    fireEvent.keyDown(window, { key: 'Enter' });
    expect(tour().index).toBe(1);
    fireEvent.click(skip);
    expect(tour().active).toBe(false);
    expect(onFinish).toHaveBeenCalledOnce();
  });

  it('Enter with the focus outside the card advances', () => {
    const onFinish = open();
    screen.getByRole('button', { name: 'To do' }).focus();
    expect(fireEvent.keyDown(window, { key: 'Enter' })).toBe(false);
    expect(tour().index).toBe(1);
    expect(onFinish).not.toHaveBeenCalled();
  });

  it('Escape finishes and runs the finish action', () => {
    const onFinish = open(2);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(tour().active).toBe(false);
    expect(onFinish).toHaveBeenCalledOnce();
  });

  it('Done on the last step runs the finish action, then closes', () => {
    const onFinish = open(5);
    const done = screen.getByTestId('tour-next');
    expect(done).toHaveTextContent(/^Done$/);
    fireEvent.click(done);
    expect(onFinish).toHaveBeenCalledOnce();
    expect(tour().active).toBe(false);
  });

  it('keeps Tab inside the card', () => {
    open(1);
    const next = screen.getByTestId('tour-next');
    next.focus();
    fireEvent.keyDown(window, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Skip' }));
  });
});
