// The Find view rendered over a back end whose `find` answers the current recent downloads,
// which a command handler may change (a moved file leaves the list, a renamed one is renamed).
import { act, render } from '@testing-library/react';
import { FindView } from '../find/FindView';
import { useAppStore } from '../frame/appStore';
import type { FileHit } from '../frame/types';
import { appInfo, findResult } from './fixtures';
import { installMock } from './mock';

type Handlers = Record<string, (args: Record<string, unknown>) => unknown>;

export function findBackEnd(files: FileHit[], handlers: Handlers = {}) {
  let shown = files;
  const mock = installMock({
    find: () => findResult({ recent: shown }),
    list_templates: () => [],
    renderer_log: () => null,
    ...handlers,
  });
  return { mock, show: (next: FileHit[]) => void (shown = next) };
}

export async function renderFindView(): Promise<void> {
  const info = appInfo({}, { tourDone: true });
  useAppStore.setState({ info });
  render(
    <main data-testid="main">
      <FindView info={info} />
    </main>,
  );
  await act(async () => {});
}
