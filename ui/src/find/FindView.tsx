import { ViewPlaceholder } from '../frame/ViewPlaceholder';
import type { ViewProps } from '../frame/ViewPlaceholder';

export function FindView(_props: ViewProps) {
  return <ViewPlaceholder title="Find a file" testId="find-view" />;
}
