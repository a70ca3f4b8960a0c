import { ViewPlaceholder } from '../frame/ViewPlaceholder';
import type { ViewProps } from '../frame/ViewPlaceholder';

export function ActivityView(_props: ViewProps) {
  return <ViewPlaceholder title="Activity" testId="activity-view" />;
}
