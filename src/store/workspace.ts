// The workspace settings: facts about the window the page is seen through. They never touch a tree, cost no
// undo step and mark no page; the first eight are written back to browser storage on every change.

import { shownStripIds } from '../viewports/viewports';
import { vhNumber, vwNumber } from '../ir/freebox';
import { rememberPlacement, type RememberedPlacement } from '../ir/trackedMemory';
import type { CssValue, ElementTree } from '../ir/types';
import { findElement } from '../ir/walk';
import type { ProjectStoreData, WorkspaceFields } from './types';
import { readViewportSettings, writeViewportSettings } from './viewportSettings';

/** The workspace fields as the stored settings give them; memory and overflow start empty. */
export function initialWorkspace(): WorkspaceFields {
  const stored = readViewportSettings();
  return {
    editedViewportId: stored.editedViewportId,
    viewportSizes: stored.sizes,
    stripIds: shownStripIds(stored.stripIds),
    canvasZoom: stored.canvasZoom,
    trackedSize: stored.tracked?.size ?? null,
    trackedPinned: stored.tracked?.pinned ?? false,
    trackedPosition: stored.tracked?.position ?? null,
    trackedGuides: stored.tracked?.guides ?? [],
    rememberedPlacements: [],
    overflowFlags: {},
  };
}

const PERSISTED: readonly (keyof WorkspaceFields)[] = [
  'editedViewportId',
  'viewportSizes',
  'stripIds',
  'canvasZoom',
  'trackedSize',
  'trackedPinned',
  'trackedPosition',
  'trackedGuides',
];

export function touchesPersisted(fields: Partial<WorkspaceFields>): boolean {
  return PERSISTED.some((key) => fields[key] !== undefined);
}

/** Every persisted change writes the whole record, synchronously, inside the action that made it. */
export function persistWorkspace(state: WorkspaceFields): void {
  writeViewportSettings({
    editedViewportId: state.editedViewportId,
    sizes: state.viewportSizes,
    canvasZoom: state.canvasZoom,
    stripIds: state.stripIds,
    tracked: {
      size: state.trackedSize,
      pinned: state.trackedPinned,
      position: state.trackedPosition,
      guides: state.trackedGuides,
    },
  });
}

const isViewportValue = (value: CssValue) => vwNumber(value) !== null || vhNumber(value) !== null;

/**
 * The placement memory after remembering how the given elements are placed in `tree` at the tracked width:
 * the same list without a tracked size, and only an anchored element whose four anchor values are all
 * viewport-unit numbers is remembered.
 */
export function rememberedAfter(
  view: Readonly<ProjectStoreData>,
  tree: ElementTree,
  ids: readonly string[],
): RememberedPlacement[] {
  const size = view.trackedSize;
  let entries = view.rememberedPlacements;
  if (size === null) return entries;
  for (const id of ids) {
    const element = findElement(tree, id);
    const anchor = element?.anchor;
    if (element === null || element.kind !== 'anchored' || anchor === undefined) continue;
    const { left, top, width, height } = anchor;
    if (![left, top, width, height].every(isViewportValue)) continue;
    entries = rememberPlacement(entries, {
      pageId: view.activePageId,
      elementId: element.id,
      widthPx: size.widthPx,
      geometry: { left, top, width, height },
    });
  }
  return entries;
}

/** The workspace part of a change that remembers placements: nothing when the memory is the same list. */
export function rememberedPart(
  view: Readonly<ProjectStoreData>,
  tree: ElementTree,
  ids: readonly string[],
): { workspace?: Partial<WorkspaceFields> } {
  const entries = rememberedAfter(view, tree, ids);
  return entries === view.rememberedPlacements ? {} : { workspace: { rememberedPlacements: entries } };
}
