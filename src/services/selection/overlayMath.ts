// The overlay's coordinate arithmetic: boxes arrive in overlay pixels (origin, then zoom), the model works in
// document pixels, and a pointer's travel on screen is divided by the zoom. Also the small decisions a marker
// makes from numbers: where its label and grip go, which handles are locked, what a key press moves.

import { type FreeBoxGeometry, type FreeBoxSnapHit, type FreeBoxSnapTarget } from '../../ir/freebox';
import { RESIZE_HANDLES, type RectPx, type ResizeHandleSpec } from '../../ir/resize';
import type { TrackedReadBack } from '../canvas/tracked';
import type { FrameSize } from './freeBoxGesture';

export interface CanvasView {
  origin: { left: number; top: number };
  zoom: number;
}

export const IDENTITY_VIEW: CanvasView = Object.freeze({
  origin: Object.freeze({ left: 0, top: 0 }),
  zoom: 1,
}) as CanvasView;

export const KEY_STEP_PX = 1;
export const KEY_STEP_SHIFT_PX = 10;
/** A label whose box ends closer than this to the layer's right edge goes inside, on the right. */
export const LABEL_ROOM_PX = 130;
/** A box closer than this to the layer's top gets its move grip inside. */
export const GRIP_ROOM_PX = 18;

function zoomOf(view: CanvasView): number {
  return Number.isFinite(view.zoom) && view.zoom > 0 ? view.zoom : 1;
}

/** A box in overlay pixels brought back to document pixels: origin first, then zoom. */
export function documentRectOf(box: RectPx, view: CanvasView = IDENTITY_VIEW): RectPx {
  const zoom = zoomOf(view);
  return {
    left: (box.left - view.origin.left) / zoom,
    top: (box.top - view.origin.top) / zoom,
    width: box.width / zoom,
    height: box.height / zoom,
  };
}

/** A pointer's travel since pointer-down, in document pixels. */
export function pointerTravel(
  startX: number,
  startY: number,
  clientX: number,
  clientY: number,
  view: CanvasView = IDENTITY_VIEW,
): { dx: number; dy: number } {
  const zoom = zoomOf(view);
  return { dx: (clientX - startX) / zoom, dy: (clientY - startY) / zoom };
}

/** The smallest box around the given boxes, or null for none. */
export function boundsOf(boxes: readonly RectPx[]): RectPx | null {
  if (boxes.length === 0) return null;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const b of boxes) {
    left = Math.min(left, b.left);
    top = Math.min(top, b.top);
    right = Math.max(right, b.left + b.width);
    bottom = Math.max(bottom, b.top + b.height);
  }
  return { left, top, width: right - left, height: bottom - top };
}

/** The selection's bounds and every other box, both still in overlay pixels. */
export function movingSetOf<B extends RectPx & { id: string }>(
  boxes: readonly B[],
  selection: readonly string[],
): { bounds: RectPx | null; others: B[] } {
  const chosen = new Set(selection);
  const inside = boxes.filter((b) => chosen.has(b.id));
  return { bounds: selection.length > 0 ? boundsOf(inside) : null, others: boxes.filter((b) => !chosen.has(b.id)) };
}

/** A move guide's place in the layer: a document x (vertical line) or y (horizontal line). */
export function guideLinePx(
  position: number,
  axis: 'vertical' | 'horizontal',
  view: CanvasView = IDENTITY_VIEW,
): number {
  const zoom = zoomOf(view);
  return axis === 'vertical' ? position * zoom + view.origin.left : position * zoom + view.origin.top;
}

export const SNAP_HIT_LABELS: Record<FreeBoxSnapTarget, string> = {
  sibling: 'Sibling edge',
  canvas: 'Canvas edge',
  'viewport-middle': 'Viewport middle',
  guide: 'Guide',
};

/** A free-box snap hit as a line in the layer: vertical for axis x at a vw position, horizontal for y at vh. */
export function snapHitLinePx(
  hit: Pick<FreeBoxSnapHit, 'axis' | 'position'>,
  frame: FrameSize,
  view: CanvasView = IDENTITY_VIEW,
): number {
  const zoom = zoomOf(view);
  return hit.axis === 'x'
    ? view.origin.left + (hit.position / 100) * frame.width * zoom
    : view.origin.top + (hit.position / 100) * frame.height * zoom;
}

/** Document-pixel travel as viewport units of the frame (0 on an axis the frame has no size on). */
export function travelInViewportUnits(dx: number, dy: number, frame: FrameSize): { deltaVw: number; deltaVh: number } {
  return {
    deltaVw: frame.width > 0 ? (dx / frame.width) * 100 : 0,
    deltaVh: frame.height > 0 ? (dy / frame.height) * 100 : 0,
  };
}

export interface MarkerPlacement {
  labelAtRight: boolean;
  gripInside: boolean;
}

/** Edge rules, applied only once the layer has been measured. */
export function markerPlacement(box: RectPx, layer: FrameSize): MarkerPlacement {
  return {
    labelAtRight: layer.width > 0 && layer.width - (box.left + box.width) <= LABEL_ROOM_PX,
    gripInside: layer.height > 0 && box.top < GRIP_ROOM_PX,
  };
}

/** The element menu's trigger: a square this many pixels wide, 2 px from what it sits beside. */
export const MENU_TRIGGER_PX = 18;

/**
 * Where a selected element's menu trigger goes, relative to its box's top left: at the end of the line above
 * the frame, beside the tools (inside the frame's top when the box is near the layer's top); at the line's
 * start when the label takes its end, after the move grip when one is drawn there. Then kept inside the
 * measured layer, whose stage clips, so the trigger of a box reaching past an edge can still be pressed.
 */
export function menuTriggerPlacement(box: RectPx, layer: FrameSize, gripAbove: boolean): { left: number; top: number } {
  const size = MENU_TRIGGER_PX;
  const { labelAtRight, gripInside } = markerPlacement(box, layer);
  const top = gripInside ? 2 : -(size + 2);
  let left: number;
  if (!labelAtRight) left = gripInside ? box.width - size - 2 : box.width - size + 1;
  else left = gripInside ? 1 : gripAbove ? size + 1 : -1;
  const inside = (at: number, start: number, room: number) =>
    room > 0 ? Math.max(0, Math.min(start + at, room - size)) - start : at;
  return { left: inside(left, box.left, layer.width), top: inside(top, box.top, layer.height) };
}

/** A selection label's line: its height, and the width one character of its 11 px text takes at most. */
export const LABEL_HEIGHT_PX = 18;
const LABEL_CHAR_PX = 6.6;
const LABEL_PADDING_PX = 10;

export interface LabelRequest {
  id: string;
  box: RectPx;
  text: string;
}

/**
 * How far down each selected element's label moves so that no two labels cover each other: in box order, a label
 * that would overlap one already placed goes inside its own box's top, then a line further down at a time, while
 * it stays inside the box; one that finds no free line keeps its place. Answers the shift in pixels by id.
 */
export function labelShifts(requests: readonly LabelRequest[], layer: FrameSize): Map<string, number> {
  const placed: RectPx[] = [];
  const shifts = new Map<string, number>();
  const overlaps = (a: RectPx) =>
    placed.some(
      (b) =>
        a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height,
    );
  for (const { id, box, text } of requests) {
    const placement = markerPlacement(box, layer);
    const width = Math.min(Math.max(box.width, 60), LABEL_PADDING_PX + LABEL_CHAR_PX * text.length);
    const left = placement.labelAtRight ? box.left + box.width - width : box.left;
    const base = placement.gripInside ? box.top : box.top - LABEL_HEIGHT_PX;
    const rectAt = (top: number): RectPx => ({ left, top, width, height: LABEL_HEIGHT_PX });
    let chosen = base;
    if (overlaps(rectAt(base))) {
      for (
        let top = Math.max(box.top, base + LABEL_HEIGHT_PX);
        top + LABEL_HEIGHT_PX <= box.top + box.height;
        top += LABEL_HEIGHT_PX
      ) {
        if (!overlaps(rectAt(top))) {
          chosen = top;
          break;
        }
      }
    }
    placed.push(rectAt(chosen));
    if (chosen !== base) shifts.set(id, chosen - base);
  }
  return shifts;
}

function oneDecimal(value: number): string {
  const rounded = Math.round(value * 10) / 10;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

/** "12vw · 3.5vh · 40vw × 20vh". */
export function trackedReadBackText(read: TrackedReadBack): string {
  return `${oneDecimal(read.leftVw)}vw · ${oneDecimal(read.topVh)}vh · ${oneDecimal(read.widthVw)}vw × ${oneDecimal(read.heightVh)}vh`;
}

/** A handle that would change a text element's height waits for the two-step override. */
export function handleLocked(spec: ResizeHandleSpec, elementType: string, textHeightArmed: boolean): boolean {
  return spec.affectsHeight && elementType === 'text' && !textHeightArmed;
}

/** What an arrow key on a resize handle moves, or null when it moves nothing there. */
export function handleKeyNudge(key: string, shift: boolean, spec: ResizeHandleSpec): { dx: number; dy: number } | null {
  const step = shift ? KEY_STEP_SHIFT_PX : KEY_STEP_PX;
  if ((key === 'ArrowLeft' || key === 'ArrowRight') && spec.affectsWidth)
    return { dx: key === 'ArrowLeft' ? -step : step, dy: 0 };
  if ((key === 'ArrowUp' || key === 'ArrowDown') && spec.affectsHeight)
    return { dx: 0, dy: key === 'ArrowUp' ? -step : step };
  return null;
}

/** What an arrow key on the free box's corner grip moves, in viewport units of the frame. */
export function cornerKeyNudge(
  key: string,
  shift: boolean,
  frame: FrameSize,
): { deltaVw: number; deltaVh: number } | null {
  const step = shift ? KEY_STEP_SHIFT_PX : KEY_STEP_PX;
  const travel: Record<string, [number, number]> = {
    ArrowLeft: [-step, 0],
    ArrowRight: [step, 0],
    ArrowUp: [0, -step],
    ArrowDown: [0, step],
  };
  const pair = Object.prototype.hasOwnProperty.call(travel, key) ? travel[key] : undefined;
  return pair === undefined ? null : travelInViewportUnits(pair[0], pair[1], frame);
}

/** A handle's offsets inside its frame: corners 4 px out of their two edges, edge handles centred. */
export function handleOffsets(spec: ResizeHandleSpec): Record<'left' | 'top' | 'right' | 'bottom', string | undefined> {
  const h = spec.handle;
  const horizontal = h.includes('w')
    ? { left: '-4px', right: undefined }
    : h.includes('e')
      ? { left: undefined, right: '-4px' }
      : { left: 'calc(50% - 4px)', right: undefined };
  const vertical = h.includes('n')
    ? { top: '-4px', bottom: undefined }
    : h.includes('s')
      ? { top: undefined, bottom: '-4px' }
      : { top: 'calc(50% - 4px)', bottom: undefined };
  return { ...horizontal, ...vertical };
}

/** A drag's start and current geometry with the box shown at its start, in overlay pixels. */
export interface LiveFreeBox {
  from: FreeBoxGeometry;
  to: FreeBoxGeometry;
  box: RectPx;
}

/**
 * Where a dragged free box shows before the preview reports it: its start box moved by the travel and sized by
 * the ratio of the sizes. The page may draw the box scaled (a scale strategy), so sizes follow the box as shown.
 */
export function liveBox(live: LiveFreeBox, frame: FrameSize, view: CanvasView): RectPx {
  const x = (frame.width / 100) * view.zoom;
  const y = (frame.height / 100) * view.zoom;
  const ratio = (to: number, from: number) => (from > 0 ? to / from : 1);
  return {
    left: live.box.left + (live.to.leftVw - live.from.leftVw) * x,
    top: live.box.top + (live.to.topVh - live.from.topVh) * y,
    width: live.box.width * ratio(live.to.widthVw, live.from.widthVw),
    height: live.box.height * ratio(live.to.heightVh, live.from.heightVh),
  };
}

export { RESIZE_HANDLES };
