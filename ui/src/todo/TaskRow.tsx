// One task of the list: its checkbox, its title and meta line, and its details while open.
import { ChevronRight, Paperclip, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useAppStore } from '../frame/appStore';
import { DatePicker } from '../frame/DatePicker';
import { focusCard, focusFirst } from '../frame/focus';
import type { AppInfo, Repeat, Task } from '../frame/types';
import { AttachedFile } from './AttachedFile';
import { AttachDialog } from './AttachDialog';
import { hasUsableQuarters, taskGroup, taskMeta } from './grouping';
import { useTaskStore } from './store';
import { taskNeighbourSelectors, taskRowSelector, todoInputSelector } from './taskFocus';

const checkSelector = '[data-testid="task-check"]';
const openSelector = '[data-testid="task-open"]';

interface TaskRowProps {
  task: Task;
  info: AppInfo;
  now: Date;
}

export function TaskRow({ task, info, now }: TaskRowProps) {
  const open = useTaskStore((state) => state.openId === task.id);
  const done = task.doneAt !== null;
  const overdue = !done && taskGroup(task.due, now) === 'Overdue';
  const meta = taskMeta(task, now);
  const detailsId = `task-details-${task.id}`;

  const toggleDone = async () => {
    const store = useTaskStore.getState();
    if (done) {
      await store.reopen(task.id);
      void focusFirst(taskRowSelector(task.id, checkSelector), todoInputSelector);
      return;
    }
    const neighbours = taskNeighbourSelectors(task.id, checkSelector);
    await store.complete(task);
    void focusFirst(...neighbours, todoInputSelector);
  };

  return (
    <li
      className={`task-row${open ? ' is-open' : ''}${done ? ' is-done' : ''}`}
      data-testid="task-row"
      data-task={task.id}
    >
      <div className="task-line">
        <span className="task-check-cell">
          <input
            type="checkbox"
            className="task-check"
            data-testid="task-check"
            checked={done}
            aria-label={done ? `Put ${task.title} back on the list` : `Mark ${task.title} as done`}
            onChange={() => void toggleDone()}
          />
        </span>
        <button
          type="button"
          className="task-open"
          data-testid="task-open"
          aria-expanded={open}
          aria-controls={detailsId}
          onClick={() => useTaskStore.getState().setOpen(open ? null : task.id)}
        >
          <span className="task-text">
            <span className="task-title">{task.title}</span>
            {meta !== '' && <span className={`task-meta${overdue ? ' is-overdue' : ''}`}>{meta}</span>}
          </span>
          <ChevronRight size={18} aria-hidden="true" className="task-chevron" />
        </button>
      </div>
      {open && <TaskDetails id={detailsId} task={task} info={info} />}
    </li>
  );
}

interface TaskDetailsProps {
  id: string;
  task: Task;
  info: AppInfo;
}

const repeatOptions: { value: Repeat; label: string }[] = [
  { value: 'never', label: 'Never' },
  { value: 'week', label: 'Every week' },
  { value: 'month', label: 'Every month' },
  { value: 'quarter', label: 'Every quarter' },
];

export function TaskDetails({ id, task, info }: TaskDetailsProps) {
  const [title, setTitle] = useState(task.title);
  const [attaching, setAttaching] = useState(false);
  const update = useTaskStore((state) => state.update);
  const quarters = hasUsableQuarters(info.settings);

  // A title saved (or changed elsewhere) comes back from the list.
  useEffect(() => setTitle(task.title), [task.title]);

  const saveTitle = () => {
    const trimmed = title.trim();
    if (trimmed === '') {
      setTitle(task.title);
      return;
    }
    if (trimmed !== task.title) void update(task, { title: trimmed });
  };

  const remove = async () => {
    const neighbours = taskNeighbourSelectors(task.id, openSelector);
    await useTaskStore.getState().remove(task);
    void focusFirst(...neighbours, todoInputSelector);
  };

  const openSettings = () => {
    useAppStore.getState().setView('settings');
    void focusCard('school-year-card');
  };

  return (
    <div className="task-details" id={id} data-testid="task-details">
      <label className="field">
        <span>Task</span>
        <input
          type="text"
          data-testid="task-title"
          maxLength={200}
          value={title}
          onChange={(event) => setTitle(event.target.value)}
          onBlur={saveTitle}
          onKeyDown={(event) => {
            if (event.key === 'Enter') event.currentTarget.blur();
            else if (event.key === 'Escape') {
              event.stopPropagation();
              setTitle(task.title);
            }
          }}
        />
      </label>
      <div className="task-when">
        <div className="field">
          <span>Due</span>
          <DatePicker
            value={task.due}
            label="Due date"
            placeholder="No due date"
            clearable={false}
            testId="task-due"
            onChange={(day) => void update(task, { due: day })}
          />
        </div>
        <label className="field">
          <span>Repeat</span>
          <select
            data-testid="task-repeat"
            value={task.repeat}
            disabled={task.due === null}
            onChange={(event) => void update(task, { repeat: event.target.value as Repeat })}
          >
            {repeatOptions.map((option) => (
              <option key={option.value} value={option.value} disabled={option.value === 'quarter' && !quarters}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        {task.due !== null && (
          <button type="button" className="button button-quiet task-clear-due" data-testid="task-clear-due" onClick={() => void update(task, { due: null })}>
            No due date
          </button>
        )}
      </div>
      {task.due === null ? (
        <p className="field-note">Pick a due date to make it repeat.</p>
      ) : (
        !quarters && (
          <p className="field-note" data-testid="quarter-note">
            Add the quarter dates in Settings first.{' '}
            <button type="button" className="button button-quiet" data-testid="quarter-settings" onClick={openSettings}>
              Open Settings
            </button>
          </p>
        )
      )}
      {task.files.length > 0 && (
        <ul className="task-files">
          {task.files.map((file) => (
            <AttachedFile key={file.path} taskId={task.id} file={file} roots={info.roots} />
          ))}
        </ul>
      )}
      <div className="task-actions">
        <button type="button" className="button" data-testid="task-attach" onClick={() => setAttaching(true)}>
          <Paperclip size={18} aria-hidden="true" />
          Attach a file
        </button>
        <button type="button" className="button button-quiet" data-testid="task-delete" onClick={() => void remove()}>
          <Trash2 size={18} aria-hidden="true" />
          Delete task
        </button>
      </div>
      {attaching && <AttachDialog taskId={task.id} roots={info.roots} onClose={() => setAttaching(false)} />}
    </div>
  );
}
