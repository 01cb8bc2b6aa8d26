import { describe, expect, it } from 'vitest';

import { removeElement } from './remove';
import {
  buildScalingPlan,
  decisionKeyFor,
  decisionTargetsFor,
  defaultKindFor,
  engineRationale,
  isResolved,
  isScalingKind,
  SCALING_KINDS,
  syncPlan,
  unresolvedSummaries,
} from './scaling';
import { buildTree, deepFreeze, el, withEntries } from './testSupport';
import type { Element, ElementTree, ScalingDecision, ScalingPlan } from './types';

function withFields(tree: ElementTree, key: string, fields: Record<string, unknown>): ElementTree {
  return withEntries(tree, { [key]: { ...tree.elements.get(key)!, ...fields } });
}

// D-1 > (D-1-SEC-1 > D-1-SEC-1-T-1), D-1-D-1 (anchored, fixed)
const page = () =>
  deepFreeze(
    withFields(buildTree([['section', ['text']], 'div']), 'D-1-D-1', {
      kind: 'anchored',
      anchor: { strategy: 'fixed', left: '0px', top: '0px', width: '10px', height: '10px' },
    }),
  );

const pairs = (plan: ScalingPlan) => plan.decisions.map((d) => `${d.elementId}@${d.target}`);

function resolved(decision: ScalingDecision): ScalingDecision {
  return {
    ...decision,
    kind: 'hidden',
    alternatives: [{ kind: 'relocate', rationale: 'Somewhere else.', confidence: 0.4 }],
    resolved: true,
    resolvedBy: 'user',
    resolvedAt: '2024-05-01T10:00:00.000Z',
  };
}

describe('scaling kinds and engine defaults', () => {
  it('knows its six kinds', () => {
    expect(SCALING_KINDS).toEqual(['reflow', 'scale', 'fixed', 'hidden', 'relocate', 'resize']);
    for (const kind of SCALING_KINDS) expect(isScalingKind(kind)).toBe(true);
    for (const other of ['Reflow', '', 'stretch', null, 1, undefined]) expect(isScalingKind(other)).toBe(false);
  });

  it.each([
    ['a flow element', { kind: 'flow' }, 'reflow', 'Flow element; reflows by construction.'],
    [
      'a flow element that keeps an old anchor',
      { kind: 'flow', anchor: { strategy: 'hidden' } },
      'reflow',
      'Flow element; reflows by construction.',
    ],
    [
      'an anchored element without a strategy',
      { kind: 'anchored' },
      'reflow',
      'Anchored element with no declared strategy; reflow stands in until one is declared.',
    ],
    [
      'an anchored element with one',
      { kind: 'anchored', anchor: { strategy: 'scale' } },
      'scale',
      'Anchored element using the declared scale strategy.',
    ],
    [
      'an anchored element with an unreadable strategy',
      { kind: 'anchored', anchor: { strategy: 'wobble' } },
      'reflow',
      'Anchored element with no declared strategy; reflow stands in until one is declared.',
    ],
  ])('%s', (_, fields, kind, rationale) => {
    const element = { ...el(buildTree(['div']), 'D-1-D-1'), ...fields } as Element;
    expect(defaultKindFor(element)).toBe(kind);
    expect(engineRationale(element)).toBe(rationale);
  });
});

describe('buildScalingPlan', () => {
  it('holds a fresh record per element in walk order, then per target', () => {
    const plan = buildScalingPlan(page(), ['phone-portrait', 'phone-small'], '2024-05-01T10:00:00.000Z');
    expect(pairs(plan)).toEqual([
      'D-1@phone-portrait',
      'D-1@phone-small',
      'D-1-SEC-1@phone-portrait',
      'D-1-SEC-1@phone-small',
      'D-1-SEC-1-T-1@phone-portrait',
      'D-1-SEC-1-T-1@phone-small',
      'D-1-D-1@phone-portrait',
      'D-1-D-1@phone-small',
    ]);
    expect(plan.decisions[6]).toEqual({
      elementId: 'D-1-D-1',
      target: 'phone-portrait',
      kind: 'fixed',
      proposal: { kind: 'fixed', rationale: 'Anchored element using the declared fixed strategy.' },
      alternatives: [],
      confidence: 1,
      source: 'engine',
      resolved: false,
      resolvedBy: null,
      resolvedAt: null,
    });
    expect(JSON.parse(JSON.stringify(plan))).toEqual(plan);
  });

  it('is empty without targets, and names a repeated target once', () => {
    expect(buildScalingPlan(page(), []).decisions).toEqual([]);
    expect(pairs(buildScalingPlan(buildTree([]), ['a', 'a', 'b']))).toEqual(['D-1@a', 'D-1@b']);
  });
});

describe('resolution', () => {
  it('is complete when every record is resolved, and an empty plan is', () => {
    const plan = buildScalingPlan(page(), ['phone-portrait']);
    expect(isResolved({ decisions: [] })).toBe(true);
    expect(isResolved(plan)).toBe(false);
    const partly = { decisions: plan.decisions.map((d, i) => (i % 2 === 0 ? resolved(d) : d)) };
    expect(isResolved(partly)).toBe(false);
    expect(unresolvedSummaries(partly)).toEqual([
      { elementId: 'D-1-SEC-1', target: 'phone-portrait' },
      { elementId: 'D-1-D-1', target: 'phone-portrait' },
    ]);
    expect(isResolved({ decisions: plan.decisions.map(resolved) })).toBe(true);
    expect(unresolvedSummaries({ decisions: plan.decisions.map(resolved) })).toEqual([]);
  });
});

describe('syncPlan', () => {
  it('keeps a resolved record whole and drops the records of a removed element', () => {
    const tree = page();
    const base = buildScalingPlan(tree, ['phone-portrait']);
    const kept = resolved(base.decisions[3]); // D-1-D-1
    const gone = resolved(base.decisions[2]); // D-1-SEC-1-T-1
    const edited = deepFreeze({ decisions: [base.decisions[0], base.decisions[1], gone, kept] });
    const smaller = removeElement(tree, 'D-1-SEC-1-T-1');
    const synced = syncPlan(edited, smaller, ['phone-portrait']);
    expect(pairs(synced)).toEqual(['D-1@phone-portrait', 'D-1-SEC-1@phone-portrait', 'D-1-D-1@phone-portrait']);
    expect(synced.decisions[2]).toBe(kept);
  });

  it('adds new targets as defaults and drops gone ones, in walk-then-target order', () => {
    const tree = page();
    const base = { decisions: buildScalingPlan(tree, ['old', 'phone']).decisions.map(resolved) };
    const synced = syncPlan(base, tree, ['phone', 'new']);
    expect(pairs(synced)).toEqual([
      'D-1@phone',
      'D-1@new',
      'D-1-SEC-1@phone',
      'D-1-SEC-1@new',
      'D-1-SEC-1-T-1@phone',
      'D-1-SEC-1-T-1@new',
      'D-1-D-1@phone',
      'D-1-D-1@new',
    ]);
    expect(synced.decisions.filter((d) => d.resolved).map((d) => d.target)).toEqual([
      'phone',
      'phone',
      'phone',
      'phone',
    ]);
    expect(synced.decisions[1].resolved).toBe(false);
  });

  it('answers the very same plan when nothing changes, and the fresh plan from nothing', () => {
    const tree = page();
    const base = deepFreeze(buildScalingPlan(tree, ['phone']));
    expect(syncPlan(base, tree, ['phone'])).toBe(base);
    expect(syncPlan(undefined, tree, ['phone'])).toEqual(base);
  });

  it('makes new records only at the targets the page overflows at, and keeps the records it holds', () => {
    const tree = page();
    // A page that fits every width gets nothing to decide.
    expect(syncPlan(undefined, tree, ['phone', 'small'], undefined, [])).toEqual({ decisions: [] });
    // Overflowing at the phone only: records there, none at the small width.
    const phone = syncPlan(undefined, tree, ['phone', 'small'], undefined, ['phone']);
    expect(new Set(phone.decisions.map((d) => d.target))).toEqual(new Set(['phone']));
    expect(phone.decisions).toHaveLength(4);
    // Once it fits again, what was decided is kept and nothing new is made; the same plan comes back.
    const held = deepFreeze({ decisions: phone.decisions.map(resolved) });
    expect(syncPlan(held, tree, ['phone', 'small'], undefined, [])).toBe(held);
  });

  it('keeps the first of two records a damaged plan holds for one pair', () => {
    const tree = buildTree([]);
    const first = resolved(buildScalingPlan(tree, ['phone']).decisions[0]);
    const second = { ...first, kind: 'scale' as const };
    expect(syncPlan({ decisions: [first, second] }, tree, ['phone']).decisions).toEqual([first]);
  });
});

describe('decision targets and keys', () => {
  it('are the widths strictly below the breakpoint, in the map order', () => {
    expect(decisionTargetsFor({ desktop: 1440, 'tablet-portrait': 768, 'phone-portrait': 390 })).toEqual([
      'phone-portrait',
    ]);
    expect(decisionTargetsFor({ b: 767, a: 320, zero: 0, negative: -5, unread: Number.NaN, just: 1 })).toEqual([
      'b',
      'a',
      'just',
    ]);
    expect(
      decisionTargetsFor(
        new Map([
          ['phone', 390],
          ['tablet', 800],
        ]),
      ),
    ).toEqual(['phone']);
  });

  it('join the element id and the target with a character neither can hold', () => {
    expect(decisionKeyFor('D-1', 'phone')).toBe('D-1\u0000phone');
  });
});
