// The newer version, above every view: "Update now" or "Later" (or, on a computer that cannot
// install updates, why not); after "Later" the General card of Settings offers it instead.
import { Download } from 'lucide-react';
import { restartKelbo, useAppStore } from '../frame/appStore';

/** Why this computer cannot install the update at all, as the check found; null when it can. */
const useCannotInstall = () => useAppStore((state) => state.update?.cannotInstall ?? null);

/** The line under the title, in the banner and in the Settings row alike. */
export function useUpdateNote(): string {
  const updating = useAppStore((state) => state.updating);
  const updateError = useAppStore((state) => state.updateError);
  const cannotInstall = useCannotInstall();
  if (updating) return 'Downloading it now. Kelbo will close and open again by itself.';
  if (updateError !== null) return updateError;
  return cannotInstall ?? 'Updating takes about a minute. Kelbo closes and opens again by itself.';
}

export interface UpdateAction {
  label: string;
  run(): void;
}

const install = () => void useAppStore.getState().installUpdate();

/**
 * The install button of the banner and of the Settings row: what it reads and does while an
 * install runs, before one and after one; null when nothing it could do would help (also before
 * any install, on a computer that cannot install updates). `idle` is its word before any install.
 */
export function useUpdateAction(idle: string): UpdateAction | null {
  const updating = useAppStore((state) => state.updating);
  const updateError = useAppStore((state) => state.updateError);
  const nextStep = useAppStore((state) => state.updateNextStep);
  const cannotInstall = useCannotInstall();
  if (updating) return { label: 'Updating...', run: () => {} };
  if (updateError === null) return cannotInstall === null ? { label: idle, run: install } : null;
  if (nextStep === 'restart') return { label: 'Restart Kelbo', run: restartKelbo };
  if (nextStep === 'none') return null;
  return { label: 'Try again', run: install };
}

export function UpdateBanner() {
  const update = useAppStore((state) => state.update);
  const dismissed = useAppStore((state) => state.updateDismissed);
  const updating = useAppStore((state) => state.updating);
  const note = useUpdateNote();
  const action = useUpdateAction('Update now');
  if (update === null || dismissed) return null;
  return (
    <section className="update-banner" data-testid="update-banner" aria-live="polite" aria-labelledby="update-banner-title">
      <span className="update-tile" aria-hidden="true">
        <Download size={22} />
      </span>
      <div className="update-text">
        <h2 className="update-title" id="update-banner-title">
          Kelbo {update.version} is ready
        </h2>
        <p className="update-note" data-testid="update-note">
          {note}
        </p>
      </div>
      <div className="update-actions">
        {!updating && (
          <button
            type="button"
            className="button button-quiet"
            data-testid="update-later"
            onClick={() => useAppStore.getState().dismissUpdate()}
          >
            Later
          </button>
        )}
        {action && (
          <button
            type="button"
            className="button button-primary"
            data-testid="update-now"
            disabled={updating}
            onClick={action.run}
          >
            {action.label}
          </button>
        )}
      </div>
    </section>
  );
}
