import { describe, expect, it } from 'vitest';

import { convertKind, defaultAnchorFor, kindConversionPreview, setAnchor, setAnchorStrategy } from './convert';
import {
  clampGridColumns,
  clearState,
  renameElement,
  setLayout,
  setMobileEnabled,
  setStateStyle,
  setStyle,
} from './edit';
import { buildTree, deepFreeze, el, expectTreeOp, withEntries } from './testSupport';
import type { AnchorState, ElementTree, StyleMap } from './types';
import { effectiveAnchorStrategy } from './walk';

function withElement(tree: ElementTree, key: string, fields: Record<string, unknown>): ElementTree {
  return withEntries(tree, { [key]: { ...tree.elements.get(key)!, ...fields } });
}

const page = () => buildTree(['text', ['section', ['button']]]);

describe('renameElement', () => {
  it.each([
    ['a new alias', 'D-1-T-1', 'Intro', false],
    ['the same alias', 'D-1-T-1', 'Text', true],
    ['a missing element', 'D-1-T-9', 'Intro', true],
    ['an alias another element has', 'D-1-T-1', 'Section', false],
  ])('%s', (_, key, name, same) => {
    expectTreeOp(page(), (tree) => renameElement(tree, key, name), {
      same,
      check: (tree) => {
        expect(el(tree, key).name).toBe(name);
        expect(el(tree, key).id).toBe(key);
      },
    });
  });
});

describe('style bags', () => {
  const styled = () => withElement(page(), 'D-1-T-1', { style: { color: 'red', margin: '4px' } });

  it.each([
    ['sets and removes', { color: 'blue', margin: null, padding: 2 }, { color: 'blue', padding: 2 }],
    ['removes with undefined', { color: undefined }, { margin: '4px' }],
    [
      'keeps a custom property as an ordinary key',
      { '--gap': '1rem' },
      { color: 'red', margin: '4px', '--gap': '1rem' },
    ],
    [
      'keeps a key that names the prototype as its own',
      JSON.parse('{"__proto__":"x"}'),
      JSON.parse('{"color":"red","margin":"4px","__proto__":"x"}'),
    ],
  ] as Array<[string, Record<string, string | number | null | undefined>, StyleMap]>)(
    'setStyle %s',
    (_, declarations, style) => {
      expectTreeOp(styled(), (tree) => setStyle(tree, 'D-1-T-1', declarations), {
        check: (tree) => expect(el(tree, 'D-1-T-1').style).toStrictEqual(style),
      });
    },
  );

  it('setStyle answers a new tree even when nothing changed, and the same tree for a missing element', () => {
    const tree = deepFreeze(styled());
    expect(setStyle(tree, 'D-1-T-1', {})).not.toBe(tree);
    expect(setStyle(tree, 'D-1-T-9', { color: 'blue' })).toBe(tree);
    expect(setStateStyle(tree, 'D-1-T-1', 'active', { color: null })).not.toBe(tree);
    expect(setStateStyle(tree, 'D-1-T-9', 'active', { color: 'red' })).toBe(tree);
  });

  it('reads a missing base bag as empty', () => {
    const old = page();
    const { style: _, ...bare } = old.elements.get('D-1-T-1')! as unknown as Record<string, unknown>;
    const tree = withEntries(old, { 'D-1-T-1': bare });
    expect(el(setStyle(tree, 'D-1-T-1', { color: 'red' }), 'D-1-T-1').style).toEqual({ color: 'red' });
  });

  it.each([
    ['adds a first state bag', page, 'hover', { color: 'red' }, { hover: { color: 'red' } }],
    [
      'empties the only state, removing the key',
      () => withElement(page(), 'D-1-T-1', { states: { hover: { color: 'red' } } }),
      'hover',
      { color: null },
      undefined,
    ],
    [
      'empties one of two states',
      () => withElement(page(), 'D-1-T-1', { states: { hover: { color: 'red' }, focus: { outline: '1px' } } }),
      'hover',
      { color: null },
      { focus: { outline: '1px' } },
    ],
  ] as Array<[string, () => ElementTree, 'hover' | 'focus' | 'active', Record<string, string | null>, unknown]>)(
    'setStateStyle %s',
    (_, tree, state, declarations, states) => {
      expectTreeOp(tree(), (input) => setStateStyle(input, 'D-1-T-1', state, declarations), {
        check: (out) => {
          expect(el(out, 'D-1-T-1').states).toStrictEqual(states);
          expect(Object.keys(el(out, 'D-1-T-1')).includes('states')).toBe(states !== undefined);
          // The base bag is never touched by a variant.
          expect(el(out, 'D-1-T-1').style).toEqual({});
        },
      });
    },
  );

  it.each([
    ['the only state', { hover: { color: 'red' } }, 'hover', false, undefined],
    ['one of two', { hover: { color: 'red' }, focus: { color: 'blue' } }, 'hover', false, { focus: { color: 'blue' } }],
    ['a state it lacks', { hover: { color: 'red' } }, 'focus', true, undefined],
  ] as Array<[string, object, 'hover' | 'focus', boolean, unknown]>)(
    'clearState %s',
    (_, states, state, same, after) => {
      expectTreeOp(withElement(page(), 'D-1-T-1', { states }), (tree) => clearState(tree, 'D-1-T-1', state), {
        same,
        check: (tree) => expect(el(tree, 'D-1-T-1').states).toStrictEqual(after),
      });
    },
  );
});

describe('layout and mobile flag', () => {
  it.each([
    [40, 12],
    [0.5, 1],
    [3.9, 3],
    [-2, 1],
    [NaN, 1],
    [Infinity, 1],
    ['4' as unknown as number, 1],
  ])('clampGridColumns(%s) is %s', (value, expected) => {
    expect(clampGridColumns(value)).toBe(expected);
  });

  it.each([
    ['grid of 40 stores 12', undefined, { mode: 'grid', columns: 40 }, { mode: 'grid', columns: 12 }],
    ['grid of 0.5 stores 1', undefined, { mode: 'grid', columns: 0.5 }, { mode: 'grid', columns: 1 }],
    ['stack on an element with no layout', undefined, { mode: 'stack' }, null],
    ['the same row again', { mode: 'row' }, { mode: 'row' }, null],
    ['the same grid once clamped', { mode: 'grid', columns: 12 }, { mode: 'grid', columns: 99 }, null],
    ['a row without a count', { mode: 'grid', columns: 3 }, { mode: 'row' }, { mode: 'row' }],
  ] as Array<[string, object | undefined, { mode: 'stack' | 'row' | 'grid'; columns?: number }, object | null]>)(
    'setLayout %s',
    (_, current, layout, stored) => {
      const tree = current === undefined ? page() : withElement(page(), 'D-1-SEC-1', { layout: current });
      expectTreeOp(tree, (input) => setLayout(input, 'D-1-SEC-1', layout), {
        same: stored === null,
        check: (out) => expect(el(out, 'D-1-SEC-1').layout).toStrictEqual(stored),
      });
    },
  );

  it('setMobileEnabled writes the flag only when the effective value changes', () => {
    expectTreeOp(page(), (tree) => setMobileEnabled(tree, true), { same: true });
    expectTreeOp(page(), (tree) => setMobileEnabled(tree, false), {
      check: (tree) => expect(tree.mobileEnabled).toBe(false),
    });
    expectTreeOp({ ...page(), mobileEnabled: false }, (tree) => setMobileEnabled(tree, true), {
      check: (tree) => expect(tree.mobileEnabled).toBe(true),
    });
  });
});

describe('anchors and kind conversion', () => {
  const anchor: AnchorState = { strategy: 'scale', left: '10px', top: 0, width: '50%', height: '20vh' };
  const mixed = () => withElement(page(), 'D-1-T-1', { style: { left: '10px', order: 2, color: 'red' } });

  it('converts a flow element to anchored and back, dropping what the preview listed', () => {
    const anchored = expectTreeOp(mixed(), (tree) => convertKind(tree, 'D-1-T-1', 'anchored'), {
      check: (tree) => {
        expect(el(tree, 'D-1-T-1')).toMatchObject({
          kind: 'anchored',
          style: { left: '10px', color: 'red' },
          anchor: { strategy: 'reflow', left: '10px', top: '0px', width: '100%', height: 'auto' },
        });
        expect(el(tree, 'D-1').style).toEqual({ position: 'relative' });
      },
    });
    expect(kindConversionPreview(mixed(), 'D-1-T-1', 'anchored')).toEqual({
      keeps: ['color', 'left'],
      drops: ['order'],
    });
    expect(kindConversionPreview(anchored, 'D-1-T-1', 'flow')).toEqual({ keeps: ['color'], drops: ['left'] });
    expectTreeOp(anchored, (tree) => convertKind(tree, 'D-1-T-1', 'flow'), {
      check: (tree) => {
        expect(el(tree, 'D-1-T-1').style).toStrictEqual({ color: 'red' });
        expect(Object.keys(el(tree, 'D-1-T-1'))).not.toContain('anchor');
        // The parent keeps the position it gained.
        expect(el(tree, 'D-1').style).toEqual({ position: 'relative' });
      },
    });
  });

  it.each([
    ['a parent that declares a position keeps it', { style: { position: 'sticky' } }, { position: 'sticky' }],
    ['an anchored parent is left alone', { kind: 'anchored', style: {}, anchor }, {}],
  ] as Array<[string, Record<string, unknown>, object]>)('%s', (_, parentFields, parentStyle) => {
    const tree = withElement(page(), 'D-1-SEC-1', parentFields);
    expectTreeOp(tree, (input) => convertKind(input, 'D-1-SEC-1-B-1', 'anchored'), {
      check: (out) => expect(el(out, 'D-1-SEC-1').style).toEqual(parentStyle),
    });
  });

  it('honours a pre-declared anchor on conversion', () => {
    const tree = withElement(page(), 'D-1-T-1', { anchor });
    expectTreeOp(tree, (input) => convertKind(input, 'D-1-T-1', 'anchored'), {
      check: (out) => expect(el(out, 'D-1-T-1').anchor).toEqual(anchor),
    });
  });

  it.each([
    ['a missing element', 'D-1-T-9', 'anchored'],
    ['an element already flow', 'D-1-T-1', 'flow'],
  ] as Array<[string, string, 'flow' | 'anchored']>)('convertKind leaves %s alone', (_, key, kind) => {
    expectTreeOp(page(), (tree) => convertKind(tree, key, kind), { same: true });
    if (key === 'D-1-T-9') expect(kindConversionPreview(page(), key, kind)).toEqual({ keeps: [], drops: [] });
  });

  it('takes default geometry from the style where declared', () => {
    const tree = withElement(page(), 'D-1-T-1', { style: { top: 5, height: '2rem' } });
    expect(defaultAnchorFor(el(tree, 'D-1-T-1'))).toEqual({
      strategy: 'reflow',
      left: '0px',
      top: 5,
      width: '100%',
      height: '2rem',
    });
  });

  it('setAnchor writes a pre-declaration on a flow element and ignores an equal anchor', () => {
    expectTreeOp(page(), (tree) => setAnchor(tree, 'D-1-T-1', anchor), {
      check: (tree) => expect(el(tree, 'D-1-T-1')).toMatchObject({ kind: 'flow', anchor }),
    });
    expectTreeOp(
      withElement(page(), 'D-1-T-1', { anchor: { ...anchor } }),
      (tree) => setAnchor(tree, 'D-1-T-1', anchor),
      {
        same: true,
      },
    );
    expectTreeOp(page(), (tree) => setAnchor(tree, 'D-1-T-9', anchor), { same: true });
  });

  it.each([
    ['a flow element', {}, 'hidden', null],
    ['the strategy it already has', { kind: 'anchored', anchor }, 'scale', null],
    ['an anchored element', { kind: 'anchored', anchor }, 'fixed', { ...anchor, strategy: 'fixed' }],
    [
      'an anchored element without an anchor',
      { kind: 'anchored' },
      'hidden',
      { strategy: 'hidden', left: '0px', top: '0px', width: '100%', height: 'auto' },
    ],
  ] as Array<[string, Record<string, unknown>, 'hidden' | 'scale' | 'fixed', object | null]>)(
    'setAnchorStrategy on %s',
    (_, fields, strategy, stored) => {
      expectTreeOp(withElement(page(), 'D-1-T-1', fields), (tree) => setAnchorStrategy(tree, 'D-1-T-1', strategy), {
        same: stored === null,
        check: (tree) => expect(el(tree, 'D-1-T-1').anchor).toEqual(stored),
      });
    },
  );

  it('resolves every anchored element to hidden on a page not built for mobile', () => {
    const tree = withElement(page(), 'D-1-T-1', { kind: 'anchored', anchor });
    expect(effectiveAnchorStrategy(tree, el(tree, 'D-1-T-1'))).toBe('scale');
    expect(effectiveAnchorStrategy({ ...tree, mobileEnabled: false }, el(tree, 'D-1-T-1'))).toBe('hidden');
    expect(effectiveAnchorStrategy(tree, el(tree, 'D-1-SEC-1-B-1'))).toBe('reflow');
  });
});
