import type { AppInfo, Settings } from '../frame/types';

export const defaultSettings: Settings = {
  startAtLogin: true,
  notifications: true,
  tourDone: false,
  schoolYear: null,
  quarters: [],
  extraFolders: [],
  excludedFolders: [],
  subjectRules: [],
  checkUpdates: true,
  todoSeen: false,
};

export function appInfo(changes: Partial<AppInfo> = {}, settings: Partial<Settings> = {}): AppInfo {
  return {
    version: '0.4.0',
    roots: ['/home/t/Desktop', '/home/t/Documents', '/home/t/Downloads'],
    removableRoots: ['/home/t/Desktop'],
    testMode: true,
    schoolFiles: '/home/t/Documents/School Files',
    downloads: '/home/t/Downloads',
    settings: { ...defaultSettings, ...settings },
    index: { scanning: false, scanned: 0, total: 0, files: 0 },
    sortedThisWeek: 0,
    recovered: false,
    rebuilt: null,
    tasksRestored: null,
    tasksUnavailable: false,
    ...changes,
  };
}
