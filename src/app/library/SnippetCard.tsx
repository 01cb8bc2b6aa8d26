// One search hit: its badge first, then what it is. A quarantined card is draggable only from the inspection
// view (the list filtered for quarantined snippets); the canvas checks the same rule again on drop.

import { memo, type DragEvent } from 'react';

import type { LibraryHit } from '../../ipc/types';
import {
  badgeLabel,
  badgeTitle,
  capturedLabel,
  capturedTitle,
  dependencyWarningText,
  isCaptured,
  mobileStateText,
  mobileWarningText,
  noVisibleTextLabel,
  noVisibleTextTitle,
  showsDependencyWarning,
  showsMobileWarning,
  showsNoVisibleText,
  validationBadge,
} from '../../services/library/badges';
import { CARD_DESCRIPTION_MAX, CARD_NAME_MAX, clip } from '../../services/library/clip';
import { LIBRARY_DRAG_MIME, encodeDragPayload, type DragSource } from '../../services/library/dragPayload';

export interface SnippetCardProps {
  hit: LibraryHit;
  selected: boolean;
  onSelect: (id: string) => void;
  source?: DragSource;
}

// Memoised: a keystroke in the search box re-renders the panel, and hundreds of unchanged cards need not follow.
export const SnippetCard = memo(function SnippetCard({
  hit,
  selected,
  onSelect,
  source = 'main-list',
}: SnippetCardProps) {
  const badge = validationBadge(hit);
  const draggable = source === 'inspection' || badge !== 'quarantined';
  const captured = isCaptured(hit);
  const onDragStart = (event: DragEvent<HTMLElement>) => {
    if (!draggable) {
      event.preventDefault();
      return;
    }
    event.dataTransfer.setData(LIBRARY_DRAG_MIME, encodeDragPayload(hit, { validationState: badge, source }));
    event.dataTransfer.effectAllowed = 'copy';
  };
  const where = hit.subcategory.trim() === '' ? hit.category : `${hit.category} / ${hit.subcategory}`;
  return (
    <li
      className={`library-card${selected ? ' is-selected' : ''}`}
      data-testid="library-card"
      data-snippet-id={hit.id}
      data-badge={badge}
      data-origin={typeof hit.origin === 'string' ? hit.origin : 'curated'}
      draggable={draggable}
      aria-disabled={draggable ? undefined : true}
      onDragStart={onDragStart}
    >
      <button type="button" className="library-card-head" aria-pressed={selected} onClick={() => onSelect(hit.id)}>
        <span className="library-card-name">{clip(hit.name, CARD_NAME_MAX).text}</span>
        <span className={`library-badge is-${badge}`} title={captured ? capturedTitle() : badgeTitle(badge)}>
          {badgeLabel(badge)}
        </span>
        {captured && (
          <span className="library-badge is-yours" title={capturedTitle()}>
            {capturedLabel()}
          </span>
        )}
        {showsNoVisibleText(hit) && (
          <span className="library-badge is-novisible" title={noVisibleTextTitle()}>
            {noVisibleTextLabel()}
          </span>
        )}
      </button>
      {showsDependencyWarning(hit) && (
        <p className="library-warning">
          <span aria-hidden="true">⚠</span> {dependencyWarningText(hit)}
        </p>
      )}
      {showsMobileWarning(hit) && (
        <p className="library-warning">
          <span aria-hidden="true">⚠</span> {mobileWarningText(hit)}
        </p>
      )}
      <p className="library-card-where">{where}</p>
      {hit.description !== '' && (
        <p className="library-card-description">{clip(hit.description, CARD_DESCRIPTION_MAX).text}</p>
      )}
      <p className="library-card-mobile">{mobileStateText(hit.mobileState)}</p>
    </li>
  );
});
