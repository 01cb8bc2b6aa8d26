// The workspace settings: facts about the window the page is seen through. They never touch a tree, cost
// no undo step and mark no page; the first eight are written back to browser storage on every change.

import { trackedZoomToFit } from '../viewports/tracked';
import { clampCanvasZoom, normalizeStripIds, shownStripIds } from '../viewports/viewports';
import { vhNumber, vwNumber } from '../ir/freebox';
import { copyRecord, setOwn } from '../ir/own';
import { proposalsFromMemory, rememberPlacement } from '../ir/trackedMemory';
import type { CssValue, ElementId, ElementTree } from '../ir/types';
import { findElement } from '../ir/walk';
import type { StoreContext, StoreDraft } from './context';
import type { ProjectStoreState, WorkspaceActions, WorkspaceFields } from './types';
import {
  clampViewportSize,
  readViewportSettings,
  writeViewportSettings,
  type TrackedSize,
} from './viewportSettings';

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

function persist(state: ProjectStoreState): void {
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
 * Remembers how the given elements are placed at the tracked width: nothing without a tracked size, and
 * only for an anchored element whose four anchor values are all viewport-unit numbers.
 */
export function rememberPlacementsIn(
  draft: StoreDraft,
  state: ProjectStoreState,
  tree: ElementTree,
  ids: readonly string[],
): void {
  const size = state.trackedSize;
  if (size === null) return;
  let entries = state.rememberedPlacements;
  for (const id of ids) {
    const element = findElement(tree, id);
    const anchor = element?.anchor;
    if (element === null || element.kind !== 'anchored' || anchor === undefined) continue;
    const { left, top, width, height } = anchor;
    if (![left, top, width, height].every(isViewportValue)) continue;
    entries = rememberPlacement(entries, {
      pageId: state.activePageId,
      elementId: element.id,
      widthPx: size.widthPx,
      geometry: { left, top, width, height },
    });
  }
  if (entries !== state.rememberedPlacements) draft.rememberedPlacements = entries;
}

const sameSize = (left: TrackedSize | null, right: TrackedSize | null) =>
  left === right || (left !== null && right !== null && left.widthPx === right.widthPx && left.heightPx === right.heightPx);

export function createWorkspaceActions(ctx: StoreContext): WorkspaceActions {
  const { get, update } = ctx;
  // Every persisted change writes the whole record, synchronously, inside the action that made it.
  const change = (recipe: (draft: StoreDraft, state: ProjectStoreState) => void) => {
    const before = get();
    update(recipe);
    const after = get();
    if (after !== before) persist(after);
  };

  return {
    setEditedViewport: (id) =>
      change((draft, state) => {
        if (state.editedViewportId !== id) draft.editedViewportId = id;
      }),

    setViewportSize: (id, size) =>
      change((draft, state) => {
        const next = clampViewportSize(size);
        const current = Object.prototype.hasOwnProperty.call(state.viewportSizes, id) ? state.viewportSizes[id] : null;
        if (sameSize(current, next)) return;
        const sizes = copyRecord(state.viewportSizes);
        setOwn(sizes, id, next);
        draft.viewportSizes = sizes;
      }),

    setStripIds: (ids) =>
      change((draft, state) => {
        const next = normalizeStripIds(ids);
        if (next.length === state.stripIds.length && next.every((id, i) => id === state.stripIds[i])) return;
        draft.stripIds = next;
      }),

    setCanvasZoom: (zoom) =>
      change((draft, state) => {
        const next = clampCanvasZoom(zoom);
        if (next !== state.canvasZoom) draft.canvasZoom = next;
      }),

    setTrackedSize: (size) =>
      change((draft, state) => {
        const next = size === null ? null : clampViewportSize(size);
        if (!sameSize(state.trackedSize, next)) draft.trackedSize = next;
      }),

    toggleTrackedPin: () =>
      change((draft, state) => {
        draft.trackedPinned = !state.trackedPinned;
        if (state.trackedPinned) draft.trackedPosition = null;
      }),

    setTrackedPosition: (position) =>
      change((draft) => {
        draft.trackedPosition = position === null ? null : { leftPx: position.leftPx, topPx: position.topPx };
      }),

    toggleTrackedGuide: (guide) =>
      change((draft, state) => {
        const matches = (each: { axis: string; position: number }) =>
          each.axis === guide.axis && each.position === guide.position;
        draft.trackedGuides = state.trackedGuides.some(matches)
          ? state.trackedGuides.filter((each) => !matches(each))
          : [...state.trackedGuides, { axis: guide.axis, position: guide.position }];
      }),

    clearTrackedGuides: () =>
      change((draft, state) => {
        if (state.trackedGuides.length > 0) draft.trackedGuides = [];
      }),

    applyTrackedZoomToFit: (surfaceWidthPx) => {
      const size = get().trackedSize;
      if (size === null) return;
      get().setCanvasZoom(trackedZoomToFit(surfaceWidthPx, size.widthPx));
    },

    rememberTrackedPlacement: (id) => update((draft, state) => rememberPlacementsIn(draft, state, state.tree, [id])),

    trackedPlacementProposals: (targets) => {
      const state = get();
      // Proposals name elements, not pages: only the active page's memory can be filed on its plan.
      const entries = state.rememberedPlacements.filter((entry) => entry.pageId === state.activePageId);
      return proposalsFromMemory(entries, targets);
    },

    setOverflowFlags: (viewportId, ids: readonly ElementId[]) =>
      update((draft, state) => {
        const flags = copyRecord(state.overflowFlags);
        setOwn(flags, viewportId, [...ids]);
        draft.overflowFlags = flags;
      }),

    clearOverflowFlags: (viewportIds) =>
      update((draft, state) => {
        if (!viewportIds.some((id) => Object.prototype.hasOwnProperty.call(state.overflowFlags, id))) return;
        const flags = copyRecord(state.overflowFlags);
        for (const id of viewportIds) delete flags[id];
        draft.overflowFlags = flags;
      }),
  };
}
