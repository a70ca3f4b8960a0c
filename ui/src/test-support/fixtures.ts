// One start-up summary for the page's tests and its browser tests, changed where a test needs.
import type { AppInfo, Settings } from '../frame/types';
import base from './app-info.json';

const baseInfo = base as AppInfo;

export function appInfo(changes: Partial<AppInfo> = {}, settings: Partial<Settings> = {}): AppInfo {
  return { ...baseInfo, settings: { ...baseInfo.settings, ...settings }, ...changes };
}
