// The drag payload of library cards: one JSON text under the library media type, carrying the quarantine
// rule, which the canvas applies again against the record it loads.

import { REVIEW_VERDICT_TO_STATE, type ValidationState } from '../../corpus/recordState';
import { parseRecord } from '../../ir/own';
import { NOT_REFUSED, type Refusable } from '../../ir/refusal';
import { LIBRARY_DRAG_MIME } from '../canvas/bridgeMessages';

export { LIBRARY_DRAG_MIME };

export type DragSource = 'main-list' | 'inspection';

export interface LibraryDragPayload {
  snippetId: string;
  name: string;
  category: string;
  source?: DragSource;
  validationState?: ValidationState;
}

/** Whether a drop may place the payload's snippet: refused with the sentence shown when not. */
export type DragPermission = Refusable;

const SOURCES: readonly string[] = ['main-list', 'inspection'];
const STATES: readonly string[] = ['validated', 'unverified', 'quarantined'];

export function decodeDragPayload(text: string | null | undefined): LibraryDragPayload | null {
  const raw = parseRecord(text);
  if (raw === null) return null;
  if (typeof raw.snippetId !== 'string' || typeof raw.name !== 'string') return null;
  const payload: LibraryDragPayload = {
    snippetId: raw.snippetId,
    name: raw.name,
    category: typeof raw.category === 'string' ? raw.category : '',
  };
  if (typeof raw.source === 'string' && SOURCES.includes(raw.source)) payload.source = raw.source as DragSource;
  if (typeof raw.validationState === 'string' && STATES.includes(raw.validationState)) {
    payload.validationState = raw.validationState as ValidationState;
  }
  return payload;
}

export interface DragPayloadHit {
  id: string;
  name: string;
  category?: string;
}

export interface StateRow {
  validationState?: unknown;
  review?: unknown;
}

/** An explicit state, else the state of the review verdict, else unverified. */
export function validationStateOf(row: StateRow): ValidationState {
  if (typeof row.validationState === 'string' && STATES.includes(row.validationState)) {
    return row.validationState as ValidationState;
  }
  const review = row.review;
  if (typeof review === 'object' && review !== null) {
    const verdict = (review as { verdict?: unknown }).verdict;
    if (typeof verdict === 'string' && Object.hasOwn(REVIEW_VERDICT_TO_STATE, verdict)) {
      return REVIEW_VERDICT_TO_STATE[verdict as keyof typeof REVIEW_VERDICT_TO_STATE];
    }
  }
  return 'unverified';
}

export function isDraggableFromMainList(row: StateRow): boolean {
  return validationStateOf(row) !== 'quarantined';
}

export function encodeDragPayload(
  hit: DragPayloadHit,
  options: { source?: DragSource; validationState?: ValidationState; review?: unknown } = {},
): string {
  const payload: LibraryDragPayload = { snippetId: String(hit.id), name: hit.name, category: hit.category ?? '' };
  if ((options.source ?? 'main-list') === 'inspection') payload.source = 'inspection';
  if (options.validationState !== undefined) payload.validationState = options.validationState;
  else if (options.review !== undefined) payload.validationState = validationStateOf({ review: options.review });
  return JSON.stringify(payload);
}

/** The payload of a drag event, or null when it carries none of ours. */
export function readDragPayload(event: { dataTransfer: DataTransfer | null }): LibraryDragPayload | null {
  const text = event.dataTransfer?.getData(LIBRARY_DRAG_MIME) ?? '';
  return text === '' ? null : decodeDragPayload(text);
}

function quarantineRefusal(payload: LibraryDragPayload): DragPermission {
  return {
    refused: `${payload.name} is quarantined, so it cannot be dragged from the main library list. Filter the library for quarantined snippets to place one deliberately.`,
  };
}

const ALLOWED: DragPermission = { refused: NOT_REFUSED };

/** The payload's own claim: a quarantined snippet comes only from the inspection view. */
export function placementPermission(payload: LibraryDragPayload): DragPermission {
  if (payload.source === 'inspection') return ALLOWED;
  if ((payload.validationState ?? 'unverified') === 'quarantined') return quarantineRefusal(payload);
  return ALLOWED;
}

/** The rule again, against the state of the record the canvas loaded. */
export function resolvedPlacementPermission(payload: LibraryDragPayload, loaded: ValidationState): DragPermission {
  if (loaded !== 'quarantined') return ALLOWED;
  if (payload.source === 'inspection' && payload.validationState === 'quarantined') return ALLOWED;
  return quarantineRefusal(payload);
}
