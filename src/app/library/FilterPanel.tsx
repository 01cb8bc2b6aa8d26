// The six facets as groups of check boxes, in the cards' words. A remembered value the index no longer offers
// stays listed after the offered ones, so it can still be seen and unticked.

import type { LibraryFilterOptions } from '../../ipc/filterOptions';
import { mobileStateText, originLabel, parameterTypeText, validationStateText } from '../../services/library/badges';
import { FACETS, FACET_LABELS, type Facet, type LibraryViewFilters } from '../../services/library/viewState';

export const NO_INDEX_SENTENCE = 'There is no index on this machine, so there is nothing to filter by.';
export const VALIDATION_NOTE =
  'Quarantined means a reviewer recorded a reason the snippet must not ship; unverified means no passing render in a browser stands behind it, so nothing says it works.';

export function facetValueText(facet: Facet, value: string): string {
  switch (facet) {
    case 'validationStates':
      return validationStateText(value);
    case 'mobileStates':
      return mobileStateText(value);
    case 'origin':
      return originLabel(value);
    case 'parameterTypes':
      return parameterTypeText(value);
    default:
      return value;
  }
}

export function facetValues(offered: readonly string[] | undefined, selected: readonly string[]): string[] {
  const values = [...(offered ?? [])];
  for (const value of selected) if (!values.includes(value)) values.push(value);
  return values;
}

export interface FilterPanelProps {
  options: LibraryFilterOptions;
  selected: LibraryViewFilters;
  onToggle: (facet: Facet, value: string) => void;
  onClear: () => void;
}

export function FilterPanel({ options, selected, onToggle, onClear }: FilterPanelProps) {
  const groups = FACETS.map((facet) => ({ facet, values: facetValues(options[facet], selected[facet]) })).filter(
    (group) => group.values.length > 0,
  );
  return (
    <div className="library-filters" data-testid="library-filters">
      {groups.length === 0 && <p className="notice">{NO_INDEX_SENTENCE}</p>}
      {groups.map(({ facet, values }) => (
        <fieldset key={facet} className="library-facet" data-facet={facet}>
          <legend>{FACET_LABELS[facet]}</legend>
          {values.map((value) => (
            <label key={value}>
              <input
                type="checkbox"
                checked={selected[facet].includes(value)}
                onChange={() => onToggle(facet, value)}
              />{' '}
              {facetValueText(facet, value)}
            </label>
          ))}
          {facet === 'validationStates' && <p className="library-note">{VALIDATION_NOTE}</p>}
        </fieldset>
      ))}
      <button type="button" onClick={onClear}>
        Clear all filters
      </button>
    </div>
  );
}
