import { describe, expect, it } from 'vitest';

import { snapForMove } from './guides';
import { readBackTracked, trackedOverlayRect, trackedZoomToFit } from './tracked';

const box = (left: number, top: number, width: number, height: number) => ({ left, top, width, height });

describe('snapForMove', () => {
  const rows: Array<
    [
      string,
      ReturnType<typeof box>,
      ReturnType<typeof box>[],
      number,
      number,
      { dx: number; dy: number; v: number[]; h: number[] },
    ]
  > = [
    [
      'left lands 4 px right of another left',
      box(0, 500, 50, 20),
      [box(100, 0, 80, 30)],
      104,
      0,
      { dx: 100, dy: 0, v: [100], h: [] },
    ],
    ['7 px is beyond the radius', box(0, 500, 50, 20), [box(100, 0, 80, 30)], 107, 0, { dx: 107, dy: 0, v: [], h: [] }],
    [
      'an alignment that already holds is a guide',
      box(100, 500, 50, 20),
      [box(100, 0, 80, 30)],
      0,
      0,
      { dx: 0, dy: 0, v: [100], h: [] },
    ],
    [
      'the nearest pair wins across boxes',
      box(0, 0, 100, 10),
      [box(55, 100, 0, 1), box(52, 200, 0, 1)],
      50,
      0,
      { dx: 52, dy: 0, v: [52], h: [] },
    ],
    [
      'a trailing edge snaps to a leading edge',
      box(0, 0, 10, 10),
      [box(200, 30, 5, 5)],
      188,
      0,
      { dx: 190, dy: 0, v: [200], h: [] },
    ],
    [
      'centres snap vertically',
      box(0, 0, 10, 20),
      [box(300, 100, 10, 40)],
      0,
      108,
      { dx: 0, dy: 110, v: [], h: [120] },
    ],
    [
      'ties keep the first found',
      box(0, 0, 100, 10),
      [box(43, 100, 0, 1), box(37, 200, 0, 1)],
      40,
      0,
      { dx: 43, dy: 0, v: [43], h: [] },
    ],
  ];
  it.each(rows)('%s', (_what, moving, others, dx, dy, expected) => {
    const r = snapForMove(moving, others, dx, dy);
    expect({ dx: r.dx, dy: r.dy, v: r.guides.vertical, h: r.guides.horizontal }).toEqual(expected);
  });
});

describe('tracked arithmetic', () => {
  it.each([
    [1000, 1440, 0.5],
    [2000, 1440, 1],
    [300, 1440, 0.25],
    [0, 1440, 1],
    [NaN, 1440, 1],
    [1000, -1, 1],
    [1440, 1440, 1],
    [1100, 1440, 0.75],
  ])('zoom to fit a %d px stage to %d px', (surface, overlay, zoom) => {
    expect(trackedZoomToFit(surface, overlay)).toBe(zoom);
  });

  it('follows the pointer from the top, or stays pinned where stored', () => {
    const size = { widthPx: 375, heightPx: 800 };
    expect(trackedOverlayRect(size, false, null, 100)).toEqual(box(0, 0, 375, 800));
    expect(trackedOverlayRect(size, false, null, 1000)).toEqual(box(0, 600, 375, 800));
    expect(trackedOverlayRect(size, false, 50, null)).toEqual(box(0, 0, 375, 800));
    expect(trackedOverlayRect(size, true, 50, 1000)).toEqual(box(0, 50, 375, 800));
    expect(trackedOverlayRect(size, true, null, 1000)).toEqual(box(0, 600, 375, 800));
  });

  it('reads an element back in units of the tracked viewport', () => {
    expect(readBackTracked(box(50, 140, 100, 80), box(10, 100, 400, 800), { widthPx: 400, heightPx: 800 })).toEqual({
      leftVw: 10,
      topVh: 5,
      widthVw: 25,
      heightVh: 10,
    });
    expect(readBackTracked(box(1, 1, 1, 1), box(0, 0, 0, 0), { widthPx: 0, heightPx: -5 })).toEqual({
      leftVw: 100,
      topVh: 100,
      widthVw: 100,
      heightVh: 100,
    });
  });
});
