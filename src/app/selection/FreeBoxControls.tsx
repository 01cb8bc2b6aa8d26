// A selected free box's own controls: the corner grip resizes, the four edge strips move it while Ctrl is held,
// both through the free-box snap engine, with the named hits shown while the drag runs. The start geometry and
// the snap input are read at pointer-down.

import type { KeyboardEvent, PointerEvent } from 'react';
import { flushSync } from 'react-dom';

import {
  freeBoxAnchorDeclarations,
  moveFreeBox,
  resizeFreeBox,
  snapFreeBox,
  type FreeBoxGeometry,
  type FreeBoxSnapAnswer,
  type FreeBoxSnapInput,
} from '../../ir/freebox';
import type { ElementId } from '../../ir/types';
import type { RectPx } from '../../ir/resize';
import { findElement } from '../../ir/walk';
import { projectStore } from '../../store/projectStore';
import { freeBoxGeometryOf, freeBoxSnapInputOf, type FrameSize } from './freeBoxGesture';
import { useOverlay } from './overlayContext';
import { cornerKeyNudge, pointerTravel, travelInViewportUnits, type LiveFreeBox } from './overlayMath';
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

/** Writes the answer's geometry over the current anchor; the strategy stays as it was. */
function writeGeometry(id: ElementId, answer: FreeBoxSnapAnswer): void {
  const state = projectStore.getState();
  const anchor = findElement(state.tree, id)?.anchor;
  if (anchor === undefined) return;
  state.setAnchor(id, { ...anchor, ...freeBoxAnchorDeclarations(answer.geometry) });
}

interface FreeBoxProps {
  id: ElementId;
  /** The box in overlay pixels. */
  box: RectPx;
  onDragging(dragging: boolean): void;
  /** What the drag has written, so the marker can follow it before the preview reports the new box. */
  onLive(live: LiveFreeBox | null): void;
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
              ? snapFreeBox(resizeFreeBox(start.geometry, deltaVw, deltaVh, start.input.canvas), start.input)
              : moveFreeBox(start.geometry, deltaVw, deltaVh, start.input);
          // The marker is drawn first, on its own: the store's change re-renders everything that reads the tree.
          flushSync(() => {
            onLive({ from: start.geometry, to: answer.geometry, box: startBox });
            shared.showHits(answer.snappedTo);
          });
          writeGeometry(id, answer);
        },
        stop: () => {
          onLive(null);
          shared.showHits(null);
          onDragging(false);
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
    const state = projectStore.getState();
    state.beginGesture('resize free box');
    writeGeometry(id, answer);
    projectStore.getState().endGesture();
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
