import { useAppStore } from '../frame/appStore';
import { ViewPlaceholder } from '../frame/ViewPlaceholder';
import type { ViewProps } from '../frame/ViewPlaceholder';
import { SubjectRulesCard } from '../filing/SubjectRulesEditor';
import { useTourStore } from '../tour/store';

/** The last row of the General card: the walkthrough again, on the Find view. */
function WalkthroughRow() {
  const setView = useAppStore((state) => state.setView);
  const start = useTourStore((state) => state.start);
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <p className="settings-row-title">Walkthrough</p>
        <p className="field-note">Six short steps that show how Kelbo works.</p>
      </div>
      <button
        type="button"
        className="button"
        data-testid="replay-tour"
        onClick={() => {
          setView('find');
          start();
        }}
      >
        Show me again
      </button>
    </div>
  );
}

export function SettingsView({ info }: ViewProps) {
  return (
    <ViewPlaceholder title="Settings" testId="settings-view">
      <section className="card" aria-labelledby="general-title">
        <h2 className="card-title" id="general-title">
          General
        </h2>
        <WalkthroughRow />
      </section>
      <SubjectRulesCard saved={info.settings.subjectRules} />
    </ViewPlaceholder>
  );
}
