// The pure geometry of the canvas: the boxes a preview frame reports turned into overlay positions, hits and
// insertion zones.

import { boxAt } from '../../bindings/geometry';
import { EDGE_BAND_FRACTION, type PointerZone } from '../../ir/move';
import { isNumber, type FrameRect, type OverflowReading } from './bridgeMessages';

export interface ScreenBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A client point in the frame's own coordinates, or null when it lies outside the frame's box on screen. */
export function pointInFrame(
  clientX: number,
  clientY: number,
  box: ScreenBox,
  zoom: number,
): { x: number; y: number } | null {
  const scale = isNumber(zoom) && zoom > 0 ? zoom : 1;
  if (box.width > 0 || box.height > 0) {
    if (clientX < box.left || clientY < box.top || clientX > box.left + box.width || clientY > box.top + box.height) {
      return null;
    }
  }
  return { x: (clientX - box.left) / scale, y: (clientY - box.top) / scale };
}

/** The innermost rectangle holding the point: least area; of equal areas, a later one lying within wins. */
export function hitTestRects(point: { x: number; y: number }, rects: readonly FrameRect[]): FrameRect | null {
  return boxAt(rects, point);
}

/** The insertion zone of a point over a box: its top and bottom quarter are edges. */
export function pointerZoneFor(rect: FrameRect | null, _x: number, y: number): PointerZone {
  if (rect === null) return 'none';
  const band = rect.height * EDGE_BAND_FRACTION;
  if (y <= rect.top + band) return 'edge-before';
  if (y >= rect.top + rect.height - band) return 'edge-after';
  return 'body';
}

/** The overflow of a reading, or null when nothing overflows. Only content wider than the viewport overflows:
 * a page taller than the device scrolls, as every page does on a phone. Both sizes are kept in the answer. */
export function overflowOf(reading: OverflowReading): { horizontalPx: number; verticalPx: number } | null {
  const horizontal = reading.scrollWidth - reading.clientWidth;
  const vertical = reading.scrollHeight - reading.clientHeight;
  if (horizontal <= 0) return null;
  return { horizontalPx: Math.max(0, horizontal), verticalPx: Math.max(0, vertical) };
}

/** Boxes in overlay pixels: the zoom scales the document's coordinates, never the on-screen origin. */
export function positionRects(
  rects: readonly FrameRect[],
  origin: { left: number; top: number },
  scale = 1,
): FrameRect[] {
  return rects.map((r) => ({
    id: r.id,
    top: origin.top + r.top * scale,
    left: origin.left + r.left * scale,
    width: r.width * scale,
    height: r.height * scale,
  }));
}
