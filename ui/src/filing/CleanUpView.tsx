import { ViewPlaceholder } from '../frame/ViewPlaceholder';
import type { ViewProps } from '../frame/ViewPlaceholder';

export function CleanUpView(_props: ViewProps) {
  return <ViewPlaceholder title="Clean up" testId="cleanup-view" />;
}
