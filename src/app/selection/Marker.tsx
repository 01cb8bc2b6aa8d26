// One box's marker: its frame, the drop hint over it, and for a selected element the label, tracked read-back,
// anchor badge, text-height toggle, chain lock and either the handles and move grip or a free box's own
// controls, and last the element's own menu (the one the layers panel shows). Constraints live with the marker and
// are forgotten when it unmounts.

import { memo, useState } from 'react';

import { isFreeBox } from '../../ir/freebox';
import { hasIntrinsicAspect, type RectPx } from '../../ir/resize';
import type { ElementTree } from '../../ir/types';
import { effectiveAnchorStrategy, findElement } from '../../ir/walk';
import type { TrackedSize } from '../../store/viewportSettings';
import type { FrameRect } from '../../services/canvas/bridgeMessages';
import { readBackTracked } from '../../services/canvas/tracked';
import { FreeBoxControls } from './FreeBoxControls';
import type { FrameSize } from '../../services/selection/freeBoxGesture';
import { MoveGrip } from './MoveGrip';
import { useOverlay, type DropHint } from './overlayContext';
import {
  documentRectOf,
  liveBox,
  markerPlacement,
  menuTriggerPlacement,
  trackedReadBackText,
  type LiveFreeBox,
} from '../../services/selection/overlayMath';
import { ChainLock, ResizeHandles, TextHeightToggle, type Constraints } from './ResizeHandles';

export const HINT_LABELS = { nest: 'Nest inside', before: 'Insert before', after: 'Insert after' } as const;

export function DropHintMark({ hint }: { hint: DropHint }) {
  const common = {
    'data-testid': 'drop-hint',
    'data-target-id': hint.targetId ?? '',
    'data-parent-id': hint.parentId,
    'data-index': hint.index,
    'data-disposition': hint.disposition,
    'data-zone': hint.zone,
  };
  if (hint.disposition === 'nest') {
    return (
      <div className="selection-hint selection-hint-nest" {...common}>
        <span className="selection-hint-label">{HINT_LABELS.nest}</span>
      </div>
    );
  }
  const before = hint.zone === 'edge-before';
  return (
    <div
      className={`selection-hint selection-hint-bar ${before ? 'selection-hint-before' : 'selection-hint-after'}`}
      {...common}
    >
      <span className="selection-hint-label">{before ? HINT_LABELS.before : HINT_LABELS.after}</span>
    </div>
  );
}

interface MarkerProps {
  box: FrameRect;
  tree: ElementTree;
  /** Set when the element is selected. */
  alias: string | undefined;
  hint: DropHint | null;
  tracked: { size: TrackedSize; overlay: RectPx } | null;
  layer: FrameSize;
  /** How far down the label goes so it covers no other selected element's label. */
  labelShift?: number;
  moveOpen: boolean;
}

const START: Constraints = { lockAxis: null, textHeightArmed: false };

export const Marker = memo(function Marker({
  box,
  tree,
  alias,
  hint,
  tracked,
  layer,
  labelShift = 0,
  moveOpen,
}: MarkerProps) {
  const shared = useOverlay();
  const [constraints, setConstraints] = useState<Constraints>(START);
  const [dragging, setDragging] = useState(false);
  const [live, setLive] = useState<(LiveFreeBox & { released?: boolean }) | null>(null);
  // A dropped free box is drawn where the drop put it until the preview reports its boxes again.
  const [seenBox, setSeenBox] = useState(box);
  let held = live;
  if (seenBox !== box) {
    setSeenBox(box);
    if (live?.released === true) {
      setLive(null);
      held = null;
    }
  }
  const element = findElement(tree, box.id);
  if (element === null) return null;
  const selected = alias !== undefined;
  const anchored = element.kind === 'anchored';
  if (!selected && !anchored && hint === null) return null;

  const freeBox = isFreeBox(element);
  // A free box being dragged follows the drag; the preview's box trails it by a round trip.
  const drawnLive = held !== null && shared.frameSize.width > 0;
  const shown = held !== null && drawnLive ? liveBox(held, shared.frameSize, shared.view) : box;
  const placement = markerPlacement(shown, layer);
  const framed = selected || !anchored;
  const grip = selected && anchored && !freeBox && moveOpen;
  const className = [
    'selection-marker',
    framed ? 'canvas-selection-box selection-framed' : 'selection-anchored-outline',
    dragging ? 'selection-dragging' : '',
    placement.gripInside ? 'selection-near-top' : '',
    grip ? 'selection-with-grip' : '',
  ]
    .filter(Boolean)
    .join(' ');
  const strategy = anchored ? effectiveAnchorStrategy(tree, element) : null;
  const readBack =
    selected && tracked !== null
      ? readBackTracked(documentRectOf(box, shared.view), tracked.overlay, tracked.size)
      : null;

  return (
    <div
      className={className}
      data-el-id={box.id}
      data-testid="selection-marker"
      data-live={drawnLive ? 'true' : undefined}
      style={{ left: shown.left, top: shown.top, width: shown.width, height: shown.height }}
    >
      {hint !== null && <DropHintMark hint={hint} />}
      {selected && shared.elementMenu !== null && (
        <span
          className={`selection-label${placement.labelAtRight ? ' selection-label-right' : ''}`}
          data-testid="selection-label"
          style={labelShift === 0 ? undefined : { transform: `translateY(${labelShift}px)` }}
        >
          {box.id} · {alias}
        </span>
      )}
      {readBack !== null && (
        <span className="selection-tracked" data-testid="tracked-read-back">
          {trackedReadBackText(readBack)}
        </span>
      )}
      {strategy !== null && (
        <span className="selection-anchor-badge" aria-label={`Anchored element, ${strategy} below the breakpoint`}>
          Anchored · {strategy}
        </span>
      )}
      {selected && !freeBox && (
        <div className="selection-tools">
          {element.type === 'text' && (
            <TextHeightToggle id={element.id} constraints={constraints} onConstraints={setConstraints} />
          )}
          {hasIntrinsicAspect(tree, box.id) && (
            <ChainLock id={element.id} constraints={constraints} onConstraints={setConstraints} />
          )}
        </div>
      )}
      {selected && freeBox && <FreeBoxControls id={element.id} box={box} onDragging={setDragging} onLive={setLive} />}
      {selected && !freeBox && (
        <ResizeHandles
          id={element.id}
          elementType={element.type}
          box={box}
          constraints={constraints}
          onConstraints={setConstraints}
          onDragging={setDragging}
        />
      )}
      {grip && <MoveGrip inside={placement.gripInside} />}
      {selected && shared.elementMenu !== null && (
        <span
          className="selection-element-menu"
          data-testid="selection-element-menu"
          style={menuTriggerPlacement(shown, layer, grip && !placement.gripInside)}
        >
          <shared.elementMenu element={element} />
        </span>
      )}
    </div>
  );
});
