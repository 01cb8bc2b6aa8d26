import { describe, expect, it } from 'vitest';

import { runTier1 } from '../../llm/review/ladder';
import { treeProposalFrom, UNKNOWN_REPAIR_SENTENCE } from '../../llm/review/proposals';
import { contextOf, page, patch } from '../../llm/review/reviewTestSupport';
import { el } from '../../ir/testSupport';
import { expectSameTree, storeWith } from '../../store/storeTestSupport';
import { commitTreeProposal } from './commitTreeProposal';

describe('commitTreeProposal', () => {
  it('applies a stored proposal to the page as it stands, as one undo step', () => {
    const { tree: built, ids } = page(2);
    const tree = patch(built, ids[0], {
      requires: [
        { role: 'x', reason: 'r' },
        { role: 'x', reason: 'r' },
      ],
    });
    const finding = runTier1(contextOf(tree)).findings.find((each) => each.ruleId === 'duplicate-requirements')!;
    const stored = JSON.parse(JSON.stringify(treeProposalFrom(finding)));

    const store = storeWith({ home: tree });
    // The page moved on after the review: the repair lands on what is there now.
    store.getState().renameElement(ids[1] as never, 'Renamed');
    const start = store.getState().tree;
    expect(commitTreeProposal(stored, 'Apply chat proposal', store)).toBe(true);
    expect(el(store.getState().tree, ids[0]).requires).toEqual([{ role: 'x', reason: 'r' }]);
    expect(el(store.getState().tree, ids[1]).name).toBe('Renamed');
    expect(store.getState().past).toHaveLength(2);
    store.getState().undo();
    expectSameTree(store.getState().tree, start);

    // Already clean: nothing to commit.
    store.getState().redo();
    expect(commitTreeProposal(stored, 'Apply chat proposal', store)).toBe(false);
    expect(store.getState().past).toHaveLength(2);
  });

  it('leaves the page as it was when the repair cannot be applied', () => {
    const store = storeWith({ home: ['text'] });
    const before = store.getState().tree;
    const alien = { fix: { label: 'l', repair: { kind: 'rewrite-everything' } } } as never;
    expect(() => commitTreeProposal(alien, 'Apply chat proposal', store)).toThrow(UNKNOWN_REPAIR_SENTENCE);
    expect(store.getState().tree).toBe(before);
    expect(store.getState().past).toHaveLength(0);
  });
});
