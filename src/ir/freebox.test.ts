import { describe, expect, it } from 'vitest';

import {
  formatVh,
  formatVw,
  freeBoxAnchor,
  freeBoxAnchorDeclarations,
  freeBoxDeclarations,
  freeBoxScopeFor,
  freeBoxUnsupportedProperties,
  isFreeBox,
  moveFreeBox,
  resizeFreeBox,
  snapFreeBox,
  vhNumber,
  vwNumber,
  withDerivedFreeBoxScope,
  type FreeBoxGeometry,
  type FreeBoxSnapHit,
  type FreeBoxSnapInput,
} from './freebox';
import { buildTree, el, expectTreeOp, withEntries } from './testSupport';
import type { ElementTree } from './types';

const BOX = 'D-1-D-1';

function withFields(tree: ElementTree, key: string, fields: Record<string, unknown>): ElementTree {
  return withEntries(tree, { [key]: { ...tree.elements.get(key)!, ...fields } });
}

const freeBoxPage = (fields: Record<string, unknown> = {}) =>
  withFields(buildTree(['div', 'text']), BOX, { kind: 'anchored', anchor: freeBoxAnchor(), ...fields });

function geometry(leftVw: number, topVh: number, widthVw: number, heightVh: number): FreeBoxGeometry {
  return { leftVw, topVh, widthVw, heightVh };
}

function input(extra: Partial<FreeBoxSnapInput> = {}): FreeBoxSnapInput {
  return {
    others: [],
    canvas: { widthVw: 100, heightVh: 100 },
    guides: [],
    padding: { vw: 0, vh: 0 },
    snapOff: false,
    ...extra,
  };
}

const hit = (target: FreeBoxSnapHit['target'], axis: 'x' | 'y', position: number, edge: FreeBoxSnapHit['edge']) => ({
  target,
  axis,
  position,
  edge,
});

describe('free boxes', () => {
  it('are anchored divs, and a new one is a 30 vw square centred on the viewport', () => {
    expect(freeBoxAnchor()).toEqual({ strategy: 'scale', left: '35vw', top: '35vh', width: '30vw', height: '30vw' });
    expect(freeBoxAnchor()).not.toBe(freeBoxAnchor());
    expect(isFreeBox({ type: 'div', kind: 'anchored' })).toBe(true);
    expect(isFreeBox({ type: 'div', kind: 'flow' })).toBe(false);
    expect(isFreeBox({ type: 'section', kind: 'anchored' })).toBe(false);
    expect(isFreeBox(null)).toBe(false);
  });

  it('names every declared property outside its set, in key order', () => {
    expect(
      freeBoxUnsupportedProperties({ color: 'red', padding: '1px', width: '2px', '--x': '1', opacity: 1 }),
    ).toEqual(['color', 'width', '--x']);
    expect(freeBoxUnsupportedProperties(undefined)).toEqual([]);
  });

  it.each([
    ['a border width alone', { 'border-width': '2px' }, { 'border-width': '2px', 'border-style': 'solid' }],
    ['a border colour alone', { 'border-color': 'red' }, { 'border-color': 'red', 'border-style': 'solid' }],
    ['a width with its own style', { 'border-width': '2px', 'border-style': 'dashed' }, 'same'],
    ['a width with a style removal', { 'border-width': '2px', 'border-style': null }, 'same'],
    ['a removed width', { 'border-width': null }, 'same'],
    ['an unrelated write', { padding: '4px' }, 'same'],
  ])('declarations: %s', (_, write, expected) => {
    const answer = freeBoxDeclarations(write);
    if (expected === 'same') expect(answer).toBe(write);
    else expect(answer).toEqual(expected);
  });

  it('publishes what it declares and may publish, in code-point order', () => {
    const style = {
      padding: '1px',
      'font-size': '2rem',
      'border-width': '1px',
      color: 'red',
      'background-color': '#fff',
    };
    expect(freeBoxScopeFor(style)).toEqual(['background-color', 'border-width', 'padding']);
    expect(freeBoxScopeFor({ 'font-family': 'serif' })).toEqual([]);
  });
});

describe('withDerivedFreeBoxScope', () => {
  it.each([
    [
      'sets the scope from the style',
      freeBoxPage({ style: { padding: '1px', opacity: 1 } }),
      BOX,
      false,
      ['opacity', 'padding'],
    ],
    ['replaces a stale scope', freeBoxPage({ style: { margin: '1px' }, scope: ['padding'] }), BOX, false, ['margin']],
    [
      'removes an emptied scope',
      freeBoxPage({ style: { 'font-size': '1rem' }, scope: ['padding'] }),
      BOX,
      false,
      undefined,
    ],
    ['keeps an equal scope', freeBoxPage({ style: { margin: '1px' }, scope: ['margin'] }), BOX, true, ['margin']],
    ['keeps an absent scope absent', freeBoxPage({ style: {} }), BOX, true, undefined],
    ['leaves a flow div alone', freeBoxPage({ kind: 'flow', style: { padding: '1px' } }), BOX, true, undefined],
    ['leaves a missing element alone', freeBoxPage(), 'D-1-D-9', true, undefined],
  ])('%s', (_, tree, key, same, scope) => {
    expectTreeOp(tree, (t) => withDerivedFreeBoxScope(t, key), {
      same,
      check: (next) => {
        const element = el(next, key);
        if (scope === undefined) expect(element).not.toHaveProperty('scope');
        else expect(element.scope).toEqual(scope);
      },
    });
  });
});

describe('viewport-unit values', () => {
  it.each([
    [' 12.5vw ', 12.5, null],
    ['12.5 vw', null, null],
    ['+12vw', null, null],
    ['12VW', null, null],
    ['1e1vw', null, null],
    ['.5vw', null, null],
    ['-3vw', -3, null],
    ['40vh', null, 40],
    ['40', null, null],
    [40, null, null],
    [undefined, null, null],
  ])('%s', (value, vw, vh) => {
    expect(vwNumber(value)).toBe(vw);
    expect(vhNumber(value)).toBe(vh);
  });

  it.each([
    [35, '35vw'],
    [100 / 3, '33.33vw'],
    [12.5, '12.5vw'],
    [12.3456, '12.35vw'],
    // 0.015 is stored a little below itself, so it rounds down where multiplying by 100 first would not.
    [0.015, '0.01vw'],
    [-0.001, '0vw'],
    [-12.25, '-12.25vw'],
    [Number.NaN, '0vw'],
  ])('formatVw(%s)', (value, text) => {
    expect(formatVw(value)).toBe(text);
    expect(formatVh(value)).toBe(text.replace('vw', 'vh'));
  });

  it('reads back what it writes', () => {
    for (const value of [0, 35, 33.33, 0.01, -7.5, 99.99]) expect(vwNumber(formatVw(value))).toBe(value);
    expect(freeBoxAnchorDeclarations(geometry(35, 100 / 3, 30, 12.5))).toEqual({
      left: '35vw',
      top: '33.33vh',
      width: '30vw',
      height: '12.5vh',
    });
  });
});

describe('snapFreeBox', () => {
  it('snaps the left edge to the viewport middle within the base distance', () => {
    const answer = snapFreeBox(geometry(48.5, 20, 10, 20), input());
    expect(answer).toEqual({
      geometry: geometry(50, 20, 10, 20),
      snappedTo: [hit('viewport-middle', 'x', 50, 'start')],
    });
  });

  it('prefers a nearer pair', () => {
    const sibling = geometry(29, 70, 20, 10); // right edge at 49
    const answer = snapFreeBox(geometry(48.5, 20, 10, 20), input({ others: [sibling] }));
    expect(answer.geometry.leftVw).toBe(49);
    expect(answer.snappedTo).toEqual([hit('sibling', 'x', 49, 'start')]);
  });

  it('widens the reach by the padding', () => {
    const proposed = geometry(45.5, 20, 30, 20);
    expect(snapFreeBox(proposed, input()).geometry.leftVw).toBe(45.5);
    expect(snapFreeBox(proposed, input({ padding: { vw: 3, vh: 0 } })).geometry.leftVw).toBe(50);
    expect(snapFreeBox(proposed, input({ padding: { vw: 0, vh: 3 } })).geometry.leftVw).toBe(45.5);
  });

  it('keeps the first of two equally near targets', () => {
    const sibling = geometry(30, 70, 20, 10); // right edge at 50, the same line as the middle
    const answer = snapFreeBox(
      geometry(51, 20, 10, 20),
      input({ others: [sibling], guides: [{ axis: 'x', position: 52 }] }),
    );
    expect(answer.geometry.leftVw).toBe(50);
    expect(answer.snappedTo).toEqual([hit('sibling', 'x', 50, 'start'), hit('viewport-middle', 'x', 50, 'start')]);
  });

  it('prefers the start over the end at an equal distance', () => {
    // start 9 is 1 below the guide at 10; end 79 is 1 above the guide at 78.
    const answer = snapFreeBox(
      geometry(9, 20, 70, 20),
      input({
        guides: [
          { axis: 'x', position: 78 },
          { axis: 'x', position: 10 },
        ],
      }),
    );
    expect(answer.geometry.leftVw).toBe(10);
    expect(answer.snappedTo).toEqual([hit('guide', 'x', 10, 'start')]);
  });

  it('reports a box already on a sibling edge with no correction', () => {
    const sibling = geometry(10, 0, 20, 10);
    const answer = snapFreeBox(geometry(30, 20, 15, 20), input({ others: [sibling] }));
    expect(answer.geometry).toEqual(geometry(30, 20, 15, 20));
    expect(answer.snappedTo).toEqual([hit('sibling', 'x', 30, 'start')]);
  });

  it('sorts the hits by class, then position, then edge', () => {
    const sibling = geometry(0, 60, 50, 10);
    const answer = snapFreeBox(
      geometry(0, 20, 50, 20),
      input({ others: [sibling], guides: [{ axis: 'x', position: 25 }] }),
    );
    expect(answer.snappedTo).toEqual([
      hit('sibling', 'x', 0, 'start'),
      hit('sibling', 'x', 50, 'end'),
      hit('canvas', 'x', 0, 'start'),
      hit('viewport-middle', 'x', 50, 'end'),
      hit('guide', 'x', 25, 'centre'),
    ]);
    const line = snapFreeBox(geometry(50, 20, 0, 20), input());
    expect(line.snappedTo).toEqual([
      hit('viewport-middle', 'x', 50, 'centre'),
      hit('viewport-middle', 'x', 50, 'end'),
      hit('viewport-middle', 'x', 50, 'start'),
    ]);
  });

  it('snaps the vertical axis on tops, bottoms, the canvas height and y guides, after the x hits', () => {
    const sibling = geometry(80, 10, 10, 30); // bottom at 40
    const answer = snapFreeBox(
      geometry(1.5, 41, 20, 20),
      input({ others: [sibling], canvas: { widthVw: 100, heightVh: 200 }, guides: [{ axis: 'x', position: 41 }] }),
    );
    expect(answer.geometry).toEqual(geometry(0, 40, 20, 20));
    // y: start 41 and centre 51 are both 1 away; the start wins and the centre lands on the middle too.
    expect(answer.snappedTo).toEqual([
      hit('canvas', 'x', 0, 'start'),
      hit('sibling', 'y', 40, 'start'),
      hit('viewport-middle', 'y', 50, 'centre'),
    ]);
    const low = snapFreeBox(geometry(10, 179, 20, 20), input({ canvas: { widthVw: 100, heightVh: 200 } }));
    expect(low.geometry.topVh).toBe(180);
    expect(low.snappedTo).toEqual([hit('canvas', 'y', 200, 'end')]);
  });

  it('moves and never resizes; snapping off answers the proposal', () => {
    const proposed = geometry(48.5, 49, 10, 4);
    expect(snapFreeBox(proposed, input({ snapOff: true }))).toEqual({ geometry: proposed, snappedTo: [] });
    const answer = snapFreeBox(proposed, input());
    // y: start 49 and centre 51 are both 1 from the middle; the start comes first. The size is kept.
    expect(answer.geometry).toEqual(geometry(50, 50, 10, 4));
  });
});

describe('moveFreeBox and resizeFreeBox', () => {
  it('moves by the deltas, then snaps', () => {
    const start = geometry(10, 10, 10, 10);
    expect(moveFreeBox(start, 38.6, 20, input()).geometry).toEqual(geometry(50, 30, 10, 10));
    expect(moveFreeBox(start, 38.6, 20, input({ snapOff: true })).geometry).toEqual(geometry(48.6, 30, 10, 10));
  });

  it.each([
    ['within the canvas', geometry(10, 10, 10, 10), 5, 5, geometry(10, 10, 15, 15)],
    ['to the right edge', geometry(80, 10, 10, 10), 50, 0, geometry(80, 10, 20, 10)],
    ['to the bottom edge', geometry(10, 95, 10, 2), 0, 50, geometry(10, 95, 10, 5)],
    ['down to the smallest size', geometry(80, 10, 10, 10), -100, -100, geometry(80, 10, 1, 1)],
    ['from beyond the canvas', geometry(120, 10, 10, 10), 5, 0, geometry(120, 10, 1, 10)],
  ])('resizes %s', (_, start, dw, dh, expected) => {
    expect(resizeFreeBox(start, dw, dh, { widthVw: 100, heightVh: 100 })).toEqual(expected);
  });
});
