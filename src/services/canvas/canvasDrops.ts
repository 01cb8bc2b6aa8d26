// Turning a drop on the canvas into a placement, an offer or a refusal. Everything decided here is derived
// again from the store's current state when the placement happens, so an offer answered after other edits
// never places against a stale plan. The payload is outside input: it is decoded strictly and its quarantine
// claim is checked twice, once as sent and once against the record loaded.

import { validationStateFor } from '../../corpus/recordState';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import { conflictText } from '../../corpus/snippetConflicts';
import { dropTargetFor } from '../../ir/move';
import { planPlacement, type PlacementPlan } from '../../ir/place';
import { isRefused } from '../../ir/refusal';
import type { ElementId } from '../../ir/ids';
import { findElement } from '../../ir/walk';
import { loadSnippet } from '../../ipc/libraryCommands';
import type { ProjectStoreState } from '../../store/types';
import {
  decodeDragPayload,
  placementPermission,
  resolvedPlacementPermission,
  type LibraryDragPayload,
} from '../library/dragPayload';
import { decodePalettePayload, type PlaceableType } from '../panels/palettePayload';
import { pointerZoneFor } from './frameGeometry';
import { type FrameRect } from './bridgeMessages';

export interface DropReply {
  x: number;
  y: number;
  id: string | null;
  rect: FrameRect | null;
  payload: string | null;
}

export interface ElementDrop {
  kind: 'element';
  elementType: PlaceableType;
  parentId: ElementId;
  index: number;
}

export interface SnippetDrop {
  kind: 'snippet';
  snippet: SnippetV2;
  name: string;
  parentId: ElementId;
  index: number;
  region?: string;
  payload: LibraryDragPayload;
  plan: PlacementPlan;
  /** Library records the snippet needs and the page lacks: "Add and place" places them beside it. */
  companions: SnippetV2[];
}

export type ResolvedDrop = ElementDrop | SnippetDrop;

export interface DropContext {
  state: () => ProjectStoreState;
  refuse: (sentence: string) => void;
  load?: (id: string) => Promise<SnippetV2 | null>;
}

const notLoaded = (name: string) => `${name} could not be loaded, so nothing was placed.`;
export const PARENT_GONE = 'The element this snippet was dropped on is gone, so nothing was placed.';
export const DROP_TARGET_GONE = 'The element under the drop is gone, so nothing was placed.';

/** The drop names an element the page no longer holds (removed after its box was measured). */
const targetGone = (ctx: DropContext, reply: DropReply) =>
  reply.id !== null && findElement(ctx.state().tree, reply.id) === null;

async function loadRecord(ctx: DropContext, id: string): Promise<SnippetV2 | null> {
  try {
    return (await (ctx.load ?? (loadSnippet as (id: string) => Promise<SnippetV2 | null>))(id)) ?? null;
  } catch {
    return null;
  }
}

/** The drop as a placement plan, or null (refusals are shown through `refuse`). */
export async function resolveDrop(
  reply: DropReply,
  band: { hostId: string; region: string } | null,
  ctx: DropContext,
): Promise<ResolvedDrop | null> {
  const zone = pointerZoneFor(reply.rect, reply.x, reply.y);
  const palette = decodePalettePayload(reply.payload);
  if (palette !== null) {
    if (targetGone(ctx, reply)) {
      ctx.refuse(DROP_TARGET_GONE);
      return null;
    }
    const target = dropTargetFor(ctx.state().tree, reply.id, zone);
    return { kind: 'element', elementType: palette.elementType, parentId: target.parentId, index: target.index };
  }
  const payload = decodeDragPayload(reply.payload);
  if (payload === null) return null;
  const claimed = placementPermission(payload);
  if (isRefused(claimed)) {
    ctx.refuse(claimed.refused);
    return null;
  }
  const record = await loadRecord(ctx, payload.snippetId);
  if (record === null) {
    ctx.refuse(notLoaded(payload.name));
    return null;
  }
  const checked = resolvedPlacementPermission(payload, validationStateFor(record));
  if (isRefused(checked)) {
    ctx.refuse(checked.refused);
    return null;
  }
  const state = ctx.state();
  let parentId: ElementId;
  let index: number;
  let region: string | undefined;
  const host = band === null ? null : findElement(state.tree, band.hostId);
  if (band !== null && host !== null) {
    parentId = host.id;
    index = host.children.length;
    region = band.region;
  } else {
    if (targetGone(ctx, reply)) {
      ctx.refuse(DROP_TARGET_GONE);
      return null;
    }
    const target = dropTargetFor(state.tree, reply.id, zone);
    parentId = target.parentId;
    index = target.index;
  }
  const plan = planPlacement(state.tree, state.snippetRegistry(), record);
  const companions = await neededRecords(ctx, plan);
  const drop: SnippetDrop = {
    kind: 'snippet',
    snippet: record,
    name: payload.name,
    parentId,
    index,
    payload,
    plan: { ...plan, missing: plan.missing.filter((m) => !companions.some((c) => c.id === m.name)) },
    companions,
  };
  if (region !== undefined) drop.region = region;
  return drop;
}

/**
 * The needs the catalogue does not know that name a library record: a need met by placing that record, never
 * by saying the page carries it. A record that is quarantined is not placed on the user's behalf.
 */
async function neededRecords(ctx: DropContext, plan: PlacementPlan): Promise<SnippetV2[]> {
  const records: SnippetV2[] = [];
  for (const need of plan.missing) {
    if (need.known) continue;
    const record = await loadRecord(ctx, need.name);
    if (record !== null && record.id === need.name && validationStateFor(record) !== 'quarantined')
      records.push(record);
  }
  return records;
}

/** What the user must still place by hand when a needed record could not be placed for them. */
export const recordStillNeeded = (name: string, record: string) =>
  `${name} was placed, but the library record ${record} it needs could not be loaded, so it was not placed. Place ${record} from the Library on this page, or the form has nothing to answer it.`;

/**
 * Places a snippet drop against the store as it is now; answers the sentence shown, or null. Accepting the
 * offer marks the page resources as carried and places the needed library records beside the snippet.
 */
export async function placeResolved(drop: SnippetDrop, accepted: boolean, ctx: DropContext): Promise<string | null> {
  if (findElement(ctx.state().tree, drop.parentId) === null) return PARENT_GONE;
  const record = await loadRecord(ctx, drop.payload.snippetId);
  if (record === null) return notLoaded(drop.payload.name);
  const checked = resolvedPlacementPermission(drop.payload, validationStateFor(record));
  if (isRefused(checked)) return checked.refused;
  const state = ctx.state();
  if (findElement(state.tree, drop.parentId) === null) return PARENT_GONE;
  const plan = planPlacement(state.tree, state.snippetRegistry(), record);
  if (plan.conflicts.length > 0) return conflictText(plan.conflicts);
  const companions: SnippetV2[] = [];
  const lost: string[] = [];
  if (accepted) {
    for (const wanted of drop.companions) {
      const fresh = await loadRecord(ctx, wanted.id);
      if (fresh !== null && validationStateFor(fresh) !== 'quarantined') companions.push(fresh);
      else lost.push(wanted.id);
    }
  }
  const outcome = ctx.state().placeSnippet({
    snippet: record,
    parentId: drop.parentId,
    index: drop.index,
    name: drop.name,
    accept: accepted ? drop.plan.missing.map((m) => m.name) : [],
    companions,
    ...(drop.region !== undefined ? { region: drop.region } : {}),
  });
  if (outcome.refused !== '') return outcome.refused;
  return lost.length === 0 ? null : lost.map((id) => recordStillNeeded(drop.name, id)).join(' ');
}

/** Places an element drop; answers the store's refusal, or null when it landed. */
export function placeElement(drop: ElementDrop, state: ProjectStoreState): string | null {
  const outcome =
    drop.elementType === 'div'
      ? state.insertFreeBox(drop.parentId, drop.index)
      : state.tryInsertElement(drop.parentId, drop.elementType, drop.index);
  return outcome.refused === '' ? null : outcome.refused;
}
