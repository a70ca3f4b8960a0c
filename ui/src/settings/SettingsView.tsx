// The Settings view: the few switches, the browsers' download folders, the school year and its
// quarters, the templates, the folders Kelbo looks in and the version. Every change saves at once from a working copy of the settings.
import { AlertCircle, CheckCircle2 } from 'lucide-react';
import { useRef, useState } from 'react';
import { restartKelbo, useAppStore } from '../frame/appStore';
import { api } from '../frame/commands';
import type { ViewProps } from '../frame/ViewPlaceholder';
import type { AppInfo, Settings } from '../frame/types';
import { SubjectRulesCard } from '../filing/SubjectRulesEditor';
import { TemplatesCard } from '../todo/templates';
import { useTourStore } from '../tour/store';
import { browserLabel } from './browsers';
import { SchoolYearCard } from './SchoolYearCard';
import { useUpdateAction, useUpdateNote } from './UpdateBanner';

type SaveChange = (change: Partial<Settings>) => void;

function Switch({
  title,
  note,
  checked,
  onChange,
  testId,
}: {
  title: string;
  note: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  testId?: string;
}) {
  return (
    <label className="toggle">
      <span className="toggle-text">
        <span>{title}</span>
        <span className="toggle-note">{note}</span>
      </span>
      <input
        type="checkbox"
        role="switch"
        className="switch"
        data-testid={testId}
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
    </label>
  );
}

/** Shown once the banner was put off with "Later" while a newer version is known. */
function UpdateRow() {
  const update = useAppStore((state) => state.update);
  const dismissed = useAppStore((state) => state.updateDismissed);
  const updating = useAppStore((state) => state.updating);
  const note = useUpdateNote();
  const action = useUpdateAction('Update');
  if (update === null || !dismissed) return null;
  return (
    <div className="toggle" data-testid="settings-update">
      <span className="toggle-text">
        <span>Kelbo {update.version} is ready</span>
        <span className="toggle-note">{note}</span>
      </span>
      {action && (
        <button
          type="button"
          className="button button-quiet"
          data-testid="settings-update-now"
          disabled={updating}
          onClick={action.run}
        >
          {action.label}
        </button>
      )}
    </div>
  );
}

function WalkthroughRow() {
  return (
    <div className="toggle">
      <span className="toggle-text">
        <span>Walkthrough</span>
        <span className="toggle-note">Six short steps that show how Kelbo works.</span>
      </span>
      <button
        type="button"
        className="button"
        data-testid="replay-tour"
        onClick={() => {
          useAppStore.getState().setView('find');
          useTourStore.getState().start();
        }}
      >
        Show me again
      </button>
    </div>
  );
}

/** In place of the switch in a build that never asks for updates. */
function NoUpdateChecksRow() {
  return (
    <div className="toggle" data-testid="no-update-checks">
      <span className="toggle-text">
        <span>Check for new versions</span>
        <span className="toggle-note">This copy of Kelbo does not check for new versions.</span>
      </span>
    </div>
  );
}

function GeneralCard({ copy, save, checksForUpdates }: { copy: Settings; save: SaveChange; checksForUpdates: boolean }) {
  return (
    <section className="card settings-list" aria-labelledby="general-title">
      <h2 className="card-title" id="general-title">
        General
      </h2>
      <Switch
        title="Start when the computer starts"
        note="So search is up to date and reminders arrive on time."
        checked={copy.startAtLogin}
        onChange={(startAtLogin) => save({ startAtLogin })}
      />
      <Switch
        title="Desktop notifications"
        note="On mornings when a task is due."
        checked={copy.notifications}
        onChange={(notifications) => save({ notifications })}
      />
      {checksForUpdates ? (
        <Switch
          title="Check for new versions"
          note="Once a day Kelbo checks whether a newer version is out. Your files never leave this laptop."
          checked={copy.checkUpdates}
          onChange={(checkUpdates) => save({ checkUpdates })}
          testId="check-updates"
        />
      ) : (
        <NoUpdateChecksRow />
      )}
      <UpdateRow />
      <WalkthroughRow />
    </section>
  );
}

function BrowsersCard() {
  const browsers = useAppStore((state) => state.browsers);
  const browsersError = useAppStore((state) => state.browsersError);
  let body;
  if (browsersError !== null)
    body = (
      <p className="field-error" role="alert" data-testid="browsers-failed">
        {browsersError}
      </p>
    );
  else if (browsers === null) body = <p className="hint">Checking...</p>;
  else if (browsers.length === 0) body = <p className="hint">No Chrome, Edge, Brave or Firefox settings were found on this computer.</p>;
  else
    body = browsers.map((row, i) => (
      <div className="toggle browser-row" data-testid="browser-row" key={`${row.browser}/${row.profile}/${i}`}>
        {row.ok ? (
          <CheckCircle2 size={20} aria-hidden="true" className="browser-ok" />
        ) : (
          <AlertCircle size={20} aria-hidden="true" className="browser-warn" />
        )}
        <span className="toggle-text">
          <span>{browserLabel(row, browsers)}</span>
          <span className="toggle-note">{row.advice}</span>
        </span>
      </div>
    ));
  return (
    <section className="card settings-list" data-testid="browsers-card" aria-labelledby="browsers-title">
      <h2 className="card-title" id="browsers-title">
        Browsers
      </h2>
      <p className="field-note">
        Recent downloads lists what your browsers save, ready to send to Kelbo. A browser that saves straight to Downloads
        keeps them all in one place.
      </p>
      {body}
      <button
        type="button"
        className="button align-start"
        data-testid="browsers-recheck"
        onClick={() => void useAppStore.getState().checkBrowsers()}
      >
        Check again
      </button>
    </section>
  );
}

export async function addWatchedFolder(): Promise<void> {
  const store = useAppStore.getState();
  try {
    const path = await api.pickFolder();
    if (path === null) return;
    await api.addFolder(path);
  } catch (failure) {
    store.fail(failure);
    return;
  }
  await store.loadInfo();
  store.markFoldersChanged();
  store.toast('Kelbo will look in that folder after it restarts.');
}

export async function removeWatchedFolder(path: string): Promise<void> {
  const store = useAppStore.getState();
  try {
    await api.removeFolder(path);
  } catch (failure) {
    store.fail(failure);
    return;
  }
  await store.loadInfo();
  store.markFoldersChanged();
  store.toast('Kelbo will stop looking in that folder after it restarts.');
}

function splitFolder(path: string): { name: string; parent: string } {
  const trimmed = path.length > 1 ? path.replace(/[\\/]+$/, '') : path;
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  if (cut < 0) return { name: trimmed, parent: '' };
  return { name: trimmed.slice(cut + 1) || trimmed, parent: trimmed.slice(0, cut) || trimmed.slice(0, cut + 1) };
}

function FoldersCard({ info }: { info: AppInfo }) {
  const foldersChanged = useAppStore((state) => state.foldersChanged);
  return (
    <section className="card settings-list" aria-labelledby="folders-title">
      <h2 className="card-title" id="folders-title">
        Folders Kelbo looks in
      </h2>
      {info.roots.map((root) => {
        const { name, parent } = splitFolder(root);
        return (
          <div className="toggle" data-testid="root-row" key={root} title={root}>
            <span className="toggle-text">
              <span>{name}</span>
              <span className="toggle-note">{parent}</span>
            </span>
            {info.removableRoots.includes(root) ? (
              <button
                type="button"
                className="button button-subtle"
                aria-label={`Remove ${name}, in ${parent}`}
                onClick={() => void removeWatchedFolder(root)}
              >
                Remove
              </button>
            ) : (
              <span className="hint">Always included</span>
            )}
          </div>
        );
      })}
      <button type="button" className="button align-start" data-testid="add-folder" onClick={() => void addWatchedFolder()}>
        Add a folder
      </button>
      {foldersChanged && (
        <div className="restart-note" data-testid="restart-note">
          <span className="toggle-text">
            <span>Folder changes take effect after a restart</span>
            <span className="toggle-note">Kelbo keeps filing downloads meanwhile.</span>
          </span>
          <button
            type="button"
            className="button button-primary"
            onClick={restartKelbo}
          >
            Restart Kelbo
          </button>
        </div>
      )}
      <p className="field-note">
        Move to Kelbo files into {info.schoolFiles}.{info.testMode ? ' Test mode: these are the KELBO_ROOTS folders.' : ''}
      </p>
    </section>
  );
}

export function SettingsView({ info }: ViewProps) {
  const opened = useRef(info.settings);
  const [copy, setCopy] = useState<Settings>(info.settings);

  const save: SaveChange = (change) => {
    setCopy((current) => ({ ...current, ...change }));
    void useAppStore
      .getState()
      .saveSettings(change)
      .then((saved) => {
        if (!saved) setCopy(useAppStore.getState().info?.settings ?? opened.current);
      });
  };

  return (
    <section className="view settings-view" data-testid="settings-view">
      <header className="view-head">
        <h1 className="view-title">Settings</h1>
        <p className="view-lead">Only the few things worth deciding. Changes save as you make them.</p>
      </header>
      <GeneralCard copy={copy} save={save} checksForUpdates={info.checksForUpdates} />
      <BrowsersCard />
      <SchoolYearCard copy={copy} save={save} />
      <SubjectRulesCard saved={info.settings.subjectRules} />
      <TemplatesCard />
      <FoldersCard info={info} />
      <p className="view-footer">Kelbo {info.version}</p>
    </section>
  );
}
