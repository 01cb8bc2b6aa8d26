// The rails' size limits and the canvas floor: pure arithmetic the shell and the stored settings share.

export interface RailLimits {
  readonly min: number;
  readonly max: number;
  readonly DEFAULT: number;
}

export const LEFT_RAIL_WIDTH: RailLimits = { min: 220, max: 460, DEFAULT: 280 };
export const RIGHT_RAIL_WIDTH: RailLimits = { min: 280, max: 560, DEFAULT: 380 };
export const CANVAS_MIN_WIDTH_PX = 360;
/** The stylesheet's own floor for the canvas panel. */
export const CANVAS_MIN_HEIGHT_PX = 220;
export const CANVAS_SCREEN_SHARE = 0.6;
export const RAIL_KEYBOARD_STEP_PX = 16;

/** A width that is not a finite number gives the default; otherwise clamped and rounded to whole pixels. */
export function clampRailWidth(width: unknown, limits: RailLimits): number {
  if (typeof width !== 'number' || !Number.isFinite(width)) return limits.DEFAULT;
  if (width < limits.min) return limits.min;
  if (width > limits.max) return limits.max;
  return Math.round(width);
}

/** Both rails at their floors when the window cannot hold them and the narrowest canvas. */
export function effectiveRailWidths(
  left: unknown,
  right: unknown,
  windowWidth: unknown,
): { left: number; right: number } {
  const l = clampRailWidth(left, LEFT_RAIL_WIDTH);
  const r = clampRailWidth(right, RIGHT_RAIL_WIDTH);
  if (typeof windowWidth !== 'number' || !Number.isFinite(windowWidth) || windowWidth < l + r + CANVAS_MIN_WIDTH_PX) {
    return { left: LEFT_RAIL_WIDTH.min, right: RIGHT_RAIL_WIDTH.min };
  }
  return { left: l, right: r };
}

/**
 * What the shell's own chrome takes from the window's width before the three columns share it: the window's
 * 8 px padding on each side and the two 8 px separators. Without it the rule above would keep both rails at a
 * window that just fits them and 360 px, and leave the canvas 32 px short of its narrowest width.
 */
export const SHELL_CHROME_WIDTH_PX = 32;

/** The rail widths for a window of this inner width, the canvas kept at its narrowest width or wider. */
export function railWidthsForWindow(
  left: unknown,
  right: unknown,
  windowWidth: unknown,
): { left: number; right: number } {
  const columns = typeof windowWidth === 'number' ? windowWidth - SHELL_CHROME_WIDTH_PX : windowWidth;
  return effectiveRailWidths(left, right, columns);
}

/** The screen's height times 0.6, rounded; 0 (the stylesheet's floor then holds) when it cannot be read. */
export function canvasFloorForScreen(screenHeight: unknown): number {
  if (typeof screenHeight !== 'number' || !Number.isFinite(screenHeight) || screenHeight <= 0) return 0;
  return Math.round(screenHeight * CANVAS_SCREEN_SHARE);
}
