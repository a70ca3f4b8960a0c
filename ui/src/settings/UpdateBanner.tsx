// The newer version, above every view: "Update now" or "Later"; after "Later" the General card
// of Settings offers it instead.
import { Download } from 'lucide-react';
import { useAppStore } from '../frame/appStore';

/** The line under the title, in the banner and in the Settings row alike. */
export function useUpdateNote(): string {
  const updating = useAppStore((state) => state.updating);
  const updateError = useAppStore((state) => state.updateError);
  if (updating) return 'Downloading it now. Kelbo will close and open again by itself.';
  if (updateError !== null) return updateError;
  return 'Updating takes about a minute. Kelbo closes and opens again by itself.';
}

/** What the install button reads; `idle` is its word when nothing is running or failed. */
export function useInstallLabel(idle: string): string {
  const updating = useAppStore((state) => state.updating);
  const updateError = useAppStore((state) => state.updateError);
  if (updating) return 'Updating...';
  return updateError !== null ? 'Try again' : idle;
}

export function UpdateBanner() {
  const update = useAppStore((state) => state.update);
  const dismissed = useAppStore((state) => state.updateDismissed);
  const updating = useAppStore((state) => state.updating);
  const note = useUpdateNote();
  const label = useInstallLabel('Update now');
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
        <button
          type="button"
          className="button button-primary"
          data-testid="update-now"
          disabled={updating}
          onClick={() => void useAppStore.getState().installUpdate()}
        >
          {label}
        </button>
      </div>
    </section>
  );
}
