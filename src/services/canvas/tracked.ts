// Tracked-size arithmetic of the canvas: the overlay box of the tracked viewport, reading an element back in
// viewport units, and the zoom that shows the tracked width whole.

export { trackedZoomToFit } from '../../viewports/tracked';

export interface RectPx {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface TrackedViewport {
  widthPx: number;
  heightPx: number;
}

export interface TrackedReadBack {
  leftVw: number;
  topVh: number;
  widthVw: number;
  heightVh: number;
}

/** The element's box in vw and vh of the tracked viewport; both boxes are in the same pixels. */
export function readBackTracked(element: RectPx, overlay: RectPx, viewport: TrackedViewport): TrackedReadBack {
  const width = viewport.widthPx > 0 ? viewport.widthPx : 1;
  const height = viewport.heightPx > 0 ? viewport.heightPx : 1;
  return {
    leftVw: ((element.left - overlay.left) / width) * 100,
    topVh: ((element.top - overlay.top) / height) * 100,
    widthVw: (element.width / width) * 100,
    heightVh: (element.height / height) * 100,
  };
}

/** Pinned where stored; else centred on the pointer's height, never above the top. */
export function trackedOverlayRect(
  size: TrackedViewport,
  pinned: boolean,
  pinnedTop: number | null,
  pointerY: number | null,
): RectPx {
  const box = { width: size.widthPx, height: size.heightPx };
  if (pinned && pinnedTop !== null) return { left: 0, top: pinnedTop, ...box };
  if (pointerY === null) return { left: 0, top: 0, ...box };
  return { left: 0, top: Math.max(0, pointerY - size.heightPx / 2), ...box };
}
