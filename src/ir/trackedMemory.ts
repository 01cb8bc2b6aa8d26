// The memory of how the user placed elements at tracked sizes, turned into relocation proposals for the
// scaling queue. The memory itself never writes a decision; the store files its proposals as alternatives.

import type { CssValue, ElementId, PageId } from './types';

export interface RememberedPlacement {
  pageId: PageId;
  elementId: ElementId;
  /** The tracked width the placement was made at. */
  widthPx: number;
  /** The anchor's values exactly as declared (a free box's height may be in vw). */
  geometry: { left: CssValue; top: CssValue; width: CssValue; height: CssValue };
}

export interface ScalingTargetWidth {
  target: string;
  widthPx: number;
}

export interface RememberedProposal {
  elementId: ElementId;
  target: string;
  rationale: string;
}

/** The entries without any earlier placement of the same element on the same page at the same width, plus the new one. */
export function rememberPlacement(
  entries: readonly RememberedPlacement[],
  entry: RememberedPlacement,
): RememberedPlacement[] {
  const kept = entries.filter(
    (old) => !(old.pageId === entry.pageId && old.elementId === entry.elementId && old.widthPx === entry.widthPx),
  );
  return [...kept, entry];
}

/** For each entry in order, a proposal at the target nearest its width (the first on a tie). */
export function proposalsFromMemory(
  entries: readonly RememberedPlacement[],
  targets: readonly ScalingTargetWidth[],
): RememberedProposal[] {
  const out: RememberedProposal[] = [];
  for (const entry of entries) {
    let nearest: ScalingTargetWidth | null = null;
    for (const target of targets) {
      if (nearest === null || Math.abs(target.widthPx - entry.widthPx) < Math.abs(nearest.widthPx - entry.widthPx)) {
        nearest = target;
      }
    }
    if (nearest === null) continue;
    const { left, top, width, height } = entry.geometry;
    out.push({
      elementId: entry.elementId,
      target: nearest.target,
      rationale: `Placed at ${left}, ${top} (${width} × ${height}) for a tracked width of ${entry.widthPx}px.`,
    });
  }
  return out;
}
