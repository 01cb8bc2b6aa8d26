// The offer shown when a dropped snippet needs what the page does not carry yet.
import { offerText } from '../../corpus/snippetNeeds';

/** A need that is a library record is answered by placing that record, and the offer says so. */
export const recordOfferText = (name: string, record: { id: string; name: string }) =>
  `${name} needs the library record ${record.name} (${record.id}); “Add and place” places it beside ${name}.`;

export interface OfferedDependency {
  name: string;
  how: string;
}

export interface DependencyOfferProps {
  name: string;
  missing: readonly OfferedDependency[];
  hostProvided: readonly OfferedDependency[];
  /** Library records the snippet needs, which "Add and place" places beside it. */
  records?: readonly { id: string; name: string }[];
  onAccept: () => void;
  onPlaceAnyway: () => void;
  onCancel: () => void;
}

export function DependencyOffer({
  name,
  missing,
  hostProvided,
  records = [],
  onAccept,
  onPlaceAnyway,
  onCancel,
}: DependencyOfferProps) {
  return (
    <div className="dependency-offer" role="dialog" aria-label="Dependency offer" data-testid="dependency-offer">
      <p>{name} needs something this page does not carry yet.</p>
      <ul>
        {records.map((record) => (
          <li key={`record-${record.id}`}>{recordOfferText(name, record)}</li>
        ))}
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
