import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installMock, removeMock } from '../test-support/mock';
import { DropOverlay } from './DropOverlay';

describe('DropOverlay', () => {
  afterEach(removeMock);

  it('shows while files are dragged over the window and hides on leave or drop', async () => {
    const mock = installMock({});
    render(<DropOverlay />);
    expect(screen.queryByTestId('drop-zone')).toBeNull();

    await act(async () => mock.emit('kelbo://mock-drag', true));
    const layer = screen.getByTestId('drop-zone');
    expect(layer).toHaveAttribute('role', 'status');
    expect(layer).toHaveTextContent('Drop to file it');
    expect(layer).toHaveTextContent('Each file goes to its sorted folder, like Move to Kelbo.');

    await act(async () => mock.emit('kelbo://mock-drag', false));
    expect(screen.queryByTestId('drop-zone')).toBeNull();
  });

  it('stops listening when it goes away', async () => {
    const mock = installMock({});
    const { unmount } = render(<DropOverlay />);
    await act(async () => undefined);
    expect(mock.listeners.get('kelbo://mock-drag')?.size ?? 0).toBe(1);
    unmount();
    await act(async () => undefined);
    expect(mock.listeners.get('kelbo://mock-drag')?.size ?? 0).toBe(0);
  });
});
