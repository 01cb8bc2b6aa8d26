import { describe, expect, it } from 'vitest';

import { trackedZoomToFit } from './tracked';
import { clampCanvasZoom, normalizeStripIds, shownStripIds, viewportSizeFor, viewportWidthPxFor } from './viewports';

describe('viewports', () => {
  it('normalises the shown device views', () => {
    expect(
      normalizeStripIds([
        'phone-portrait',
        'desktop',
        'desktop',
        'nope',
        'laptop',
        'tablet-portrait',
        'tablet-landscape',
      ]),
    ).toEqual(['phone-portrait', 'desktop', 'laptop', 'tablet-portrait']);
    expect(shownStripIds(null)).toEqual(['desktop', 'chromebook-1366', 'tablet-portrait', 'phone-portrait']);
    expect(shownStripIds([])).toEqual([]);
  });

  it('reads a typed size before the preset, and the design width for a stranger', () => {
    const sizes = { laptop: { widthPx: 1111, heightPx: 700 } };
    expect(viewportSizeFor('laptop', sizes)).toEqual({ widthPx: 1111, heightPx: 700 });
    expect(viewportSizeFor('phone-portrait', sizes)).toEqual({ widthPx: 390, heightPx: 844 });
    expect(viewportSizeFor('nope', sizes)).toBeNull();
    expect(viewportWidthPxFor('nope', sizes)).toBe(1440);
  });

  it('snaps a zoom to the nearest level', () => {
    expect([1.37, 0.6, 0.625, 10, -1, Number.NaN].map(clampCanvasZoom)).toEqual([1.25, 0.5, 0.5, 4, 1, 1]);
  });

  it('fits a tracked width to the stage', () => {
    expect(trackedZoomToFit(1000, 1440)).toBe(0.5);
    expect(trackedZoomToFit(2000, 1440)).toBe(1);
    expect(trackedZoomToFit(300, 1440)).toBe(0.25);
    expect(trackedZoomToFit(0, 1440)).toBe(1);
  });
});
