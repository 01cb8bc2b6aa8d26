// The eight resize handles of a selected element, with the text-height two-step override and the chain lock.
// A drag computes every frame from the box captured at pointer-down, never from the box the preview reports
// meanwhile (it arrives a frame behind).

import { useRef, type KeyboardEvent, type PointerEvent } from 'react';

import type { ElementId, ElementTree } from '../../ir/types';
import { RESIZE_HANDLES, type RectPx, type ResizeHandleSpec } from '../../ir/resize';
import { projectStore } from '../../store/projectStore';
import { editCoalesced } from '../../services/canvas/coalescedEdits';
import { resizeGestureLabel } from '../../store/actions/gestureEdits';
import { Icon } from '../marks/Icon';
import { useOverlay } from './overlayContext';
import {
  documentRectOf,
  handleKeyNudge,
  handleLocked,
  handleOffsets,
  pointerTravel,
} from '../../services/selection/overlayMath';
import { useDragOwner } from './pointerDrag';

export interface Constraints {
  lockAxis: 'x' | 'y' | null;
  textHeightArmed: boolean;
}

export const LOCKED_HANDLE_TITLE = 'Click once to allow dragging this text element’s height';
export const TEXT_HEIGHT_TIP = 'One press arms it; the next drag is the second step';

interface HandlesProps {
  id: ElementId;
  elementType: string;
  /** The element's box in overlay pixels. */
  box: RectPx;
  constraints: Constraints;
  onConstraints(next: Constraints): void;
  onDragging(dragging: boolean): void;
}

export function ResizeHandles({ id, elementType, box, constraints, onConstraints, onDragging }: HandlesProps) {
  const shared = useOverlay();
  const owner = useDragOwner(shared.drag.drag);

  const options = () => ({ lockAxis: constraints.lockAxis, overrideTextHeight: constraints.textHeightArmed });
  // Arrow presses in a row on one handle resize from the box the row began at by the row's whole travel, as a
  // drag does: the preview reports the new box only after the page is compiled, which waits while keys come
  // faster than that, so the box shown meanwhile is the one before the earlier presses. The row ends with any
  // other change of the page (an undo, another edit).
  const keyRun = useRef<{
    id: ElementId;
    handle: ResizeHandleSpec['handle'];
    start: RectPx;
    dx: number;
    dy: number;
    tree: ElementTree;
  } | null>(null);

  const onPointerDown = (spec: ResizeHandleSpec, locked: boolean) => (event: PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0 || shared.drag.drag.active) return;
    if (locked) {
      // The first step of the override: the press arms it and changes nothing.
      event.preventDefault();
      onConstraints({ ...constraints, textHeightArmed: true });
      return;
    }
    event.preventDefault();
    // Keys (arrows, Ctrl+Z) go to the editor during the drag, not to the preview frame that had the focus.
    event.currentTarget.focus({ preventScroll: true });
    const startRect = documentRectOf(box, shared.view);
    const view = shared.view;
    const { clientX: startX, clientY: startY } = event;
    const held = options();
    const started = shared.drag.begin(
      event,
      event.currentTarget,
      resizeGestureLabel(spec.handle),
      {
        move: (e) => {
          const { dx, dy } = pointerTravel(startX, startY, e.clientX, e.clientY, view);
          projectStore.getState().resizeElement(id, spec.handle, startRect, dx, dy, held);
        },
        stop: () => onDragging(false),
      },
      owner,
    );
    if (started) onDragging(true);
  };

  const onKeyDown = (spec: ResizeHandleSpec) => (event: KeyboardEvent<HTMLButtonElement>) => {
    const nudge = handleKeyNudge(event.key, event.shiftKey, spec);
    if (nudge === null) return;
    event.preventDefault();
    const state = projectStore.getState();
    const run = keyRun.current;
    const continues = run !== null && run.id === id && run.handle === spec.handle && run.tree === state.tree;
    const start = continues ? run.start : documentRectOf(box, shared.view);
    const dx = (continues ? run.dx : 0) + nudge.dx;
    const dy = (continues ? run.dy : 0) + nudge.dy;
    // A held key's presses that come faster than the window paints reach the preview once per frame.
    editCoalesced(() => state.resizeElement(id, spec.handle, start, dx, dy, options()));
    const tree = projectStore.getState().tree;
    // A press that changed nothing (the box at its least size) adds nothing to the run.
    if (tree !== state.tree) keyRun.current = { id, handle: spec.handle, start, dx, dy, tree };
  };

  return (
    <>
      {RESIZE_HANDLES.map((spec) => {
        const locked = handleLocked(spec, elementType, constraints.textHeightArmed);
        const offsets = handleOffsets(spec);
        return (
          <button
            key={spec.handle}
            type="button"
            className={`selection-handle selection-handle-${spec.handle}${locked ? ' selection-handle-locked' : ''}`}
            data-handle={spec.handle}
            aria-label={`Resize ${id} from the ${spec.label}`}
            aria-disabled={locked ? 'true' : undefined}
            title={locked ? LOCKED_HANDLE_TITLE : `Resize from the ${spec.label}`}
            style={offsets}
            onPointerDown={onPointerDown(spec, locked)}
            onKeyDown={onKeyDown(spec)}
          />
        );
      })}
    </>
  );
}

export function TextHeightToggle({
  id,
  constraints,
  onConstraints,
}: Pick<HandlesProps, 'id' | 'constraints' | 'onConstraints'>) {
  const armed = constraints.textHeightArmed;
  return (
    <button
      type="button"
      className="selection-text-height"
      aria-pressed={armed}
      aria-label={armed ? `Stop dragging the height of ${id}` : `Allow dragging the height of ${id}`}
      title={armed ? undefined : TEXT_HEIGHT_TIP}
      onClick={() => onConstraints({ ...constraints, textHeightArmed: !armed })}
    >
      {armed ? 'Height drag on' : 'Drag height'}
    </button>
  );
}

export function ChainLock({
  id,
  constraints,
  onConstraints,
}: Pick<HandlesProps, 'id' | 'constraints' | 'onConstraints'>) {
  const toggle = (axis: 'x' | 'y') =>
    onConstraints({ ...constraints, lockAxis: constraints.lockAxis === axis ? null : axis });
  const button = (axis: 'x' | 'y', name: string) => {
    const pressed = constraints.lockAxis === axis;
    return (
      <button
        type="button"
        className="selection-lock"
        aria-pressed={pressed}
        aria-label={`${name} ${id}`}
        title={`${name} ${id}`}
        onClick={() => toggle(axis)}
      >
        <Icon name={pressed ? 'lock' : 'lock-open'} size={12} decorative />
      </button>
    );
  };
  return (
    <div role="group" aria-label={`Axis lock for ${id}`} className="selection-chain-lock">
      {button('y', 'Lock width of')}
      {button('x', 'Lock height of')}
    </div>
  );
}
