import { ViewPlaceholder } from '../frame/ViewPlaceholder';
import type { ViewProps } from '../frame/ViewPlaceholder';

export function SortedFoldersView(_props: ViewProps) {
  return <ViewPlaceholder title="Sorted folders" testId="folders-view" />;
}
