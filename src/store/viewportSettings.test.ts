import { beforeEach, describe, expect, it } from 'vitest';

import { clampViewportDimension, readViewportSettings, VIEWPORT_SETTINGS_KEY } from './viewportSettings';

const DEFAULTS = { editedViewportId: 'desktop', sizes: {}, canvasZoom: 1, stripIds: null, tracked: null };

beforeEach(() => localStorage.clear());

describe('reading the stored settings', () => {
  const rows: Array<{ label: string; stored: string | null; read: object }> = [
    { label: 'nothing stored', stored: null, read: DEFAULTS },
    { label: 'text that is not JSON', stored: '{', read: DEFAULTS },
    { label: 'a value that is no object', stored: '[1]', read: DEFAULTS },
    { label: 'another version', stored: JSON.stringify({ version: 5, canvasZoom: 2 }), read: DEFAULTS },
    { label: 'a version that is no number', stored: JSON.stringify({ version: '4', canvasZoom: 2 }), read: DEFAULTS },
    {
      label: 'no version, read field by field',
      stored: JSON.stringify({ canvasZoom: 2 }),
      read: { ...DEFAULTS, canvasZoom: 2 },
    },
    {
      label: 'sizes outside the bounds or not whole are dropped, not corrected',
      stored: JSON.stringify({
        version: 1,
        sizes: {
          a: { widthPx: 200, heightPx: 900 },
          b: { widthPx: 1024.5, heightPx: 900 },
          c: { widthPx: 1512, heightPx: 982 },
          d: 3,
        },
      }),
      read: { ...DEFAULTS, sizes: { c: { widthPx: 1512, heightPx: 982 } } },
    },
    { label: 'a zoom of 0.6', stored: JSON.stringify({ canvasZoom: 0.6 }), read: { ...DEFAULTS, canvasZoom: 0.5 } },
    {
      label: 'a zoom of 0.625 takes the first of two',
      stored: JSON.stringify({ canvasZoom: 0.625 }),
      read: { ...DEFAULTS, canvasZoom: 0.5 },
    },
    { label: 'a zoom of 10', stored: JSON.stringify({ canvasZoom: 10 }), read: { ...DEFAULTS, canvasZoom: 4 } },
    { label: 'a zoom of -1', stored: JSON.stringify({ canvasZoom: -1 }), read: { ...DEFAULTS, canvasZoom: 1 } },
    { label: 'an empty edited viewport', stored: JSON.stringify({ editedViewportId: '' }), read: DEFAULTS },
    {
      label: 'strip ids keep their strings once, in order',
      stored: JSON.stringify({ stripIds: ['a', 1, 'a', 'b'] }),
      read: { ...DEFAULTS, stripIds: ['a', 'b'] },
    },
    {
      label: 'an empty strip is a choice',
      stored: JSON.stringify({ stripIds: [] }),
      read: { ...DEFAULTS, stripIds: [] },
    },
    {
      label: 'the tracked record read field by field',
      stored: JSON.stringify({
        tracked: {
          size: { widthPx: 0, heightPx: 5 },
          pinned: 'yes',
          position: { leftPx: 1, topPx: 2 },
          guides: [
            { axis: 'x', position: 3 },
            { axis: 'z', position: 1 },
            { axis: 'y', position: 'no' },
          ],
        },
      }),
      read: {
        ...DEFAULTS,
        tracked: { size: null, pinned: false, position: { leftPx: 1, topPx: 2 }, guides: [{ axis: 'x', position: 3 }] },
      },
    },
  ];
  it.each(rows)('$label', ({ stored, read }) => {
    if (stored !== null) localStorage.setItem(VIEWPORT_SETTINGS_KEY, stored);
    expect(readViewportSettings()).toEqual(read);
  });

  it('clamps a typed dimension', () => {
    expect([100, 5000, 1023.6, Number.NaN].map(clampViewportDimension)).toEqual([240, 4096, 1024, 240]);
  });
});
