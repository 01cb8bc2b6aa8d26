import { describe, expect, it } from 'vitest';

import {
  anchorLengthInPx,
  anchorValueInDeclaredUnit,
  hasIntrinsicAspect,
  intrinsicAspectFor,
  parentMainAxis,
  RESIZE_HANDLES,
  resizeDeclarations,
  type AnchorViewport,
  type RectPx,
  type ResizeHandle,
  type ResizeOptions,
} from './resize';
import { buildTree, deepFreeze, withEntries } from './testSupport';
import type { CssValue, ElementTree } from './types';

// D-1 > D-1-D-1 (div), D-1-T-1 (text), D-1-IMG-1 (image); the root lays them out in a row unless a case says
// otherwise, so flex-basis follows the width.
const ROOT = 'D-1';
const DIV = 'D-1-D-1';
const TEXT = 'D-1-T-1';
const IMAGE = 'D-1-IMG-1';

function page(fields: Record<string, Record<string, unknown>> = {}): ElementTree {
  const tree = buildTree(['div', 'text', 'image']);
  const elements = tree.elements.toRecord() as Record<string, unknown>;
  elements[ROOT] = { ...(elements[ROOT] as object), layout: { mode: 'row' } };
  for (const [key, values] of Object.entries(fields)) elements[key] = { ...(elements[key] as object), ...values };
  return deepFreeze(withEntries(tree, elements));
}

const rect = (left: number, top: number, width: number, height: number): RectPx => ({ left, top, width, height });
const free: ResizeOptions = { lockAxis: null, overrideTextHeight: false };
const viewport: AnchorViewport = { widthPx: 1000, heightPx: 800 };

describe('RESIZE_HANDLES', () => {
  it('lists the eight handles clockwise from the top left', () => {
    expect(RESIZE_HANDLES.map((h) => `${h.handle}:${h.label}`)).toEqual([
      'nw:top left',
      'n:top',
      'ne:top right',
      'e:right',
      'se:bottom right',
      's:bottom',
      'sw:bottom left',
      'w:left',
    ]);
    expect(RESIZE_HANDLES.filter((h) => h.corner).map((h) => h.handle)).toEqual(['nw', 'ne', 'se', 'sw']);
    expect(RESIZE_HANDLES.filter((h) => h.movesWest).map((h) => h.handle)).toEqual(['nw', 'sw', 'w']);
    expect(RESIZE_HANDLES.filter((h) => h.movesNorth).map((h) => h.handle)).toEqual(['nw', 'n', 'ne']);
    expect(RESIZE_HANDLES.filter((h) => !h.affectsHeight).map((h) => h.handle)).toEqual(['e', 'w']);
    expect(RESIZE_HANDLES.filter((h) => !h.affectsWidth).map((h) => h.handle)).toEqual(['n', 's']);
  });
});

describe('resizeDeclarations on a flow element', () => {
  it.each([
    ['the east handle, 40 px wider', {}, 'e', 40, 0, { 'flex-basis': '15rem', width: '15rem' }],
    ['past a px max-width', { 'max-width': '220px' }, 'e', 40, 0, { 'flex-basis': '15rem', width: '220px' }],
    ['within a rem max-width', { 'max-width': '20rem' }, 'e', 40, 0, { 'flex-basis': '15rem', width: '15rem' }],
    ['past a rem max-width', { 'max-width': '14rem' }, 'e', 40, 0, { 'flex-basis': '15rem', width: '14rem' }],
    ['past a percentage max-width', { 'max-width': '50%' }, 'e', 40, 0, { 'flex-basis': '15rem', width: '15rem' }],
    ['the south handle', {}, 's', 0, 10, { height: '6.875rem' }],
    ['the west handle (no edges on a flow element)', {}, 'w', 10, 0, { 'flex-basis': '11.875rem', width: '11.875rem' }],
    ['the north-west corner', {}, 'nw', -8, -8, { 'flex-basis': '13rem', width: '13rem', height: '6.75rem' }],
    ['a drag past nothing', {}, 'e', -500, 0, { 'flex-basis': '0.063rem', width: '0.063rem' }],
  ] as Array<[string, Record<string, CssValue>, ResizeHandle, number, number, object]>)(
    '%s',
    (_, style, handle, dx, dy, expected) => {
      const tree = page({ [DIV]: { style } });
      expect(resizeDeclarations(tree, DIV, 'flow', handle, rect(0, 0, 200, 100), dx, dy, free)).toEqual(expected);
    },
  );
});

describe('resizeDeclarations: flex-basis along the parent main axis', () => {
  const photo = { src: 'a.jpg', alt: '', 'natural-width': 1026, 'natural-height': 600 };
  const under = (parent: Record<string, unknown>, type = 'div') =>
    page({ [ROOT]: { type, layout: undefined, ...parent }, [IMAGE]: { props: photo } });
  const stacked = under({});
  const row = under({ layout: { mode: 'row' } });

  it.each([
    ['a column parent (every container by default), the east edge', stacked, 'e', 80, 0, { width: '17.5rem' }],
    ['a column parent, the south edge', stacked, 's', 0, 20, { height: '7.5rem', 'flex-basis': '7.5rem' }],
    [
      'a column parent, the south-east corner keeping the ratio',
      stacked,
      'se',
      100,
      0,
      { width: '18.75rem', height: '10.965rem', 'flex-basis': '10.965rem' },
    ],
    ['a row layout, the east edge', row, 'e', 80, 0, { width: '17.5rem', 'flex-basis': '17.5rem' }],
    ['a row layout, the south edge', row, 's', 0, 20, { height: '7.5rem' }],
    ['a stack layout', under({ layout: { mode: 'stack' } }), 'e', 80, 0, { width: '17.5rem' }],
    [
      'a row layout turned to a column by its declared direction',
      under({ layout: { mode: 'row' }, style: { 'flex-direction': 'column-reverse' } }),
      'e',
      80,
      0,
      { width: '17.5rem' },
    ],
    [
      'a column turned to a row by its declared direction',
      under({ style: { 'flex-direction': 'row' } }),
      'e',
      80,
      0,
      { width: '17.5rem', 'flex-basis': '17.5rem' },
    ],
    // Outside a flex line flex-basis does nothing, and it stays with the width as it always did.
    [
      'a grid layout',
      under({ layout: { mode: 'grid', columns: 2 } }),
      'e',
      80,
      0,
      { width: '17.5rem', 'flex-basis': '17.5rem' },
    ],
    ['a column declared as a block', under({ style: { display: 'block' } }), 's', 0, 20, { height: '7.5rem' }],
    ['a link, an inline flex row', under({}, 'link'), 'e', 80, 0, { width: '17.5rem', 'flex-basis': '17.5rem' }],
  ] as Array<[string, ElementTree, ResizeHandle, number, number, object]>)(
    '%s',
    (_, tree, handle, dx, dy, expected) => {
      expect(resizeDeclarations(tree, IMAGE, 'flow', handle, rect(0, 0, 200, 100), dx, dy, free)).toEqual(expected);
    },
  );

  it('an anchored parent is a block, and the root has no parent line', () => {
    const anchored = under({
      kind: 'anchored',
      anchor: { strategy: 'fixed', left: '0px', top: '0px', width: '9px', height: '9px' },
    });
    expect(parentMainAxis(anchored, IMAGE)).toBeNull();
    expect(parentMainAxis(stacked, ROOT)).toBeNull();
    expect(parentMainAxis(stacked, IMAGE)).toBe('column');
  });
});

describe('resizeDeclarations on an anchored element', () => {
  const anchored = (anchor: Record<string, CssValue>) =>
    page({ [DIV]: { kind: 'anchored', anchor: { strategy: 'scale', ...anchor } } });

  it.each([
    [
      'left and width in vw, the west handle',
      { left: '10vw', top: '5vh', width: '20vw', height: '100px' },
      'w',
      -50,
      0,
      viewport,
      { left: '5vw', width: '25vw' },
    ],
    [
      'a width declared as a bare number',
      { left: '10vw', top: '5vh', width: 200, height: '100px' },
      'w',
      -50,
      0,
      viewport,
      { left: '5vw', width: '250px' },
    ],
    [
      'vh top and px height, the north handle',
      { left: '10vw', top: '10vh', width: '20vw', height: '100px' },
      'n',
      0,
      -40,
      viewport,
      { top: '1.25vh', height: '140px' },
    ],
    [
      'vw values without a viewport',
      { left: '10vw', top: '5vh', width: '20vw', height: '10vh' },
      'se',
      10,
      10,
      undefined,
      { width: '210px', height: '110px' },
    ],
    [
      'a percentage and a keyword',
      { left: '10%', top: 'auto', width: '20vw', height: '10vh' },
      'nw',
      -10.5,
      -10,
      viewport,
      { left: '89.5px', width: '21.05vw', top: '40px', height: '13.75vh' },
    ],
  ] as Array<[string, Record<string, CssValue>, ResizeHandle, number, number, AnchorViewport | undefined, object]>)(
    '%s',
    (_, anchor, handle, dx, dy, vp, expected) => {
      const options: ResizeOptions = vp === undefined ? free : { ...free, viewport: vp };
      expect(
        resizeDeclarations(anchored(anchor), DIV, 'anchored', handle, rect(100, 50, 200, 100), dx, dy, options),
      ).toEqual(expected);
    },
  );

  it('moves the grabbed edges with the pointer and keeps the opposite edges still, for every handle', () => {
    const tree = page({
      [DIV]: { kind: 'anchored', anchor: { strategy: 'fixed', left: '0px', top: '0px', width: '1px', height: '1px' } },
    });
    const start = rect(100, 50, 200, 100);
    const px = (text: string | null | undefined) =>
      text === undefined || text === null ? undefined : Number.parseFloat(text);
    for (const spec of RESIZE_HANDLES) {
      for (const [dx, dy] of [
        [-30, -20],
        [30, 20],
      ]) {
        const out = resizeDeclarations(tree, DIV, 'anchored', spec.handle, start, dx, dy, free);
        const left = px(out.left) ?? start.left;
        const top = px(out.top) ?? start.top;
        const width = px(out.width) ?? start.width;
        const height = px(out.height) ?? start.height;
        const at = `${spec.handle} by ${dx}, ${dy}`;
        if (spec.movesWest) {
          expect(left, at).toBe(start.left + dx);
          expect(left + width, at).toBe(start.left + start.width);
        } else {
          expect(left, at).toBe(start.left);
          expect(left + width, at).toBe(start.left + start.width + (spec.affectsWidth ? dx : 0));
        }
        if (spec.movesNorth) {
          expect(top, at).toBe(start.top + dy);
          expect(top + height, at).toBe(start.top + start.height);
        } else {
          expect(top, at).toBe(start.top);
          expect(top + height, at).toBe(start.top + start.height + (spec.affectsHeight ? dy : 0));
        }
      }
    }
  });

  it('stops a west drag at the smallest size, the right edge still in place', () => {
    const tree = page({ [DIV]: { kind: 'anchored' } });
    expect(resizeDeclarations(tree, DIV, 'anchored', 'w', rect(100, 50, 200, 100), 500, 0, free)).toEqual({
      left: '299px',
      width: '1px',
    });
  });

  it('writes px text when the element has no anchor at all', () => {
    const tree = page({ [DIV]: { kind: 'anchored' } });
    expect(resizeDeclarations(tree, DIV, 'anchored', 'sw', rect(100, 50, 200, 100), -20, 5, free)).toEqual({
      left: '80px',
      width: '220px',
      height: '105px',
    });
  });
});

describe('resizeDeclarations: axes, text and aspect ratios', () => {
  it.each([
    ['south without the override', 's', false, {}],
    ['south with the override', 's', true, { height: '7.5rem' }],
    ['east', 'e', false, { 'flex-basis': '15rem', width: '15rem' }],
    ['south-east without the override', 'se', false, { 'flex-basis': '15rem', width: '15rem' }],
  ] as Array<[string, ResizeHandle, boolean, object]>)('a text element, %s', (_, handle, override, expected) => {
    const options = { ...free, overrideTextHeight: override };
    expect(resizeDeclarations(page(), TEXT, 'flow', handle, rect(0, 0, 200, 100), 40, 20, options)).toEqual(expected);
  });

  const natural = (width: unknown, height: unknown) =>
    page({ [IMAGE]: { props: { src: 'a.png', alt: '', 'natural-width': width, 'natural-height': height } } });

  it.each([
    [
      'both moving, the width leading',
      'se',
      null,
      100,
      10,
      { 'flex-basis': '18.75rem', width: '18.75rem', height: '9.375rem' },
    ],
    [
      'both moving, the height leading',
      'se',
      null,
      10,
      50,
      { 'flex-basis': '18.75rem', width: '18.75rem', height: '9.375rem' },
    ],
    ['an equal stretch', 'se', null, 20, 10, { 'flex-basis': '13.75rem', width: '13.75rem', height: '6.875rem' }],
    ['the width pinned', 'se', 'y', 100, 50, { height: '9.375rem' }],
    ['the height pinned', 'se', 'x', 100, 50, { 'flex-basis': '18.75rem', width: '18.75rem' }],
    ['an edge handle', 'e', null, 100, 10, { 'flex-basis': '18.75rem', width: '18.75rem' }],
    [
      'a shrink past nothing',
      'se',
      null,
      -400,
      -400,
      { 'flex-basis': '0.125rem', width: '0.125rem', height: '0.063rem' },
    ],
  ] as Array<[string, ResizeHandle, 'x' | 'y' | null, number, number, object]>)(
    'an image of natural size 400 x 200, %s',
    (_, handle, lockAxis, dx, dy, expected) => {
      const options = { ...free, lockAxis };
      expect(
        resizeDeclarations(natural(400, 200), IMAGE, 'flow', handle, rect(0, 0, 200, 100), dx, dy, options),
      ).toEqual(expected);
    },
  );

  it('becomes 300 x 150 px anchored, from 200 x 100 dragged 100 right and 10 down', () => {
    const tree = page({
      [IMAGE]: {
        kind: 'anchored',
        anchor: { strategy: 'fixed', left: '0px', top: '0px', width: '200px', height: '100px' },
        props: { src: 'a.png', alt: '', 'natural-width': 400, 'natural-height': 200 },
      },
    });
    expect(resizeDeclarations(tree, IMAGE, 'anchored', 'se', rect(0, 0, 200, 100), 100, 10, free)).toEqual({
      width: '300px',
      height: '150px',
    });
  });

  it('keeps the start size from a degenerate start box', () => {
    expect(resizeDeclarations(natural(400, 200), IMAGE, 'flow', 'se', rect(0, 0, 0, 100), 32, 16, free)).toEqual({
      'flex-basis': '2rem',
      width: '2rem',
      height: '7.25rem',
    });
  });

  it('writes nothing for a missing element or an unknown handle', () => {
    expect(resizeDeclarations(page(), 'D-1-D-9', 'flow', 'e', rect(0, 0, 10, 10), 5, 5, free)).toEqual({});
    expect(resizeDeclarations(page(), DIV, 'flow', 'x' as ResizeHandle, rect(0, 0, 10, 10), 5, 5, free)).toEqual({});
  });
});

describe('intrinsicAspectFor', () => {
  it.each([
    ['16 / 9', undefined, 16 / 9],
    ['4/3', [400, 100], 4 / 3],
    ['1.5e1 / 1e1', undefined, 1.5],
    ['16 / 0', undefined, null],
    ['0 / 1', undefined, null],
    ['-16 / 9', undefined, null],
    ['0x10 / 9', undefined, null],
    ['16 / 9 / 2', undefined, null],
    ['auto', [400, 200], 2],
    ['1.5', undefined, null],
    [undefined, [400, 200], 2],
    [undefined, [400, 0], null],
    [undefined, [0, 200], null],
    [undefined, [-400, 200], null],
    [undefined, ['400', '200'], null],
    [undefined, [Number.POSITIVE_INFINITY, 200], null],
  ] as Array<[string | undefined, [unknown, unknown] | undefined, number | null]>)(
    'aspect-ratio %s, natural size %j',
    (ratio, size, expected) => {
      const fields: Record<string, unknown> = {};
      if (ratio !== undefined) fields.style = { 'aspect-ratio': ratio };
      if (size !== undefined) fields.props = { src: '', alt: '', 'natural-width': size[0], 'natural-height': size[1] };
      const tree = page({ [IMAGE]: fields });
      expect(intrinsicAspectFor(tree, IMAGE)).toBe(expected);
      expect(hasIntrinsicAspect(tree, IMAGE)).toBe(expected !== null);
    },
  );

  it('reads a natural size only from an image', () => {
    const tree = page({ [DIV]: { props: { 'natural-width': 400, 'natural-height': 200 } } });
    expect(intrinsicAspectFor(tree, DIV)).toBeNull();
    expect(intrinsicAspectFor(page({ [DIV]: { style: { 'aspect-ratio': '2 / 1' } } }), DIV)).toBe(2);
    expect(intrinsicAspectFor(page(), 'D-1-D-9')).toBeNull();
  });
});

describe('anchor lengths and units', () => {
  it.each([
    [120, undefined, 120],
    ['120px', undefined, 120],
    [' 12.5px ', undefined, 12.5],
    ['-4', undefined, -4],
    ['10vw', viewport, 100],
    ['33.333vw', viewport, 333.33],
    ['10vh', viewport, 80],
    ['10vw', undefined, null],
    ['10vw', { widthPx: 0, heightPx: 800 }, null],
    ['50%', viewport, null],
    ['auto', viewport, null],
    ['12PX', undefined, null],
    ['0x10', undefined, null],
    [Number.NaN, undefined, null],
    [undefined, viewport, null],
  ] as Array<[CssValue | undefined, AnchorViewport | undefined, number | null]>)(
    'anchorLengthInPx(%j)',
    (value, vp, expected) => {
      expect(anchorLengthInPx(value, vp)).toBe(expected);
    },
  );

  it.each([
    ['10vw', 250, viewport, '25vw'],
    ['10vw', 333.333, viewport, '33.33vw'],
    ['10vh', 200, viewport, '25vh'],
    ['10px', 12.345, viewport, '12.35px'],
    ['10px', 250, undefined, '250px'],
    ['10vw', 250, undefined, null],
    ['10vh', 250, { widthPx: 1000, heightPx: 0 }, null],
    [10, 250, viewport, null],
    ['10', 250, viewport, null],
    ['10%', 250, viewport, null],
    ['auto', 250, viewport, null],
  ] as Array<[CssValue, number, AnchorViewport | undefined, string | null]>)(
    'anchorValueInDeclaredUnit(%j, %s)',
    (declared, px, vp, expected) => {
      expect(anchorValueInDeclaredUnit(declared, px, vp)).toBe(expected);
    },
  );

  it('round-trips a px length through a declared unit within the rounding of the written text', () => {
    // Half of 0.01vw is 0.05 px at 1000 px wide, half of 0.01vh 0.04 px at 800 px high, plus the 0.005 px of
    // the read-back's own two decimals.
    for (const px of [0, 1, 99.5, 123.456, 333.33, 1000, 1234.5]) {
      const across = anchorLengthInPx(anchorValueInDeclaredUnit('1vw', px, viewport) ?? undefined, viewport);
      expect(Math.abs((across ?? Number.NaN) - px), `${px} px across`).toBeLessThanOrEqual(0.0551);
      const down = anchorLengthInPx(anchorValueInDeclaredUnit('1vh', px, viewport) ?? undefined, viewport);
      expect(Math.abs((down ?? Number.NaN) - px), `${px} px down`).toBeLessThanOrEqual(0.0451);
      const plain = anchorLengthInPx(anchorValueInDeclaredUnit('1px', px, viewport) ?? undefined, viewport);
      expect(Math.abs((plain ?? Number.NaN) - px), `${px} px as px`).toBeLessThanOrEqual(0.0051);
    }
  });
});
