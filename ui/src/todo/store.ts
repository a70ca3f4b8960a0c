// The To do view's store: the task list as the back end last gave it, the task whose details
// are open, and every change to a task. The list is never edited here: after each change it
// comes fresh from the back end.
import { create } from 'zustand';
import { useAppStore } from '../frame/appStore';
import { api, sendLog } from '../frame/commands';
import { errorText, failureText } from '../frame/errors';
import type { Repeat, Task, TaskCompletion } from '../frame/types';
import { dueDayText } from './grouping';

export interface TaskChanges {
  title?: string;
  due?: string | null;
  repeat?: Repeat;
}

interface TaskStore {
  tasks: Task[] | null;
  loadError: string | null;
  openId: number | null;
  load(): Promise<void>;
  setOpen(id: number | null): void;
  /** Answers false after an error, so the view keeps what was typed. */
  add(title: string, due: string | null): Promise<boolean>;
  update(task: Task, changes: TaskChanges): Promise<void>;
  complete(task: Task): Promise<void>;
  /** Reopens a completed task; answers false after an error. */
  reopen(id: number): Promise<boolean>;
  remove(task: Task): Promise<void>;
  /** Brings a deleted task back; answers false after an error. */
  restore(id: number): Promise<boolean>;
  attach(id: number, path: string): Promise<boolean>;
  detach(id: number, path: string): Promise<void>;
}

export function completionText(completion: TaskCompletion, now: Date = new Date()): string {
  if (completion.next?.due) return `Done. Next one is due ${dueDayText(completion.next.due, now)}.`;
  if (completion.noNextQuarter) return 'Done. There is no next quarter in Settings, so it will not repeat.';
  return 'Done.';
}

export const useTaskStore = create<TaskStore>()((set, get) => {
  const fail = (failure: unknown) => useAppStore.getState().fail(failure);

  // Reloads only after success.
  const changeThenLoad = async (change: () => Promise<unknown>): Promise<boolean> => {
    try {
      await change();
    } catch (failure) {
      fail(failure);
      return false;
    }
    await get().load();
    return true;
  };

  // Reloads even after an error, so a task that changed elsewhere shows its true state.
  const changeAlwaysLoad = async (change: () => Promise<unknown>): Promise<boolean> => {
    let ok = true;
    try {
      await change();
    } catch (failure) {
      fail(failure);
      ok = false;
    }
    await get().load();
    return ok;
  };

  return {
    tasks: null,
    loadError: null,
    openId: null,

    load: async () => {
      try {
        const tasks = await api.tasks();
        set({ tasks, loadError: null });
      } catch (failure) {
        console.warn('Kelbo:', failureText(failure));
        const text = errorText(failure);
        sendLog('error', text);
        set({ loadError: text });
      }
    },

    setOpen: (id) => set({ openId: id }),

    add: (title, due) => changeThenLoad(() => api.addTask(title, due)),

    update: async (task, changes) => {
      const due = 'due' in changes ? (changes.due ?? null) : task.due;
      // Taking the due day away also ends the repetition.
      const repeat = due === null ? 'never' : (changes.repeat ?? task.repeat);
      const title = changes.title ?? task.title;
      await changeAlwaysLoad(() => api.updateTask(task.id, title, due, repeat));
    },

    complete: async (task) => {
      let completion: TaskCompletion;
      try {
        completion = await api.completeTask(task.id);
      } catch (failure) {
        fail(failure);
        return;
      }
      await get().load();
      useAppStore.getState().toast(completionText(completion), 'info', undefined, undefined, { action: 'reopen', id: task.id });
    },

    reopen: (id) => changeAlwaysLoad(() => api.reopenTask(id)),

    remove: async (task) => {
      try {
        await api.deleteTask(task.id);
      } catch (failure) {
        fail(failure);
        return;
      }
      if (get().openId === task.id) set({ openId: null });
      await get().load();
      useAppStore.getState().toast('Task deleted.', 'info', undefined, undefined, { action: 'restore', id: task.id });
    },

    restore: (id) => changeAlwaysLoad(() => api.restoreTask(id)),

    attach: (id, path) => changeThenLoad(() => api.attachFile(id, path)),

    detach: async (id, path) => {
      await changeAlwaysLoad(() => api.detachFile(id, path));
    },
  };
});
