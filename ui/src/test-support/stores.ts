// Puts every page-wide store back to its first state between tests.
import { useActivityStore } from '../activity/store';
import { useAppStore } from '../frame/appStore';
import { toastTimers } from '../frame/toastTimers';
import { useFindStore } from '../find/store';
import { useTaskStore } from '../todo/store';
import { useTourStore } from '../tour/store';

interface ResettableStore {
  getState(): object;
  setState(state: object, replace: true): void;
}

const stores = [useAppStore, useActivityStore, useFindStore, useTaskStore, useTourStore] as unknown as ResettableStore[];
const initial = stores.map((store) => store.getState());

export function resetStores(): void {
  stores.forEach((store, i) => store.setState(initial[i], true));
  for (const timer of toastTimers.values()) if (timer.handle !== null) clearTimeout(timer.handle);
  toastTimers.clear();
}
