import { describe, expect, it } from 'vitest';
import {
  CANVAS_MIN_WIDTH_PX,
  canvasFloorForScreen,
  clampRailWidth,
  effectiveRailWidths,
  LEFT_RAIL_WIDTH,
  railWidthsForWindow,
  RIGHT_RAIL_WIDTH,
  SHELL_CHROME_WIDTH_PX,
} from './panelSizes';

describe('rail widths', () => {
  it.each([
    [9999, LEFT_RAIL_WIDTH, 460],
    [Number.NaN, LEFT_RAIL_WIDTH, 280],
    ['300', LEFT_RAIL_WIDTH, 280],
    [Number.POSITIVE_INFINITY, LEFT_RAIL_WIDTH, 280],
    [100, LEFT_RAIL_WIDTH, 220],
    [300.4, LEFT_RAIL_WIDTH, 300],
    [100, RIGHT_RAIL_WIDTH, 280],
    [600, RIGHT_RAIL_WIDTH, 560],
    [undefined, RIGHT_RAIL_WIDTH, 380],
  ] as const)('clamps %j to %j', (width, limits, expected) => {
    expect(clampRailWidth(width, limits)).toBe(expected);
  });

  // Window widths around the point where both rails and the narrowest canvas just fit.
  it.each([
    [900, 300, 400, { left: 220, right: 280 }],
    [1059, 300, 400, { left: 220, right: 280 }],
    [1060, 300, 400, { left: 300, right: 400 }],
    [1440, 280, 380, { left: 280, right: 380 }],
    [1379, 9999, 9999, { left: 220, right: 280 }],
    [1380, 9999, 9999, { left: 460, right: 560 }],
    [2560, 9999, 9999, { left: 460, right: 560 }],
    [Number.NaN, 280, 380, { left: 220, right: 280 }],
  ] as const)('a window %s px wide with rails %s and %s', (windowWidth, left, right, expected) => {
    expect(effectiveRailWidths(left, right, windowWidth)).toEqual(expected);
  });

  // The window's own width, less the shell's padding and separators: at the smallest window (1024 px) the
  // rails give way to their floors, so the canvas keeps its narrowest width.
  it.each([
    [1024, 280, 380, { left: 220, right: 280 }],
    [1051, 280, 380, { left: 220, right: 280 }],
    [1052, 280, 380, { left: 280, right: 380 }],
    [1440, 280, 380, { left: 280, right: 380 }],
    [1091, 300, 400, { left: 220, right: 280 }],
    [1092, 300, 400, { left: 300, right: 400 }],
    [Number.NaN, 280, 380, { left: 220, right: 280 }],
    [undefined, 280, 380, { left: 220, right: 280 }],
  ] as const)(
    'a window %s px wide with rails %s and %s leaves the canvas room',
    (windowWidth, left, right, expected) => {
      const rails = railWidthsForWindow(left, right, windowWidth);
      expect(rails).toEqual(expected);
      if (typeof windowWidth === 'number' && Number.isFinite(windowWidth) && windowWidth >= 1024) {
        expect(windowWidth - SHELL_CHROME_WIDTH_PX - rails.left - rails.right).toBeGreaterThanOrEqual(
          CANVAS_MIN_WIDTH_PX,
        );
      }
    },
  );

  it.each([
    [1080, 648],
    [900, 540],
    [1001, 601],
    [0, 0],
    [-5, 0],
    [Number.NaN, 0],
    [undefined, 0],
  ] as const)('a screen %s px high gives a canvas floor of %s px', (height, floor) => {
    expect(canvasFloorForScreen(height)).toBe(floor);
  });
});
