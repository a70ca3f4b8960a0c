// The To do view: the add box, the open tasks grouped by due day with one task's details open at
// a time, and the fold of tasks done in the last 30 days.
import { ChevronRight, ListChecks } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { FormEvent } from 'react';
import { useAppStore } from '../frame/appStore';
import { DatePicker } from '../frame/DatePicker';
import { Notice } from '../frame/Notice';
import { pageSizes, takeFromGroups, usePaging } from '../frame/paging';
import { ShowMore } from '../frame/ShowMore';
import { SkeletonRows } from '../frame/SkeletonRows';
import type { ViewProps } from '../frame/ViewPlaceholder';
import { groupTasks } from './grouping';
import { useTaskStore } from './store';
import { TaskRow } from './TaskRow';
import { todoInputSelector } from './taskFocus';

export function TodoView({ info }: ViewProps) {
  const { tasks, loadError, load } = useTaskStore();
  const unavailable = info.tasksUnavailable;
  const [title, setTitle] = useState('');
  const [due, setDue] = useState<string | null>(null);
  const [doneOpen, setDoneOpen] = useState(false);
  const paging = usePaging(pageSizes.todo, pageSizes.todo);

  useEffect(() => {
    if (!unavailable) void load();
  }, [unavailable, load]);

  // The sidebar's "New" badge goes once the view has been seen; a failed save is tried again
  // with the next settings.
  useEffect(() => {
    if (!info.settings.todoSeen) void useAppStore.getState().saveSettings({ todoSeen: true });
  }, [info.settings]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (title.trim() === '') return;
    if (await useTaskStore.getState().add(title, due)) {
      setTitle('');
      setDue(null);
    }
    document.querySelector<HTMLElement>(todoInputSelector)?.focus();
  };

  const now = new Date();
  const groups = tasks === null ? [] : groupTasks(tasks, now);
  const openCount = groups.reduce((sum, group) => sum + group.items.length, 0);
  const shownGroups = takeFromGroups(groups, paging.shown);
  const done = (tasks ?? []).filter((task) => task.doneAt !== null).sort((a, b) => (b.doneAt ?? 0) - (a.doneAt ?? 0));

  const body = () => {
    if (unavailable)
      return (
        <div className="card todo-unavailable" role="alert" data-testid="todo-unavailable">
          <strong>Your to-do list could not be opened.</strong>
          <p>Restart Kelbo. If this keeps happening, tell Quen.</p>
        </div>
      );
    if (tasks === null) return loadError === null ? <SkeletonRows label="Loading your list" rows={3} /> : null;
    if (tasks.length === 0)
      return (
        <div className="card empty" data-testid="todo-empty">
          <ListChecks size={32} aria-hidden="true" className="empty-mark" />
          <strong>Nothing to do yet</strong>
          <p>Add your first task above.</p>
        </div>
      );
    return (
      <>
        {openCount === 0 && <p className="status-line">Everything on your list is done.</p>}
        {shownGroups.map((group) => (
          <section className="todo-group" data-testid="todo-group" key={group.title}>
            <h2 className={`todo-group-title${group.title === 'Overdue' ? ' is-overdue' : ''}`}>{group.title}</h2>
            <ul className="task-list">
              {group.items.map((task) => (
                <TaskRow key={task.id} task={task} info={info} now={now} />
              ))}
            </ul>
          </section>
        ))}
        <ShowMore shown={Math.min(paging.shown, openCount)} total={openCount} step={pageSizes.todo} onMore={paging.more} testId="todo-more" />
        {done.length > 0 && (
          <section className={`fold todo-done${doneOpen ? ' is-open' : ''}`} data-testid="todo-done">
            <button
              type="button"
              className="fold-toggle"
              data-testid="todo-done-toggle"
              aria-expanded={doneOpen}
              onClick={() => setDoneOpen(!doneOpen)}
            >
              <span className="fold-name">Done</span>
              <span className="count-pill">{done.length}</span>
              <ChevronRight size={18} aria-hidden="true" className="fold-chevron" />
            </button>
            {doneOpen && (
              <ul className="task-list">
                {done.map((task) => (
                  <TaskRow key={task.id} task={task} info={info} now={now} />
                ))}
              </ul>
            )}
          </section>
        )}
      </>
    );
  };

  return (
    <section className="view todo-view" data-testid="todo-view">
      <header className="view-head">
        <h1 className="view-title">To do</h1>
        <p className="view-lead">What needs doing, with its files. Kelbo reminds you on the morning it is due.</p>
      </header>
      <form className="card todo-add" aria-label="Add a task" onSubmit={(event) => void submit(event)}>
        <label className="todo-add-title">
          <span className="visually-hidden">What needs doing?</span>
          <input
            type="text"
            data-testid="todo-input"
            placeholder="What needs doing? For example: Submit SF2 for October"
            maxLength={200}
            autoComplete="off"
            value={title}
            disabled={unavailable}
            onChange={(event) => setTitle(event.target.value)}
          />
        </label>
        <div className="todo-add-due">
          <span className="todo-add-caption">Due</span>
          <DatePicker
            value={due}
            onChange={setDue}
            label="Due date, optional"
            placeholder="No due date"
            testId="todo-due"
            disabled={unavailable}
          />
        </div>
        <button type="submit" className="button button-primary todo-add-button" data-testid="todo-add" disabled={unavailable || title.trim() === ''}>
          Add
        </button>
      </form>
      {!unavailable && loadError !== null && <Notice text={loadError} onRetry={() => void load()} testId="todo-load-failed" />}
      {body()}
    </section>
  );
}
