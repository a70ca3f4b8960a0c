// The date chips, and behind "More filters" the type and source chips.
import { ChevronDown } from 'lucide-react';
import type { Settings } from '../frame/types';
import { dateChips, sourceChips, typeChips } from './filters';
import type { Chip } from './filters';
import { useFindStore } from './store';

interface ChipGroupProps {
  label: string;
  heading?: string;
  chips: Chip[];
  pressed: (id: string) => boolean;
  onPress: (id: string) => void;
}

function ChipGroup({ label, heading, chips, pressed, onPress }: ChipGroupProps) {
  return (
    <div className="chip-group" role="group" aria-label={label}>
      {heading && (
        <span className="chip-heading" aria-hidden="true">
          {heading}
        </span>
      )}
      {chips.map((chip) => (
        <button
          type="button"
          key={chip.id}
          className="chip"
          aria-pressed={pressed(chip.id)}
          onClick={() => onPress(chip.id)}
        >
          {chip.label}
        </button>
      ))}
    </div>
  );
}

export function FilterChips({ settings }: { settings: Pick<Settings, 'schoolYear' | 'quarters'> }) {
  const dateChip = useFindStore((state) => state.dateChip);
  const kinds = useFindStore((state) => state.kinds);
  const sources = useFindStore((state) => state.sources);
  const moreFilters = useFindStore((state) => state.moreFilters);
  const store = useFindStore.getState();
  const chosen = kinds.length + sources.length;

  return (
    <div className="chips" data-testid="chips">
      <div className="chip-row">
        <ChipGroup
          label="When"
          chips={dateChips(settings, new Date())}
          pressed={(id) => id === dateChip}
          onPress={(id) => store.setDateChip(id as typeof dateChip)}
        />
        <button
          type="button"
          className="chip chip-more"
          aria-expanded={moreFilters}
          data-testid="more-filters"
          onClick={() => store.setMoreFilters(!moreFilters)}
        >
          {chosen > 0 ? `More filters (${chosen})` : 'More filters'}
          <ChevronDown size={16} aria-hidden="true" className="chip-chevron" />
        </button>
      </div>
      {moreFilters && (
        <>
          <ChipGroup
            label="File type"
            heading="Type"
            chips={typeChips}
            pressed={(id) => kinds.includes(id)}
            onPress={(id) => store.toggleKind(id)}
          />
          <ChipGroup
            label="Where it came from"
            heading="From"
            chips={sourceChips}
            pressed={(id) => sources.includes(id)}
            onPress={(id) => store.toggleSource(id)}
          />
        </>
      )}
    </div>
  );
}
