// The offer shown when a dropped snippet needs what the page does not carry yet.
import { offerText } from '../../corpus/snippetNeeds';

export interface OfferedDependency {
  name: string;
  how: string;
}

export interface DependencyOfferProps {
  name: string;
  missing: readonly OfferedDependency[];
  hostProvided: readonly OfferedDependency[];
  onAccept: () => void;
  onPlaceAnyway: () => void;
  onCancel: () => void;
}

export function DependencyOffer({
  name,
  missing,
  hostProvided,
  onAccept,
  onPlaceAnyway,
  onCancel,
}: DependencyOfferProps) {
  return (
    <div className="dependency-offer" role="dialog" aria-label="Dependency offer" data-testid="dependency-offer">
      <p>{name} needs something this page does not carry yet.</p>
      <ul>
        {[...missing, ...hostProvided].map((offering, i) => (
          <li key={`${offering.name}-${i}`}>{offerText(offering)}</li>
        ))}
      </ul>
      <div className="dependency-offer-actions">
        <button type="button" onClick={onAccept}>
          Add and place
        </button>
        <button type="button" onClick={onPlaceAnyway}>
          Place anyway
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
