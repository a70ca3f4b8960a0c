// The To do view's store, as far as the frame uses it: the list, and taking back a completion
// or a deletion. The list always comes fresh from the back end after a change.
import { create } from 'zustand';
import { useAppStore } from '../frame/appStore';
import { api, sendLog } from '../frame/commands';
import { errorText } from '../frame/errors';
import type { Task } from '../frame/types';

interface TaskStore {
  tasks: Task[] | null;
  loadError: string | null;
  load(): Promise<void>;
  /** Reopens a completed task; answers false after an error. */
  reopen(id: number): Promise<boolean>;
  /** Brings a deleted task back; answers false after an error. */
  restore(id: number): Promise<boolean>;
}

export const useTaskStore = create<TaskStore>()((set, get) => {
  // Reloads even after an error, so a task that changed elsewhere shows its true state.
  const changeThenLoad = async (change: () => Promise<unknown>) => {
    let ok = true;
    try {
      await change();
    } catch (failure) {
      useAppStore.getState().fail(failure);
      ok = false;
    }
    await get().load();
    return ok;
  };

  return {
    tasks: null,
    loadError: null,

    load: async () => {
      try {
        const tasks = await api.tasks();
        set({ tasks, loadError: null });
      } catch (failure) {
        console.warn('Kelbo:', failure);
        const text = errorText(failure);
        sendLog('error', text);
        set({ loadError: text });
      }
    },

    reopen: (id) => changeThenLoad(() => api.reopenTask(id)),
    restore: (id) => changeThenLoad(() => api.restoreTask(id)),
  };
});
