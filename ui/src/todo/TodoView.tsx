import { ViewPlaceholder } from '../frame/ViewPlaceholder';
import type { ViewProps } from '../frame/ViewPlaceholder';

export function TodoView(_props: ViewProps) {
  return <ViewPlaceholder title="To do" testId="todo-view" />;
}
