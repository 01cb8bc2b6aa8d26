import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { compile } from '../compiler/compile';
import { findElement } from '../ir/walk';
import type { ElementId } from '../ir/types';
import { FLOW_ELEMENT_NOTE, NOT_A_STRATEGY_NOTE, noDecisionSentence } from './actions/scalingActions';
import { setProjectClock } from './context';
import type { ProjectStore } from './createProjectStore';
import { expectSameTree, expectSound, page, storeWith, tickingClock } from './storeTestSupport';

const id = (text: string) => text as ElementId;
const TEXT = id('D-1-T-1');
const BUTTON = id('D-1-B-1');
const PHONE = 'phone-portrait';

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

/** A page with an anchored text and a flow button, its plan synced for the phone target. */
function fixture(): ProjectStore {
  const store = storeWith({ home: ['text', 'button'], other: [] });
  store.getState().convertKind(TEXT, 'anchored');
  store.getState().clearHistory();
  store.getState().syncScalingPlan(null, [PHONE]);
  return store;
}

const decision = (store: ProjectStore, elementId: string) =>
  store
    .getState()
    .scalingPlanFor(null)
    ?.decisions.find((each) => each.elementId === elementId);
const strategyOf = (store: ProjectStore, elementId: string) =>
  findElement(store.getState().tree, elementId)?.anchor?.strategy;
const mobileCss = (store: ProjectStore) =>
  compile(store.getState().tree, { viewportWidthPx: 390, mobileCompile: true }).css;

function propose(store: ProjectStore, elementId: string, kind: string): void {
  const report = store
    .getState()
    .applyScalingProposals(null, [{ elementId, target: PHONE, kind, rationale: 'Too wide here.' }]);
  expect(report.accepted).toHaveLength(1);
}

describe('accepting a scaling suggestion', () => {
  it('writes the strategy and the record in one step, which one undo takes back whole', () => {
    const store = fixture();
    propose(store, TEXT, 'hidden');
    const before = {
      tree: store.getState().tree,
      record: decision(store, TEXT),
      css: mobileCss(store),
      steps: store.getState().past.length,
    };

    expect(store.getState().acceptScalingStrategy(TEXT, PHONE)).toEqual({ ok: true, refused: '' });
    expect(strategyOf(store, TEXT)).toBe('hidden');
    expect(decision(store, TEXT)).toMatchObject({
      kind: 'hidden',
      resolved: true,
      resolvedBy: 'user',
      source: 'llm',
      alternatives: [],
    });
    expect(mobileCss(store)).not.toBe(before.css);
    expect(store.getState().past).toHaveLength(before.steps + 1);
    expectSound(store.getState());

    store.getState().undo();
    expectSameTree(store.getState().tree, before.tree);
    expect(decision(store, TEXT)).toBe(before.record);
    expect(mobileCss(store)).toBe(before.css);

    store.getState().redo();
    expect(strategyOf(store, TEXT)).toBe('hidden');
    expect(decision(store, TEXT)).toMatchObject({ kind: 'hidden', resolved: true });
    expectSound(store.getState());
  });

  it.each([
    ['no suggestion waits', (s: ProjectStore) => s, TEXT, `${TEXT} at ${PHONE} has no proposal waiting to accept.`],
    ['the suggestion is relocate', (s: ProjectStore) => (propose(s, TEXT, 'relocate'), s), TEXT, NOT_A_STRATEGY_NOTE],
    ['the element is in the flow', (s: ProjectStore) => (propose(s, BUTTON, 'fixed'), s), BUTTON, FLOW_ELEMENT_NOTE],
    [
      'the plan holds no record',
      (s: ProjectStore) => (s.getState().syncScalingPlan(null, []), s),
      TEXT,
      noDecisionSentence(TEXT, PHONE),
    ],
  ])(
    'refuses when %s, leaving the tree, the plan and the history as they were',
    (_label, arrange, elementId, sentence) => {
      const store = arrange(fixture());
      const before = store.getState();
      expect(store.getState().acceptScalingStrategy(elementId, PHONE)).toEqual({ ok: false, refused: sentence });
      const after = store.getState();
      expect(after.tree).toBe(before.tree);
      expect(after.site.scalingPlans).toBe(before.site.scalingPlans);
      expect(after.past).toBe(before.past);
    },
  );

  it('refuses an element the tree lost without touching the tree', () => {
    const store = fixture();
    propose(store, TEXT, 'fixed');
    store.getState().removeElement(TEXT);
    const tree = store.getState().tree;
    expect(store.getState().acceptScalingStrategy(TEXT, PHONE).refused).toBe(
      `${TEXT} is not in the page's tree, so its strategy cannot be set.`,
    );
    expect(store.getState().tree).toBe(tree);
  });

  it('ends an open gesture first, so the accept is a step of its own', () => {
    const store = fixture();
    propose(store, TEXT, 'scale');
    store.getState().beginGesture('Typing');
    store.getState().setStyle(BUTTON, { color: 'red' });
    store.getState().acceptScalingStrategy(TEXT, PHONE);
    expect(store.getState().gesture).toBeNull();
    store.getState().undo();
    expect(strategyOf(store, TEXT)).not.toBe('scale');
    expect(decision(store, TEXT)?.resolved).toBe(false);
    expect(findElement(store.getState().tree, BUTTON)?.style?.color).toBe('red');
  });

  it('undoes only its own record when the plan was synced since', () => {
    const store = fixture();
    propose(store, TEXT, 'fixed');
    store.getState().acceptScalingStrategy(TEXT, PHONE);
    store.getState().syncScalingPlan(null, [PHONE, 'small']);
    const synced = store.getState().scalingPlanFor(null)?.decisions ?? [];
    expect(synced.some((each) => each.target === 'small')).toBe(true);
    store.getState().undo();
    expect(decision(store, TEXT)?.resolved).toBe(false);
    expect(store.getState().scalingPlanFor(null)?.decisions).toHaveLength(synced.length);
  });

  it('goes with its page: undone on the page it was done on after a switch and back', () => {
    const store = fixture();
    propose(store, TEXT, 'hidden');
    store.getState().acceptScalingStrategy(TEXT, PHONE);
    store.getState().switchPage(page('other'));
    store.getState().switchPage(page('home'));
    store.getState().undo();
    expect(decision(store, TEXT)?.resolved).toBe(false);
    expect(strategyOf(store, TEXT)).not.toBe('hidden');
  });
});

describe('choosing a strategy by hand', () => {
  it('writes the strategy and the record together, one undo step', () => {
    const store = fixture();
    const steps = store.getState().past.length;
    expect(store.getState().chooseScalingStrategy(TEXT, PHONE, 'fixed').ok).toBe(true);
    expect(strategyOf(store, TEXT)).toBe('fixed');
    expect(decision(store, TEXT)).toMatchObject({
      kind: 'fixed',
      proposal: { rationale: 'Set manually in the scaling panel.' },
      resolvedBy: 'user',
    });
    expect(store.getState().past).toHaveLength(steps + 1);
    store.getState().undo();
    expect(decision(store, TEXT)?.resolved).toBe(false);
  });

  it('records the step even when the element already had that strategy', () => {
    const store = fixture();
    const current = strategyOf(store, TEXT) ?? 'reflow';
    const tree = store.getState().tree;
    store.getState().chooseScalingStrategy(TEXT, PHONE, current);
    expect(store.getState().tree).toBe(tree);
    expect(decision(store, TEXT)?.resolved).toBe(true);
    store.getState().undo();
    expect(decision(store, TEXT)?.resolved).toBe(false);
  });

  it('refuses a flow element and a kind that is no strategy', () => {
    const store = fixture();
    const tree = store.getState().tree;
    expect(store.getState().chooseScalingStrategy(BUTTON, PHONE, 'fixed').refused).toBe(FLOW_ELEMENT_NOTE);
    expect(store.getState().chooseScalingStrategy(TEXT, PHONE, 'relocate' as never).ok).toBe(false);
    expect(store.getState().tree).toBe(tree);
    expect(decision(store, BUTTON)?.resolved).toBe(false);
  });
});
