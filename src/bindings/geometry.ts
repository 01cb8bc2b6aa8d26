// Where a connector runs: anchor points as fractions of the element boxes the overlay reports (in its own
// pixels, at whatever size the preview is drawn, so nothing here reads a zoom factor), the pair of facing
// sides, and one cubic curve whose bow always falls to the same side of the direction of travel.

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export type Side = 'north' | 'east' | 'south' | 'west';

export const SIDES: readonly Side[] = ['north', 'east', 'south', 'west'];

export const SIDE_FRACTIONS: Readonly<Record<Side, readonly [number, number]>> = {
  north: [0.5, 0],
  east: [1, 0.5],
  south: [0.5, 1],
  west: [0, 0.5],
};

/** How far a connection point's button sits up and left of its anchor. */
export const POINT_OFFSET_PX = 5;

export function anchorPoint(box: Box, side: Side): Point {
  const [fx, fy] = SIDE_FRACTIONS[side];
  return { x: box.left + box.width * fx, y: box.top + box.height * fy };
}

function centre(box: Box): Point {
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
}

/** The side the connector leaves the first box by and the side it arrives at the second; ties go horizontal. */
export function facingSides(from: Box, to: Box): [Side, Side] {
  const a = centre(from);
  const b = centre(to);
  if (Math.abs(b.x - a.x) >= Math.abs(b.y - a.y)) return b.x >= a.x ? ['east', 'west'] : ['west', 'east'];
  return to.top >= from.top ? ['south', 'north'] : ['north', 'south'];
}

const r2 = (n: number) => {
  const rounded = Math.round(n * 100) / 100;
  return Object.is(rounded, -0) ? '0' : String(rounded);
};

export function connectorPath(from: Point, to: Point): string {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  const d = Math.hypot(dx, dy);
  if (d < 1) return `M ${r2(from.x)} ${r2(from.y)}`;
  const ux = dx / d;
  const uy = dy / d;
  const px = -uy;
  const py = ux;
  const bend = d / 3;
  const c1x = from.x + ux * bend + px * bend;
  const c1y = from.y + uy * bend + py * bend;
  const c2x = to.x - ux * bend + px * bend;
  const c2y = to.y - uy * bend + py * bend;
  return `M ${r2(from.x)} ${r2(from.y)} C ${r2(c1x)} ${r2(c1y)} ${r2(c2x)} ${r2(c2y)} ${r2(to.x)} ${r2(to.y)}`;
}

export function midpointFor(from: Point, to: Point): Point {
  return { x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 };
}

/** Both anchor points of the connector between two boxes. */
export function connectorEnds(from: Box, to: Box): [Point, Point] {
  const [a, b] = facingSides(from, to);
  return [anchorPoint(from, a), anchorPoint(to, b)];
}

const holds = (box: Box, point: Point) =>
  point.x >= box.left && point.x <= box.left + box.width && point.y >= box.top && point.y <= box.top + box.height;
const lies = (inner: Box, outer: Box) =>
  inner.left >= outer.left &&
  inner.top >= outer.top &&
  inner.left + inner.width <= outer.left + outer.width &&
  inner.top + inner.height <= outer.top + outer.height;

/**
 * The innermost box holding the point, edges included: the one of least area; of equal areas a later one lying
 * within the kept one wins (a record composed as the whole page over its own root reports the descendant
 * later), otherwise the first reported stays. So a point over a nested element is that element, never the
 * page or a box around it.
 */
export function boxAt<T extends Box>(boxes: readonly T[], point: Point): T | null {
  let kept: T | null = null;
  for (const box of boxes) {
    if (!holds(box, point)) continue;
    if (kept === null) {
      kept = box;
      continue;
    }
    const area = box.width * box.height;
    const keptArea = kept.width * kept.height;
    if (area < keptArea || (area === keptArea && lies(box, kept))) kept = box;
  }
  return kept;
}

export interface LayerTransform {
  scale: number;
  x: number;
  y: number;
}

export const IDENTITY_TRANSFORM: LayerTransform = { scale: 1, x: 0, y: 0 };

/**
 * The one scale and shift that carries every box of `from` onto the box of the same id in `to`, or null when
 * the boxes moved in any other way (or are not the same boxes). A scroll is a pure shift and a zoom a scale
 * and a shift, so the connectors drawn for `from` serve `to` under this transform, unchanged.
 */
export function uniformTransform(
  from: readonly (Box & { id: string })[],
  to: readonly (Box & { id: string })[],
  tolerancePx = 0.5,
): LayerTransform | null {
  if (from.length !== to.length || from.length === 0) return null;
  let scale = 1;
  const sized = from.findIndex((box) => box.width > 1);
  if (sized >= 0) scale = to[sized].width / from[sized].width;
  if (!Number.isFinite(scale) || scale <= 0) return null;
  const x = to[0].left - from[0].left * scale;
  const y = to[0].top - from[0].top * scale;
  for (let i = 0; i < from.length; i += 1) {
    const a = from[i];
    const b = to[i];
    if (a.id !== b.id) return null;
    if (Math.abs(a.left * scale + x - b.left) > tolerancePx || Math.abs(a.top * scale + y - b.top) > tolerancePx)
      return null;
    if (Math.abs(a.width * scale - b.width) > tolerancePx || Math.abs(a.height * scale - b.height) > tolerancePx)
      return null;
  }
  return { scale, x, y };
}
