import { describe, expect, it } from 'vitest';

import { freeBoxAnchor, type FreeBoxGeometry } from '../../ir/freebox';
import type { AnchorState, CssValue, ElementTree } from '../../ir/types';
import { createProjectStore } from '../../store/createProjectStore';
import {
  freeBoxGeometryOf,
  freeBoxOthersFor,
  freeBoxPaddingOf,
  freeBoxSnapInputFor,
  freeBoxSnapInputOf,
} from './freeBoxGesture';

const anchor = (left: CssValue, top: CssValue, width: CssValue, height: CssValue): AnchorState => ({
  strategy: 'reflow',
  left,
  top,
  width,
  height,
});
const FRAME = { width: 1000, height: 500 };

describe('freeBoxGeometryOf', () => {
  const rows: Array<[string, AnchorState | undefined, { width: number; height: number }, FreeBoxGeometry | null]> = [
    [
      'viewport units throughout',
      anchor('10vw', '20vh', '30vw', '40vh'),
      FRAME,
      { leftVw: 10, topVh: 20, widthVw: 30, heightVh: 40 },
    ],
    [
      'a height in vw goes through the frame aspect',
      anchor('0vw', '0vh', '30vw', '10vw'),
      FRAME,
      { leftVw: 0, topVh: 0, widthVw: 30, heightVh: 20 },
    ],
    ['a height in vw with no frame height', anchor('0vw', '0vh', '30vw', '10vw'), { width: 1000, height: 0 }, null],
    ['a height in vw with no frame width', anchor('0vw', '0vh', '30vw', '10vw'), { width: 0, height: 500 }, null],
    [
      'negative and fractional values',
      anchor('-2.5vw', '-1vh', '0.5vw', '3.25vh'),
      FRAME,
      { leftVw: -2.5, topVh: -1, widthVw: 0.5, heightVh: 3.25 },
    ],
    [
      'padded text reads',
      anchor(' 10vw ', '20vh', '30vw', '40vh'),
      FRAME,
      { leftVw: 10, topVh: 20, widthVw: 30, heightVh: 40 },
    ],
    ['a typed pixel string', anchor('120px', '20vh', '30vw', '40vh'), FRAME, null],
    ['a half-edited field', anchor('10v', '20vh', '30vw', '40vh'), FRAME, null],
    ['top in vw', anchor('10vw', '20vw', '30vw', '40vh'), FRAME, null],
    ['width in vh', anchor('10vw', '20vh', '30vh', '40vh'), FRAME, null],
    ['a number, not a unit', anchor(10, '20vh', '30vw', '40vh'), FRAME, null],
    ['a percentage height', anchor('10vw', '20vh', '30vw', '40%'), FRAME, null],
    ['an exponent', anchor('1e1vw', '20vh', '30vw', '40vh'), FRAME, null],
    ['no anchor', undefined, FRAME, null],
  ];
  it.each(rows)('%s', (_name, given, frame, expected) => {
    expect(freeBoxGeometryOf(given, frame)).toEqual(expected);
  });
});

describe('freeBoxPaddingOf', () => {
  const rows: Array<[string, CssValue | undefined, { width: number; height: number }, { vw: number; vh: number }]> = [
    ['none', undefined, FRAME, { vw: 0, vh: 0 }],
    ['px against the frame', '20px', FRAME, { vw: 2, vh: 4 }],
    ['vw converts to vh through the aspect', '2vw', FRAME, { vw: 2, vh: 4 }],
    ['vh converts to vw through the aspect', '4vh', FRAME, { vw: 2, vh: 4 }],
    ['only the first token counts', '  10px 30px 5px', FRAME, { vw: 1, vh: 2 }],
    ['a negative value reads', '-10px', FRAME, { vw: -1, vh: -2 }],
    ['rem is not read', '1rem', FRAME, { vw: 0, vh: 0 }],
    ['a token reference is not read', 'var(--gap)', FRAME, { vw: 0, vh: 0 }],
    ['a bare number is not read', '12', FRAME, { vw: 0, vh: 0 }],
    ['an unmeasured frame uses the design width for both', '144px', { width: 0, height: 0 }, { vw: 10, vh: 10 }],
  ];
  it.each(rows)('%s', (_name, declared, frame, expected) => {
    const got = freeBoxPaddingOf(declared, frame);
    expect(got.vw).toBeCloseTo(expected.vw, 9);
    expect(got.vh).toBeCloseTo(expected.vh, 9);
  });
});

function pageWithBoxes(): { tree: ElementTree; ids: string[]; text: string } {
  const store = createProjectStore();
  const s = () => store.getState();
  const root = s().tree.root;
  const a = s().insertFreeBox(root).id!;
  const section = s().insertElement(root, 'section')!;
  const b = s().insertFreeBox(section).id!;
  const c = s().insertFreeBox(root).id!;
  const text = s().insertElement(root, 'text')!;
  s().setAnchor(a, anchor('0vw', '0vh', '10vw', '10vh'));
  s().setAnchor(b, anchor('20vw', '20vh', '10vw', '5vw'));
  // A box being typed into offers nothing to snap to.
  s().setAnchor(c, anchor('12px', '0vh', '10vw', '10vh'));
  return { tree: s().tree, ids: [a, b, c], text };
}

describe('the snap input of a drag', () => {
  it('takes every other readable free box in document order, with the canvas, guides, padding and switch', () => {
    const { tree, ids } = pageWithBoxes();
    const [a, b] = ids;
    expect(freeBoxOthersFor(tree, a, FRAME)).toEqual([{ leftVw: 20, topVh: 20, widthVw: 10, heightVh: 10 }]);
    expect(freeBoxOthersFor(tree, b, FRAME)).toEqual([{ leftVw: 0, topVh: 0, widthVw: 10, heightVh: 10 }]);
    const guides = [{ axis: 'x' as const, position: 33 }];
    expect(freeBoxSnapInputFor(tree, a, FRAME, guides, { vw: 1, vh: 2 }, true)).toEqual({
      others: [{ leftVw: 20, topVh: 20, widthVw: 10, heightVh: 10 }],
      canvas: { widthVw: 100, heightVh: 100 },
      guides,
      padding: { vw: 1, vh: 2 },
      snapOff: true,
    });
  });

  it('reads padding and the snap switch from the element itself', () => {
    const store = createProjectStore();
    const s = () => store.getState();
    const id = s().insertFreeBox(s().tree.root).id!;
    expect(freeBoxAnchor().left).toMatch(/vw$/);
    expect(freeBoxSnapInputOf(s().tree, id, FRAME, [])).toMatchObject({ padding: { vw: 0, vh: 0 }, snapOff: false });
    s().setStyle(id, { padding: '20px' });
    s().setProps(id, { snap: false });
    expect(freeBoxSnapInputOf(s().tree, id, FRAME, [])).toMatchObject({ padding: { vw: 2, vh: 4 }, snapOff: true });
    s().setProps(id, { snap: 'false' });
    expect(freeBoxSnapInputOf(s().tree, id, FRAME, [])!.snapOff).toBe(false);
    expect(freeBoxSnapInputOf(s().tree, 'gone', FRAME, [])).toBeNull();
  });
});
