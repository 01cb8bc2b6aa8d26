import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { ElementId } from '../ir/types';
import { setProjectClock } from './context';
import type { ProjectStore } from './createProjectStore';
import { noDecisionSentence, MANUAL_KIND_REFUSAL } from './actions/scalingActions';
import { page, storeWith, tickingClock } from './storeTestSupport';

const id = (text: string) => text as ElementId;
const TEXT = id('D-1-T-1');
const PHONE = 'phone-portrait';

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

/** A page with a text, its plan synced for the phone target. */
function fixture(): ProjectStore {
  const store = storeWith({ home: ['text'], other: [] });
  store.getState().syncScalingPlan(null, [PHONE]);
  return store;
}

const decision = (store: ProjectStore, elementId: string) =>
  store
    .getState()
    .scalingPlanFor(null)
    ?.decisions.find((each) => each.elementId === elementId);

describe('scaling plans', () => {
  it('syncs a plan per page as site data, and an empty target list stores an empty queue', () => {
    const store = fixture();
    expect(
      store
        .getState()
        .scalingPlanFor(page('home'))
        ?.decisions.map((each) => each.elementId),
    ).toEqual(['D-1', TEXT]);
    expect(store.getState().past).toEqual([]);
    expect(store.getState().dirtyPages).toEqual([]);
    store.getState().syncScalingPlan(page('other'), []);
    expect(store.getState().scalingPlanFor(page('other'))).toEqual({ decisions: [] });
    expect(store.getState().scalingPlanFor(page('nope'))).toBeNull();
  });

  it('files valid proposals as alternatives only, rejecting unknown elements and kinds', () => {
    const store = fixture();
    const report = store.getState().applyScalingProposals(null, [
      { elementId: TEXT, target: PHONE, kind: 'hidden', rationale: 'Too wide.', confidence: 0.7 },
      { elementId: 'D-1-T-9', target: PHONE, kind: 'hidden', rationale: 'x' },
      { elementId: TEXT, target: PHONE, kind: 'explode', rationale: 'x' },
    ]);
    expect(report.accepted).toHaveLength(1);
    expect(report.rejected).toHaveLength(2);
    expect(decision(store, TEXT)).toMatchObject({
      kind: 'reflow',
      resolved: false,
      alternatives: [{ kind: 'hidden', rationale: 'Too wide.', confidence: 0.7 }],
    });
    expect(store.getState().applyScalingProposals(page('other'), report.accepted)).toEqual({
      accepted: [],
      rejected: report.accepted,
    });
  });

  it('accepts the first alternative as the decision in force', () => {
    const store = fixture();
    expect(store.getState().acceptScalingProposal(null, TEXT, PHONE).refused).toBe(
      `${TEXT} at ${PHONE} has no proposal waiting to accept.`,
    );
    store.getState().applyScalingProposals(null, [
      { elementId: TEXT, target: PHONE, kind: 'hidden', rationale: 'a' },
      { elementId: TEXT, target: PHONE, kind: 'fixed', rationale: 'b' },
    ]);
    expect(store.getState().acceptScalingProposal(null, TEXT, PHONE).ok).toBe(true);
    expect(decision(store, TEXT)).toMatchObject({
      kind: 'hidden',
      proposal: { kind: 'hidden', rationale: 'a' },
      source: 'llm',
      resolved: true,
      resolvedBy: 'user',
      resolvedAt: expect.stringMatching(/^2026-/),
      alternatives: [{ kind: 'fixed', rationale: 'b' }],
    });
  });

  it('rejects back to the engine default, and refuses for an element the tree lost', () => {
    const store = fixture();
    store.getState().applyScalingProposals(null, [{ elementId: TEXT, target: PHONE, kind: 'hidden', rationale: 'a' }]);
    store.getState().rejectScalingProposal(null, TEXT, PHONE);
    expect(decision(store, TEXT)).toMatchObject({
      kind: 'reflow',
      proposal: { kind: 'reflow', rationale: 'Flow element; reflows by construction.' },
      alternatives: [],
      source: 'engine',
      resolvedBy: 'default',
    });
    store.getState().removeElement(TEXT);
    expect(store.getState().rejectScalingProposal(null, TEXT, PHONE).refused).toBe(
      `${TEXT} is not in the page's tree, so its default cannot be computed.`,
    );
    expect(store.getState().rejectScalingProposal(null, 'D-1-B-1', PHONE).refused).toBe(
      noDecisionSentence('D-1-B-1', PHONE),
    );
  });

  it('sets one of the four strategies by hand and refuses relocate and resize', () => {
    const store = fixture();
    expect(store.getState().setScalingKind(null, TEXT, PHONE, 'resize').refused).toBe(MANUAL_KIND_REFUSAL);
    expect(store.getState().setScalingKind(null, TEXT, 'tablet', 'fixed').refused).toBe(
      noDecisionSentence(TEXT, 'tablet'),
    );
    store.getState().setScalingKind(null, TEXT, PHONE, 'fixed');
    expect(decision(store, TEXT)).toMatchObject({
      kind: 'fixed',
      proposal: { kind: 'fixed', rationale: 'Set manually in the scaling panel.' },
      confidence: 1,
      source: 'engine',
      resolvedBy: 'user',
    });
  });

  it('resolves every record with the engine default at one clock reading', () => {
    const store = fixture();
    store.getState().setScalingKind(null, TEXT, PHONE, 'hidden');
    store.getState().resolveAllScalingDefaults(null);
    const decisions = store.getState().scalingPlanFor(null)?.decisions ?? [];
    expect(decisions.map((each) => [each.kind, each.resolvedBy, each.resolved])).toEqual([
      ['reflow', 'default', true],
      ['reflow', 'default', true],
    ]);
    expect(new Set(decisions.map((each) => each.resolvedAt)).size).toBe(1);
  });
});
