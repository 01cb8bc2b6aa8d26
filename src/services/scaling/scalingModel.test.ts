import { describe, expect, it } from 'vitest';

import { setStyle } from '../../ir/edit';
import { buildTree } from '../../ir/testSupport';
import type { Element, ScalingDecision } from '../../ir/types';
import { makeSite } from '../../ir/site';
import { findElement } from '../../ir/walk';
import {
  acceptability,
  activeTargetOf,
  canReject,
  confidenceLabel,
  elementPreview,
  elementPreviewDocument,
  FLOW_ELEMENT_NOTE,
  type HeldPreview,
  NOT_A_STRATEGY_NOTE,
  proposalReport,
  type PreviewInput,
  scalingTargets,
  targetButtonText,
  targetWidths,
} from './scalingModel';

describe('scaling targets', () => {
  it.each([
    ['the desktop edited: the phone alone', {}, 'desktop', ['phone-portrait']],
    [
      'a typed phone size of the phone itself',
      { 'phone-portrait': { widthPx: 430, heightPx: 900 } },
      'phone-portrait',
      ['phone-portrait'],
    ],
    [
      'the edited tablet landscape typed to 600 px joins',
      { 'tablet-landscape': { widthPx: 600, heightPx: 768 } },
      'tablet-landscape',
      ['tablet-landscape', 'phone-portrait'],
    ],
    [
      'a typed size of a preset that is not edited is not used',
      { 'tablet-landscape': { widthPx: 600, heightPx: 768 } },
      'desktop',
      ['phone-portrait'],
    ],
    [
      'the edited phone typed to 800 px is no target',
      { 'phone-portrait': { widthPx: 800, heightPx: 900 } },
      'phone-portrait',
      [],
    ],
    [
      'a tablet portrait at 768 px is never one',
      { 'tablet-portrait': { widthPx: 768, heightPx: 1024 } },
      'tablet-portrait',
      ['phone-portrait'],
    ],
    [
      'an edited viewport of its own is appended',
      { custom: { widthPx: 500, heightPx: 700 } },
      'custom',
      ['phone-portrait', 'custom'],
    ],
  ])('%s', (_label, sizes, edited, targets) => {
    expect(scalingTargets(sizes, edited)).toEqual(targets);
  });

  it('reads each target with its width and marks the edited one', () => {
    const widths = targetWidths({ 'tablet-landscape': { widthPx: 600, heightPx: 768 } }, 'tablet-landscape');
    expect(widths.get('tablet-landscape')).toBe(600);
    expect(targetButtonText('tablet-landscape', 600, true)).toBe('Tablet landscape · 600px (edited)');
    expect(targetButtonText('phone-portrait', 390, false)).toBe('Phone portrait · 390px');
  });

  it('keeps the picked target while it is one, else the first, else none', () => {
    expect(activeTargetOf('b', ['a', 'b'])).toBe('b');
    expect(activeTargetOf('gone', ['a', 'b'])).toBe('a');
    expect(activeTargetOf(null, [])).toBeNull();
  });
});

describe('a record in the queue', () => {
  const tree = buildTree(['text', 'button']);
  const text = findElement(tree, 'D-1-T-1') as Element;
  const anchored = {
    ...text,
    kind: 'anchored',
    anchor: { strategy: 'reflow', left: '0px', top: '0px', width: '100%', height: 'auto' },
  } as Element;
  const record = (alternatives: ScalingDecision['alternatives'], resolved = false) =>
    ({
      elementId: text.id,
      target: 'phone-portrait',
      kind: 'reflow',
      proposal: { kind: 'reflow', rationale: 'r' },
      alternatives,
      confidence: 1,
      source: 'engine',
      resolved,
      resolvedBy: null,
      resolvedAt: null,
    }) as ScalingDecision;

  it.each([
    ['nothing waits', record([]), anchored, { canAccept: false, note: null }],
    [
      'a strategy waits on an anchored element',
      record([{ kind: 'hidden', rationale: 'x' }]),
      anchored,
      { canAccept: true, note: null },
    ],
    [
      'relocate waits',
      record([{ kind: 'relocate', rationale: 'x' }]),
      anchored,
      { canAccept: false, note: NOT_A_STRATEGY_NOTE },
    ],
    [
      'a strategy waits on a flow element',
      record([{ kind: 'fixed', rationale: 'x' }]),
      text,
      { canAccept: false, note: FLOW_ELEMENT_NOTE },
    ],
  ])('accepts only a strategy on an anchored element: %s', (_label, decision, element, expected) => {
    expect(acceptability(decision, element)).toEqual(expected);
  });

  it('rejects unless it is resolved with nothing waiting', () => {
    expect(canReject(record([], true))).toBe(false);
    expect(canReject(record([{ kind: 'hidden', rationale: 'x' }], true))).toBe(true);
    expect(canReject(record([]))).toBe(true);
  });

  it('reads the confidence and a run report', () => {
    expect(confidenceLabel(0.456)).toBe('Confidence: 46%');
    expect(proposalReport(3, 1)).toBe('3 suggestions filed, 1 ignored — unknown element or target.');
    expect(proposalReport(1, 0)).toBe('1 suggestion filed.');
  });

  it('previews the element alone at the target width, titled with its id and target', () => {
    const site = makeSite('Preview', '2026-01-01T00:00:00.000Z');
    const html = elementPreviewDocument({ tree, site, snippets: {}, widthPx: 390 }, 'D-1-B-1', 'phone-portrait');
    expect(html).toContain('<title>D-1-B-1 at phone-portrait</title>');
    expect(html).toContain('<button');
    expect(html).not.toContain('data-el-id="D-1-T-1"');
    expect(elementPreviewDocument({ tree, site, snippets: {}, widthPx: 390 }, 'nope', 'phone-portrait')).toBeNull();
  });
});

describe('a preview made from the one before', () => {
  const site = makeSite('Preview', '2026-01-01T00:00:00.000Z');
  // D-1( D-1-SEC-1( D-1-SEC-1-B-1  D-1-SEC-1-T-1 )  D-1-T-1 )
  const page = buildTree([['section', ['button', 'text']], 'text']);
  const compiles = () => performance.getEntriesByName('marlix:preview-compile').length;

  it.each<{ name: string; change: (input: PreviewInput) => PreviewInput; compiled: boolean }>([
    {
      name: 'an edit outside the element',
      change: (i) => ({ ...i, tree: setStyle(i.tree, 'D-1-T-1', { color: 'red' }) }),
      compiled: false,
    },
    {
      name: 'a site record with the same tokens and pages',
      change: (i) => ({ ...i, site: { ...i.site } }),
      compiled: false,
    },
    {
      name: 'an edit of an element inside',
      change: (i) => ({ ...i, tree: setStyle(i.tree, 'D-1-SEC-1-B-1', { 'background-color': 'rgb(9, 9, 9)' }) }),
      compiled: true,
    },
    { name: 'another width', change: (i) => ({ ...i, widthPx: 360 }), compiled: true },
    {
      name: 'other tokens',
      change: (i) => ({ ...i, site: { ...i.site, tokens: { ...i.site.tokens, colors: {} } } }),
      compiled: true,
    },
  ])('$name', ({ change, compiled }) => {
    const input: PreviewInput = { tree: page, site, snippets: {}, widthPx: 390 };
    const held = elementPreview(null, input, 'D-1-SEC-1', 'phone-portrait') as HeldPreview;
    const next = change(input);
    const before = compiles();
    const made = elementPreview(held, next, 'D-1-SEC-1', 'phone-portrait') as HeldPreview;
    expect(compiles() - before).toBe(compiled ? 1 : 0);
    expect(made.text).toBe(elementPreviewDocument(next, 'D-1-SEC-1', 'phone-portrait'));
    if (compiled && next.widthPx === input.widthPx && next.site === input.site) expect(made.text).not.toBe(held.text);
  });

  it('starts over for another element or target', () => {
    const input: PreviewInput = { tree: page, site, snippets: {}, widthPx: 390 };
    const held = elementPreview(null, input, 'D-1-SEC-1', 'phone-portrait') as HeldPreview;
    expect(elementPreview(held, input, 'D-1-T-1', 'phone-portrait')?.text).toBe(
      elementPreviewDocument(input, 'D-1-T-1', 'phone-portrait'),
    );
    expect(elementPreview(held, input, 'D-1-SEC-1', 'custom')?.text).toContain('<title>D-1-SEC-1 at custom</title>');
  });
});
