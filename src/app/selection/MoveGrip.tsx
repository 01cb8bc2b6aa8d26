// The move grip: drags the anchored members of the selection together, snapping the selection's bounds to the
// other boxes. The starts and the bounds are read at pointer-down; the live boxes trail the drag by a frame.

import type { PointerEvent } from 'react';

import { anchorLengthInPx } from '../../ir/resize';
import { findElement } from '../../ir/walk';
import { projectStore } from '../../store/projectStore';
import type { AnchoredMove } from '../../store/types';
import { viewportSizeFor } from '../../viewports/viewports';
import { snapForMove } from '../../services/canvas/guides';
import { Icon } from '../marks/Icon';
import { useOverlay } from './overlayContext';
import { documentRectOf, movingSetOf, pointerTravel } from '../../services/selection/overlayMath';
import { useDragOwner } from './pointerDrag';

export const MOVE_GRIP_NAME = 'Move the selection, anchored elements included';
export const MOVE_GRIP_TIP = 'Drag to move the selection. Edges and centres snap to nearby elements.';

/** Where each selected anchored element starts, in document pixels; one whose left or top does not read is left out. */
export function anchoredStarts(): AnchoredMove[] {
  const state = projectStore.getState();
  const viewport = viewportSizeFor(state.editedViewportId, state.viewportSizes) ?? undefined;
  const starts: AnchoredMove[] = [];
  for (const id of state.selection) {
    const element = findElement(state.tree, id);
    if (element === null || element.kind !== 'anchored' || element.anchor === undefined) continue;
    const left = anchorLengthInPx(element.anchor.left, viewport);
    const top = anchorLengthInPx(element.anchor.top, viewport);
    if (left === null || top === null) continue;
    starts.push({ id: element.id, from: { left, top } });
  }
  return starts;
}

export function MoveGrip({ inside }: { inside: boolean }) {
  const shared = useOverlay();
  const owner = useDragOwner(shared.drag.drag);

  const onPointerDown = (event: PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0 || shared.drag.drag.active) return;
    const starts = anchoredStarts();
    if (starts.length === 0) return;
    const { bounds, others } = movingSetOf(shared.boxes, shared.selection);
    if (bounds === null) return;
    event.preventDefault();
    event.stopPropagation();
    event.currentTarget.focus({ preventScroll: true });
    const view = shared.view;
    const moving = documentRectOf(bounds, view);
    const still = others.map((b) => documentRectOf(b, view));
    const { clientX: startX, clientY: startY } = event;
    shared.drag.begin(
      event,
      event.currentTarget,
      'move selection',
      {
        move: (e) => {
          const { dx, dy } = pointerTravel(startX, startY, e.clientX, e.clientY, view);
          const snapped = snapForMove(moving, still, dx, dy);
          projectStore.getState().moveAnchoredSet(starts, snapped.dx, snapped.dy);
          shared.showGuides(snapped.guides);
        },
        stop: () => shared.showGuides(null),
      },
      owner,
    );
  };

  return (
    <button
      type="button"
      className={`selection-move-grip${inside ? ' selection-move-grip-inside' : ''}`}
      aria-label={MOVE_GRIP_NAME}
      title={MOVE_GRIP_TIP}
      onPointerDown={onPointerDown}
    >
      <Icon name="grip-vertical" size={12} decorative />
    </button>
  );
}
