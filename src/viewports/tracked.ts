// Tracked-size arithmetic of the canvas.

import { CANVAS_ZOOM_LEVELS } from './viewports';

/**
 * The largest zoom level that shows the tracked overlay's width whole on the surface, never above 1; the
 * least level when none fits. A width that is not a finite number above 0 gives 1.
 */
export function trackedZoomToFit(surfaceWidthPx: number, overlayWidthPx: number): number {
  const usable = (value: number) => typeof value === 'number' && Number.isFinite(value) && value > 0;
  if (!usable(surfaceWidthPx) || !usable(overlayWidthPx)) return 1;
  const ratio = Math.min(1, surfaceWidthPx / overlayWidthPx);
  let fit: number | null = null;
  for (const level of CANVAS_ZOOM_LEVELS) if (level <= ratio) fit = level;
  return fit ?? CANVAS_ZOOM_LEVELS[0];
}
