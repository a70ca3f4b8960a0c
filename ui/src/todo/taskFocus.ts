// Where the keyboard focus goes after a task leaves its place in the open groups.
export const todoInputSelector = '[data-testid="todo-input"]';

function rowSelector(id: string, inner: string): string {
  return `[data-testid="todo-group"] [data-testid="task-row"][data-task="${id}"] ${inner}`;
}

/** The selector of `inner` in the next, then the previous task row of the open groups. */
export function taskNeighbourSelectors(id: number, inner: string): string[] {
  const rows = [...document.querySelectorAll<HTMLElement>('[data-testid="todo-group"] [data-testid="task-row"]')];
  const ids = rows.map((row) => row.dataset.task ?? '');
  const at = ids.indexOf(String(id));
  if (at < 0) return [];
  const neighbours: string[] = [];
  if (at + 1 < ids.length) neighbours.push(rowSelector(ids[at + 1], inner));
  if (at > 0) neighbours.push(rowSelector(ids[at - 1], inner));
  return neighbours;
}

/** `inner` in this task's own row among the open groups. */
export function taskRowSelector(id: number, inner: string): string {
  return rowSelector(String(id), inner);
}
