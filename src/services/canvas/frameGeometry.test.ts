import { describe, expect, it } from 'vitest';

import { type FrameRect } from './bridgeMessages';
import { hitTestRects, overflowOf, pointerZoneFor, pointInFrame, positionRects } from './frameGeometry';

const rect = (id: string, left: number, top: number, width: number, height: number): FrameRect => ({
  id,
  left,
  top,
  width,
  height,
});
describe('geometry', () => {
  it('maps client points into the frame, scaled about its corner, edges inside', () => {
    const box = { left: 100, top: 50, width: 400, height: 300 };
    expect(pointInFrame(450, 50, box, 0.5)).toEqual({ x: 700, y: 0 });
    expect(pointInFrame(500, 350, box, 0.5)).toEqual({ x: 800, y: 600 });
    expect(pointInFrame(501, 60, box, 0.5)).toBeNull();
    expect(pointInFrame(99, 60, box, 0.5)).toBeNull();
    expect(pointInFrame(120, 49, box, 0.5)).toBeNull();
    expect(pointInFrame(150, 60, box, NaN)).toEqual({ x: 50, y: 10 });
    expect(pointInFrame(150, 60, box, -2)).toEqual({ x: 50, y: 10 });
    expect(pointInFrame(-5, -5, { left: 0, top: 0, width: 0, height: 0 }, 2)).toEqual({ x: -2.5, y: -2.5 });
  });

  it('hits the innermost box; coextensive boxes go to the later one, overlapping equal ones to the first', () => {
    const page = rect('root', 0, 0, 100, 100);
    const record = rect('S-1', 0, 0, 100, 100);
    const inner = rect('T-1', 10, 10, 20, 20);
    expect(hitTestRects({ x: 15, y: 15 }, [page, record, inner])?.id).toBe('T-1');
    expect(hitTestRects({ x: 50, y: 50 }, [page, record])?.id).toBe('S-1');
    expect(hitTestRects({ x: 15, y: 15 }, [rect('a', 0, 0, 20, 20), rect('b', 10, 10, 20, 20)])?.id).toBe('a');
    expect(hitTestRects({ x: 30, y: 30 }, [inner])?.id).toBe('T-1');
    expect(hitTestRects({ x: 31, y: 30 }, [inner])).toBeNull();
    expect(hitTestRects({ x: 1, y: 1 }, [])).toBeNull();
  });

  it.each([
    [110, 'edge-before'],
    [111, 'body'],
    [129, 'body'],
    [130, 'edge-after'],
    [99, 'edge-before'],
  ])('zone at y %d', (y, zone) => {
    expect(pointerZoneFor(rect('a', 0, 100, 10, 40), 5, y)).toBe(zone);
  });

  it('answers none without a box, and reads overflow and overlay positions', () => {
    expect(pointerZoneFor(null, 0, 0)).toBe('none');
    // A long page scrolls; only content wider than the viewport overflows, and the reading keeps both sizes.
    expect(overflowOf({ scrollWidth: 10, clientWidth: 10, scrollHeight: 20, clientHeight: 10 })).toBeNull();
    expect(overflowOf({ scrollWidth: 10, clientWidth: 10, scrollHeight: 10, clientHeight: 10 })).toBeNull();
    expect(overflowOf({ scrollWidth: 5, clientWidth: 10, scrollHeight: 12, clientHeight: 10 })).toBeNull();
    expect(overflowOf({ scrollWidth: 14, clientWidth: 10, scrollHeight: 12, clientHeight: 10 })).toEqual({
      horizontalPx: 4,
      verticalPx: 2,
    });
    expect(positionRects([rect('a', 10, 20, 30, 40)], { left: 5, top: 7 }, 0.5)).toEqual([rect('a', 10, 17, 15, 20)]);
    expect(positionRects([rect('a', 10, 20, 30, 40)], { left: 5, top: 7 })).toEqual([rect('a', 15, 27, 30, 40)]);
  });
});
