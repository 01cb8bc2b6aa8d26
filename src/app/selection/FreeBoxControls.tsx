// A selected free box's own controls: the corner grip resizes, the four edge strips move it while Ctrl is held,
// both through the free-box snap engine, with the named hits shown while the drag runs. The start geometry and
// the snap input are read at pointer-down.

import type { KeyboardEvent, PointerEvent } from 'react';
import { flushSync } from 'react-dom';

import {
  freeBoxAnchorDeclarations,
  moveFreeBox,
  prepareFreeBoxSnap,
  resizeFreeBox,
  snapFreeBox,
  snapPreparedFreeBox,
  type FreeBoxGeometry,
  type FreeBoxSnapAnswer,
  type FreeBoxSnapHit,
  type FreeBoxSnapInput,
} from '../../ir/freebox';
import type { ElementId } from '../../ir/types';
import type { RectPx } from '../../ir/resize';
import { findElement } from '../../ir/walk';
import { projectStore } from '../../store/projectStore';
import { editCoalesced } from '../../services/canvas/coalescedEdits';
import { freeBoxGeometryOf, freeBoxSnapInputOf, type FrameSize } from '../../services/selection/freeBoxGesture';
import { useOverlay } from './overlayContext';
import {
  cornerKeyNudge,
  pointerTravel,
  travelInViewportUnits,
  type LiveFreeBox,
} from '../../services/selection/overlayMath';
import { useDragOwner } from './pointerDrag';

export const FREE_BOX_EDGES = ['top', 'right', 'bottom', 'left'] as const;
export const CORNER_TIP = "Drag the corner to resize. Snaps to boxes, the canvas and the viewport's middle.";
export const EDGE_TIP = 'Hold Ctrl and drag any edge to move the box';

/** The box's geometry and snap input as the store holds them now, or null when it offers no drag. */
function startOf(id: ElementId, frame: FrameSize): { geometry: FreeBoxGeometry; input: FreeBoxSnapInput } | null {
  const state = projectStore.getState();
  const element = findElement(state.tree, id);
  if (element === null) return null;
  const geometry = freeBoxGeometryOf(element.anchor, frame);
  const input = freeBoxSnapInputOf(state.tree, id, frame, state.trackedGuides);
  return geometry === null || input === null ? null : { geometry, input };
}

/** Writes the answer's geometry over the current anchor; the strategy stays as it was. Answers whether it changed. */
function writeGeometry(id: ElementId, answer: FreeBoxSnapAnswer): boolean {
  const state = projectStore.getState();
  const anchor = findElement(state.tree, id)?.anchor;
  if (anchor === undefined) return false;
  state.setAnchor(id, { ...anchor, ...freeBoxAnchorDeclarations(answer.geometry) });
  return projectStore.getState().tree !== state.tree;
}

/** The hits as one text, so a step that snaps to the same lines leaves the chips alone. */
function hitsKey(hits: readonly FreeBoxSnapHit[]): string {
  return hits.map((h) => `${h.axis}${h.position}${h.target}${h.edge}`).join(' ');
}

interface FreeBoxProps {
  id: ElementId;
  /** The box in overlay pixels. */
  box: RectPx;
  onDragging(dragging: boolean): void;
  /**
   * Where the drag has the box, so the marker follows it before the preview reports the new box; `released`
   * once the drop is written, until the preview reports a box again.
   */
  onLive(live: (LiveFreeBox & { released?: boolean }) | null): void;
}

export function FreeBoxControls({ id, box, onDragging, onLive }: FreeBoxProps) {
  const shared = useOverlay();
  const owner = useDragOwner(shared.drag.drag);

  const startDrag = (event: PointerEvent<HTMLElement>, mode: 'resize' | 'move') => {
    const frame = shared.frameSize;
    const start = startOf(id, frame);
    if (start === null) return;
    event.preventDefault();
    event.stopPropagation();
    event.currentTarget.focus({ preventScroll: true });
    const view = shared.view;
    const startBox = box;
    const { clientX: startX, clientY: startY } = event;
    // The steps are shown, not written: the marker and the preview's element follow the pointer, and the drop
    // writes the last step into the drag's gesture, so the tree and everything drawn from it change once.
    const lines = prepareFreeBoxSnap(start.input);
    let last: FreeBoxSnapAnswer | null = null;
    let shownHits = '';
    let written = false;
    const started = shared.drag.begin(
      event,
      event.currentTarget,
      mode === 'resize' ? 'resize free box' : 'move free box',
      {
        move: (e) => {
          const { dx, dy } = pointerTravel(startX, startY, e.clientX, e.clientY, view);
          const { deltaVw, deltaVh } = travelInViewportUnits(dx, dy, frame);
          const answer =
            mode === 'resize'
              ? snapPreparedFreeBox(resizeFreeBox(start.geometry, deltaVw, deltaVh, start.input.canvas), lines)
              : moveFreeBox(start.geometry, deltaVw, deltaVh, lines);
          last = answer;
          const hits = hitsKey(answer.snappedTo);
          flushSync(() => {
            onLive({ from: start.geometry, to: answer.geometry, box: startBox });
            if (hits !== shownHits) shared.showHits(answer.snappedTo);
          });
          shownHits = hits;
          shared.previewLive(id, freeBoxAnchorDeclarations(answer.geometry));
        },
        commit: () => {
          if (last !== null) written = writeGeometry(id, last);
        },
        stop: () => {
          shared.showHits(null);
          onDragging(false);
          if (written && last !== null) {
            // The marker stays where the drop put it until the preview, which shows the box there too,
            // reports its boxes again.
            onLive({ from: start.geometry, to: last.geometry, box: startBox, released: true });
            shared.remeasure();
          } else {
            onLive(null);
            shared.previewLive(id, null);
          }
        },
      },
      owner,
    );
    if (started) onDragging(true);
  };

  const onCornerDown = (event: PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0 || shared.drag.drag.active) return;
    startDrag(event, 'resize');
  };

  const onEdgeDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || shared.drag.drag.active) return;
    if (!event.ctrlKey) {
      projectStore.getState().select([id]);
      return;
    }
    startDrag(event, 'move');
  };

  const onCornerKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    const frame = shared.frameSize;
    const nudge = cornerKeyNudge(event.key, event.shiftKey, frame);
    if (nudge === null) return;
    event.preventDefault();
    const start = startOf(id, frame);
    if (start === null) return;
    const answer = snapFreeBox(
      resizeFreeBox(start.geometry, nudge.deltaVw, nudge.deltaVh, start.input.canvas),
      start.input,
    );
    // Presses of a held key that come faster than the window paints reach the preview once per frame.
    editCoalesced(() => {
      projectStore.getState().beginGesture('resize free box');
      writeGeometry(id, answer);
      projectStore.getState().endGesture();
    });
  };

  return (
    <>
      {FREE_BOX_EDGES.map((edge) => (
        <div
          key={edge}
          className={`selection-free-edge selection-free-edge-${edge}`}
          role="button"
          tabIndex={-1}
          aria-label={`Move the free box ${id} from its ${edge} edge`}
          title={EDGE_TIP}
          data-edge={edge}
          onPointerDown={onEdgeDown}
        />
      ))}
      <button
        type="button"
        className="selection-free-corner"
        aria-label={`Resize the free box ${id} from its corner`}
        title={CORNER_TIP}
        onPointerDown={onCornerDown}
        onKeyDown={onCornerKey}
      />
    </>
  );
}
