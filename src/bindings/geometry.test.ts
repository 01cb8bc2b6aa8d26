import { describe, expect, it } from 'vitest';

import {
  anchorPoint,
  boxAt,
  connectorEnds,
  connectorPath,
  facingSides,
  midpointFor,
  SIDES,
  uniformTransform,
  type Box,
} from './geometry';

const box = (left: number, top: number, width = 100, height = 40): Box => ({ left, top, width, height });

describe('connector geometry', () => {
  it('places each side at its fraction of the box, whatever size the box is drawn', () => {
    const small = box(10, 20, 100, 40);
    const zoomed = box(20, 40, 200, 80);
    const points = SIDES.map((side) => anchorPoint(small, side));
    expect(points).toEqual([
      { x: 60, y: 20 },
      { x: 110, y: 40 },
      { x: 60, y: 60 },
      { x: 10, y: 40 },
    ]);
    // Twice the box, twice the offsets: fractions, never fixed pixels.
    expect(SIDES.map((side) => anchorPoint(zoomed, side))).toEqual(points.map((p) => ({ x: p.x * 2, y: p.y * 2 })));
  });

  it.each([
    ['target right', box(0, 0), box(300, 10), ['east', 'west']],
    ['target left', box(300, 0), box(0, 10), ['west', 'east']],
    ['target below', box(0, 0), box(10, 300), ['south', 'north']],
    ['target above', box(0, 300), box(10, 0), ['north', 'south']],
    // Equal horizontal and vertical distances between the centres: the horizontal pair wins.
    ['a tie', box(0, 0), box(100, 100), ['east', 'west']],
    ['same centre', box(0, 0), box(0, 0), ['east', 'west']],
  ] as const)('faces %s', (_name, from, to, sides) => {
    expect(facingSides(from, to)).toEqual(sides);
  });

  it('draws one cubic curve, rounded to two decimals, with the bow on the left of travel', () => {
    expect(connectorPath({ x: 0, y: 0 }, { x: 300, y: 0 })).toBe('M 0 0 C 100 100 200 100 300 0');
    // Reversed travel bows to the other side of the page, the same side of the direction of travel.
    expect(connectorPath({ x: 300, y: 0 }, { x: 0, y: 0 })).toBe('M 300 0 C 200 -100 100 -100 0 0');
    expect(connectorPath({ x: 0.123, y: 0 }, { x: 10.456, y: 0 })).toBe('M 0.12 0 C 3.57 3.44 7.01 3.44 10.46 0');
    // Closer than a pixel: only a move.
    expect(connectorPath({ x: 5, y: 5 }, { x: 5.5, y: 5.5 })).toBe('M 5 5');
  });

  it('runs between the facing anchor points, and the menu sits at their midpoint', () => {
    const [from, to] = connectorEnds(box(0, 0), box(300, 0));
    expect([from, to]).toEqual([
      { x: 100, y: 20 },
      { x: 300, y: 20 },
    ]);
    expect(midpointFor(from, to)).toEqual({ x: 200, y: 20 });
  });

  it('gives the point to the innermost box holding it, whatever the order of report', () => {
    const page = { id: 'page', ...box(0, 0, 1000, 800) };
    const card = { id: 'card', ...box(100, 100, 300, 200) };
    const button = { id: 'button', ...box(150, 150, 80, 30) };
    const beside = { id: 'beside', ...box(400, 100, 100, 40) };
    // A nested element: the page and its outer box are reported first, as the preview walks the document.
    expect(boxAt([page, card, button], { x: 160, y: 160 })?.id).toBe('button');
    expect(boxAt([button, card, page], { x: 160, y: 160 })?.id).toBe('button');
    expect(boxAt([page, card, button], { x: 120, y: 120 })?.id).toBe('card');
    expect(boxAt([page, card, button], { x: 900, y: 700 })?.id).toBe('page');
    // Edges count: the card's right edge is shared with the box beside it, of smaller area.
    expect(boxAt([page, card, beside], { x: 400, y: 110 })?.id).toBe('beside');
    expect(boxAt([card, beside], { x: 1200, y: 10 })).toBeNull();
    // Equal areas: a later box lying within (a record over its own root) wins, a merely overlapping one not.
    const root = { id: 'root', ...box(0, 0, 1000, 800) };
    expect(boxAt([page, root], { x: 10, y: 10 })?.id).toBe('root');
    const a = { id: 'a', ...box(0, 0) };
    const b = { id: 'b', ...box(50, 0) };
    expect(boxAt([a, b], { x: 60, y: 10 })?.id).toBe('a');
  });
});

describe('uniformTransform', () => {
  const boxes = [
    { id: 'a', ...box(0, 0, 100, 40) },
    { id: 'b', ...box(300, 120, 50, 20) },
  ];
  const moved = (scale: number, x: number, y: number) =>
    boxes.map((b) => ({
      id: b.id,
      left: b.left * scale + x,
      top: b.top * scale + y,
      width: b.width * scale,
      height: b.height * scale,
    }));

  it('finds the shift of a scroll and the scale and shift of a zoom', () => {
    expect(uniformTransform(boxes, moved(1, 0, -250))).toEqual({ scale: 1, x: 0, y: -250 });
    expect(uniformTransform(boxes, moved(0.5, 10, 4))).toEqual({ scale: 0.5, x: 10, y: 4 });
  });

  it('refuses boxes that moved apart, other boxes, or none', () => {
    const apart = moved(1, 0, -250);
    apart[1] = { ...apart[1], top: apart[1].top + 3 };
    expect(uniformTransform(boxes, apart)).toBeNull();
    expect(uniformTransform(boxes, [boxes[1], boxes[0]])).toBeNull();
    expect(uniformTransform(boxes, boxes.slice(1))).toBeNull();
    expect(uniformTransform([], [])).toBeNull();
  });
});
