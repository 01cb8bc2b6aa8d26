import { describe, expect, it } from 'vitest';

import { RESIZE_HANDLES, type ResizeHandle } from '../../ir/resize';
import {
  LABEL_HEIGHT_PX,
  labelShifts,
  boundsOf,
  cornerKeyNudge,
  documentRectOf,
  guideLinePx,
  handleKeyNudge,
  handleLocked,
  liveBox,
  markerPlacement,
  MENU_TRIGGER_PX,
  menuTriggerPlacement,
  movingSetOf,
  pointerTravel,
  snapHitLinePx,
  trackedReadBackText,
  travelInViewportUnits,
  type CanvasView,
} from './overlayMath';

const view = (left: number, top: number, zoom: number): CanvasView => ({ origin: { left, top }, zoom });
const spec = (h: ResizeHandle) => RESIZE_HANDLES.find((s) => s.handle === h)!;

describe('overlay pixels and document pixels', () => {
  // Boxes come in as positionRects placed them: origin + document * zoom.
  const rows: Array<
    [
      string,
      CanvasView | undefined,
      { left: number; top: number; width: number; height: number },
      { left: number; top: number; width: number; height: number },
    ]
  > = [
    [
      'no view is the identity',
      undefined,
      { left: 30, top: 40, width: 100, height: 50 },
      { left: 30, top: 40, width: 100, height: 50 },
    ],
    [
      'origin first, then zoom 2',
      view(20, 10, 2),
      { left: 220, top: 110, width: 200, height: 100 },
      { left: 100, top: 50, width: 100, height: 50 },
    ],
    [
      'zoom 0.5',
      view(20, 10, 0.5),
      { left: 70, top: 35, width: 50, height: 25 },
      { left: 100, top: 50, width: 100, height: 50 },
    ],
    [
      'a box left of the origin',
      view(100, 0, 1),
      { left: 40, top: 0, width: 10, height: 10 },
      { left: -60, top: 0, width: 10, height: 10 },
    ],
    [
      'a broken zoom counts as 1',
      view(0, 0, 0),
      { left: 5, top: 6, width: 7, height: 8 },
      { left: 5, top: 6, width: 7, height: 8 },
    ],
  ];
  it.each(rows)('%s', (_name, v, box, expected) => {
    expect(documentRectOf(box, v)).toEqual(expected);
  });

  it('divides a pointer travel by the zoom: 10 screen pixels are 5 at zoom 2 and 20 at zoom 0.5', () => {
    expect(pointerTravel(100, 100, 110, 90, view(0, 0, 2))).toEqual({ dx: 5, dy: -5 });
    expect(pointerTravel(100, 100, 110, 90, view(300, 300, 0.5))).toEqual({ dx: 20, dy: -20 });
    expect(pointerTravel(0, 0, 7, 3)).toEqual({ dx: 7, dy: 3 });
  });

  it('places move guides and free-box hit lines back in the layer', () => {
    expect(guideLinePx(50, 'vertical', view(20, 10, 2))).toBe(120);
    expect(guideLinePx(50, 'horizontal', view(20, 10, 2))).toBe(110);
    const frame = { width: 1000, height: 500 };
    expect(snapHitLinePx({ axis: 'x', position: 50 }, frame, view(20, 10, 0.5))).toBe(270);
    expect(snapHitLinePx({ axis: 'y', position: 10 }, frame, view(20, 10, 0.5))).toBe(35);
  });

  it('turns document travel into viewport units, 0 on an axis the frame has no size on', () => {
    expect(travelInViewportUnits(100, 50, { width: 1000, height: 500 })).toEqual({ deltaVw: 10, deltaVh: 10 });
    expect(travelInViewportUnits(100, 50, { width: 0, height: 0 })).toEqual({ deltaVw: 0, deltaVh: 0 });
  });
});

describe('the moving set', () => {
  const boxes = [
    { id: 'a', left: 10, top: 10, width: 10, height: 10 },
    { id: 'b', left: 50, top: 0, width: 20, height: 5 },
    { id: 'c', left: 0, top: 100, width: 1, height: 1 },
  ];
  it('bounds the selected boxes and keeps the rest as others', () => {
    const set = movingSetOf(boxes, ['b', 'a']);
    expect(set.bounds).toEqual({ left: 10, top: 0, width: 60, height: 20 });
    expect(set.others.map((b) => b.id)).toEqual(['c']);
  });
  it('has no bounds without a selection or without a measured selected box', () => {
    expect(movingSetOf(boxes, []).bounds).toBeNull();
    expect(movingSetOf(boxes, ['zz']).bounds).toBeNull();
    expect(boundsOf([])).toBeNull();
  });
});

describe('marker placement', () => {
  const layer = { width: 1000, height: 600 };
  it.each([
    ['right edge 100 px from the layer edge', { left: 800, top: 100, width: 100, height: 20 }, layer, true, false],
    ['right edge exactly 130 px away', { left: 770, top: 100, width: 100, height: 20 }, layer, true, false],
    ['right edge 131 px away', { left: 769, top: 100, width: 100, height: 20 }, layer, false, false],
    ['top 17 px from the top', { left: 0, top: 17, width: 10, height: 10 }, layer, false, true],
    ['top 18 px from the top', { left: 0, top: 18, width: 10, height: 10 }, layer, false, false],
    [
      'an unmeasured layer applies no rule',
      { left: 990, top: 0, width: 10, height: 10 },
      { width: 0, height: 0 },
      false,
      false,
    ],
  ] as const)('%s', (_name, box, size, right, inside) => {
    expect(markerPlacement(box, size)).toEqual({ labelAtRight: right, gripInside: inside });
  });
});

describe('the element menu trigger', () => {
  const layer = { width: 1000, height: 600 };
  const T = MENU_TRIGGER_PX;
  const above = -T - 2;
  it.each([
    // [name, box, layer, grip drawn above, expected left and top relative to the box]
    [
      'above the frame, ending at its right',
      { left: 100, top: 100, width: 300, height: 80 },
      layer,
      false,
      300 - T + 1,
      above,
    ],
    [
      'inside the top of a box near the layer top',
      { left: 100, top: 10, width: 300, height: 80 },
      layer,
      false,
      300 - T - 2,
      2,
    ],
    [
      'at the line start when the label takes its end',
      { left: 800, top: 100, width: 150, height: 80 },
      layer,
      false,
      -1,
      above,
    ],
    [
      'after the grip when the label takes the end',
      { left: 800, top: 100, width: 150, height: 80 },
      layer,
      true,
      T + 1,
      above,
    ],
    // The stage clips: the trigger of a full-width box would lose a pixel past the layer's left edge.
    [
      'a full-width box: at the line start, inside the layer',
      { left: 0, top: 100, width: 1000, height: 80 },
      layer,
      false,
      0,
      above,
    ],
    // Scrolled up past the layer's top: the trigger stays at the top of what shows of the box.
    ['kept inside the top', { left: 100, top: -500, width: 300, height: 900 }, layer, false, 300 - T - 2, 500],
    ['kept inside the left', { left: -400, top: 100, width: 1400, height: 80 }, layer, false, 400, above],
    [
      'kept inside the bottom',
      { left: 100, top: 700, width: 300, height: 80 },
      layer,
      false,
      300 - T + 1,
      600 - T - 700,
    ],
    [
      'an unmeasured layer clamps nothing',
      { left: -50, top: 5, width: 40, height: 20 },
      { width: 0, height: 0 },
      false,
      40 - T + 1,
      above,
    ],
  ] as const)('%s', (_name, box, size, gripAbove, left, top) => {
    expect(menuTriggerPlacement(box, size, gripAbove)).toEqual({ left, top });
  });
});

describe('selection labels of several selected elements', () => {
  const layer = { width: 1000, height: 600 };
  const at = (id: string, left: number, top: number, width: number, height: number) => ({
    id,
    box: { left, top, width, height },
    text: `${id} · Box`,
  });
  it('leaves labels where they are when none covers another', () => {
    expect(labelShifts([at('a', 100, 100, 200, 80), at('b', 100, 300, 200, 80)], layer).size).toBe(0);
  });
  it('moves a nested element sharing its parent top-left inside its own box', () => {
    const shifts = labelShifts([at('outer', 100, 100, 400, 200), at('inner', 100, 100, 200, 100)], layer);
    expect([...shifts]).toEqual([['inner', LABEL_HEIGHT_PX]]);
  });
  it('steps a third label one line further down, and keeps a label that finds no room', () => {
    const shifts = labelShifts(
      [
        at('a', 100, 100, 400, 200),
        at('b', 100, 100, 300, 100),
        at('c', 100, 100, 200, 100),
        at('d', 100, 100, 200, 20),
      ],
      layer,
    );
    expect(shifts.get('b')).toBe(LABEL_HEIGHT_PX);
    expect(shifts.get('c')).toBe(2 * LABEL_HEIGHT_PX);
    expect(shifts.has('d')).toBe(false);
  });
});

describe('tracked read-back text', () => {
  it('rounds to one decimal, drops a trailing zero and puts each unit after its number', () => {
    expect(trackedReadBackText({ leftVw: 12.04, topVh: 3.46, widthVw: 40, heightVh: 19.999 })).toBe(
      '12vw · 3.5vh · 40vw × 20vh',
    );
    expect(trackedReadBackText({ leftVw: -0.04, topVh: -2.25, widthVw: 0.05, heightVh: 100 })).toBe(
      '0vw · -2.2vh · 0.1vw × 100vh',
    );
  });
});

describe('handles and keys', () => {
  it('locks only the handles that change a text element’s height, until armed', () => {
    const locked = RESIZE_HANDLES.filter((s) => handleLocked(s, 'text', false)).map((s) => s.handle);
    expect(locked).toEqual(['nw', 'n', 'ne', 'se', 's', 'sw']);
    expect(RESIZE_HANDLES.some((s) => handleLocked(s, 'text', true))).toBe(false);
    expect(RESIZE_HANDLES.some((s) => handleLocked(s, 'image', false))).toBe(false);
  });

  it.each([
    ['e', 'ArrowRight', false, { dx: 1, dy: 0 }],
    ['e', 'ArrowLeft', true, { dx: -10, dy: 0 }],
    ['e', 'ArrowDown', false, null],
    ['s', 'ArrowUp', true, { dx: 0, dy: -10 }],
    ['s', 'ArrowLeft', false, null],
    ['se', 'ArrowDown', false, { dx: 0, dy: 1 }],
    ['nw', 'ArrowLeft', false, { dx: -1, dy: 0 }],
    ['n', 'Enter', false, null],
  ] as const)('handle %s, key %s (shift %s)', (handle, key, shift, expected) => {
    expect(handleKeyNudge(key, shift, spec(handle))).toEqual(expected);
  });

  it('steps the free box corner in viewport units of the frame', () => {
    const frame = { width: 1000, height: 500 };
    expect(cornerKeyNudge('ArrowRight', false, frame)).toEqual({ deltaVw: 0.1, deltaVh: 0 });
    expect(cornerKeyNudge('ArrowUp', true, frame)).toEqual({ deltaVw: 0, deltaVh: -2 });
    expect(cornerKeyNudge('Tab', false, frame)).toBeNull();
    expect(cornerKeyNudge('constructor', false, frame)).toBeNull();
  });
});

describe('a dragged free box before the preview reports it', () => {
  const from = { leftVw: 10, topVh: 10, widthVw: 20, heightVh: 20 };
  // Shown at half its declared size (a scaled strategy) at zoom 2, frame 1000 x 500.
  const box = { left: 240, top: 110, width: 200, height: 100 };
  const v = view(40, 10, 2);
  it('moves by the travel in layer pixels and keeps the size as shown', () => {
    expect(liveBox({ from, to: { ...from, leftVw: 15, topVh: 4 }, box }, { width: 1000, height: 500 }, v)).toEqual({
      left: 340,
      top: 50,
      width: 200,
      height: 100,
    });
  });
  it('scales the shown size by the ratio of the written sizes', () => {
    expect(liveBox({ from, to: { ...from, widthVw: 30, heightVh: 10 }, box }, { width: 1000, height: 500 }, v)).toEqual(
      { left: 240, top: 110, width: 300, height: 50 },
    );
  });
});
