// The workspace settings as action records: kept in no history, never a tree; the door writes the persisted
// ones back to browser storage when they change.

import { trackedPresetOf } from '../../viewports/sizes';
import { trackedZoomToFit } from '../../viewports/tracked';
import { clampCanvasZoom, normalizeStripIds } from '../../viewports/viewports';
import { copyRecord, hasOwn, setOwn } from '../../ir/own';
import { proposalsFromMemory, type RememberedProposal, type ScalingTargetWidth } from '../../ir/trackedMemory';
import type { ElementId } from '../../ir/types';
import type { WorkspaceFields } from '../types';
import { clampViewportSize, type TrackedGuide, type TrackedPosition, type TrackedSize } from '../viewportSettings';
import { rememberedPart } from '../workspace';
import { offering, reading, type ActionRecord, type ActionView, type Change } from './record';

const sameSize = (left: TrackedSize | null, right: TrackedSize | null) =>
  left === right ||
  (left !== null && right !== null && left.widthPx === right.widthPx && left.heightPx === right.heightPx);

const unchanged: Change<void> = { result: undefined };
const fields = (workspace: Partial<WorkspaceFields>): Change<void> => ({ workspace, result: undefined });

/** A workspace record: `next` answers the fields that change, or null when nothing does. */
function setting<A extends unknown[]>(
  name: string,
  next: (view: ActionView, ...args: A) => Partial<WorkspaceFields> | null,
): ActionRecord<A, void> {
  return {
    name,
    capture: 'none',
    run: (view, ...args) => {
      const changed = next(view, ...args);
      return changed === null ? unchanged : fields(changed);
    },
  };
}

const zoomTo = (view: ActionView, zoom: number) => {
  const next = clampCanvasZoom(zoom);
  return next === view.canvasZoom ? null : { canvasZoom: next };
};

export const WORKSPACE_ACTIONS = {
  setEditedViewport: setting('setEditedViewport', (view, id: string) =>
    view.editedViewportId === id ? null : { editedViewportId: id },
  ),

  setViewportSize: setting('setViewportSize', (view, id: string, size: TrackedSize) => {
    const next = clampViewportSize(size);
    const current = hasOwn(view.viewportSizes, id) ? view.viewportSizes[id] : null;
    if (sameSize(current, next)) return null;
    const sizes = copyRecord(view.viewportSizes);
    setOwn(sizes, id, next);
    return { viewportSizes: sizes };
  }),

  setStripIds: setting('setStripIds', (view, ids: readonly string[]) => {
    const next = normalizeStripIds(ids);
    if (next.length === view.stripIds.length && next.every((id, i) => id === view.stripIds[i])) return null;
    return { stripIds: next };
  }),

  setCanvasZoom: setting('setCanvasZoom', (view, zoom: number) => zoomTo(view, zoom)),

  // The View menu: one check item per preset, and one for no size; a size is picked when the box matches.
  setTrackedSize: offering(
    setting('setTrackedSize', (view, size: TrackedSize | null) => {
      const next = size === null ? null : clampViewportSize(size);
      return sameSize(view.trackedSize, next) ? null : { trackedSize: next };
    }),
    {
      label: (_view, size) =>
        size === null ? 'No tracked size' : (trackedPresetOf(size)?.label ?? `${size.widthPx} × ${size.heightPx}`),
      note: (view, size) => {
        if (size === null)
          return view.trackedSize === null
            ? 'The tapes and the overlay are off. Picking a size brings them back.'
            : 'Turns the tapes, the overlay and the guides off.';
        return sameSize(view.trackedSize, size)
          ? 'Picked. The tapes and the tracked overlay are on for this size.'
          : 'Track the canvas against this screen size.';
      },
      checked: (view, size) => sameSize(view.trackedSize, size),
    },
  ),

  toggleTrackedPin: setting('toggleTrackedPin', (view) =>
    view.trackedPinned ? { trackedPinned: false, trackedPosition: null } : { trackedPinned: true },
  ),

  setTrackedPosition: setting('setTrackedPosition', (_view, position: TrackedPosition | null) => ({
    trackedPosition: position === null ? null : { leftPx: position.leftPx, topPx: position.topPx },
  })),

  toggleTrackedGuide: setting('toggleTrackedGuide', (view, guide: TrackedGuide) => {
    const matches = (each: { axis: string; position: number }) =>
      each.axis === guide.axis && each.position === guide.position;
    return {
      trackedGuides: view.trackedGuides.some(matches)
        ? view.trackedGuides.filter((each) => !matches(each))
        : [...view.trackedGuides, { axis: guide.axis, position: guide.position }],
    };
  }),

  clearTrackedGuides: setting('clearTrackedGuides', (view) =>
    view.trackedGuides.length > 0 ? { trackedGuides: [] } : null,
  ),

  applyTrackedZoomToFit: setting('applyTrackedZoomToFit', (view, surfaceWidthPx: number) => {
    const size = view.trackedSize;
    return size === null ? null : zoomTo(view, trackedZoomToFit(surfaceWidthPx, size.widthPx));
  }),

  rememberTrackedPlacement: {
    name: 'rememberTrackedPlacement',
    capture: 'none',
    run: (view, id) => ({ ...rememberedPart(view, view.tree, [id]), result: undefined }),
  } satisfies ActionRecord<[ElementId], void>,

  trackedPlacementProposals: reading(
    'trackedPlacementProposals',
    (view, targets: readonly ScalingTargetWidth[]): RememberedProposal[] =>
      // Proposals name elements, not pages: only the active page's memory can be filed on its plan.
      proposalsFromMemory(
        view.rememberedPlacements.filter((entry) => entry.pageId === view.activePageId),
        targets,
      ),
  ),

  setOverflowFlags: setting('setOverflowFlags', (view, viewportId: string, ids: readonly ElementId[]) => {
    const flags = copyRecord(view.overflowFlags);
    setOwn(flags, viewportId, [...ids]);
    return { overflowFlags: flags };
  }),

  clearOverflowFlags: setting('clearOverflowFlags', (view, viewportIds: readonly string[]) => {
    if (!viewportIds.some((id) => hasOwn(view.overflowFlags, id))) return null;
    const flags = copyRecord(view.overflowFlags);
    for (const id of viewportIds) delete flags[id];
    return { overflowFlags: flags };
  }),
};
