// Move snapping: each axis on its own, the nearest alignment of the moving box's edges or centre with another
// box's within the radius wins and answers one guide line there.

import type { RectPx } from './tracked';

export const SNAP_RADIUS_PX = 6;

export interface SnapResult {
  dx: number;
  dy: number;
  guides: { vertical: number[]; horizontal: number[] };
}

function snapAxis(moving: number[], others: number[][], radius: number): { correction: number; line: number } | null {
  let best: { correction: number; line: number; distance: number } | null = null;
  for (const position of moving) {
    for (const other of others) {
      for (const candidate of other) {
        const difference = candidate - position;
        const distance = Math.abs(difference);
        if (distance > radius) continue;
        if (best === null || distance < best.distance) best = { correction: difference, line: candidate, distance };
      }
    }
  }
  return best === null ? null : { correction: best.correction, line: best.line };
}

export function snapForMove(
  moving: RectPx,
  others: readonly RectPx[],
  dx: number,
  dy: number,
  radius: number = SNAP_RADIUS_PX,
): SnapResult {
  const left = moving.left + dx;
  const top = moving.top + dy;
  const x = snapAxis(
    [left, left + moving.width, left + moving.width / 2],
    others.map((o) => [o.left, o.left + o.width, o.left + o.width / 2]),
    radius,
  );
  const y = snapAxis(
    [top, top + moving.height, top + moving.height / 2],
    others.map((o) => [o.top, o.top + o.height, o.top + o.height / 2]),
    radius,
  );
  return {
    dx: x === null ? dx : dx + x.correction,
    dy: y === null ? dy : dy + y.correction,
    guides: { vertical: x === null ? [] : [x.line], horizontal: y === null ? [] : [y.line] },
  };
}
