import { afterEach, describe, expect, it } from 'vitest';

import { el } from '../../ir/testSupport';
import { createReviewDaemon } from '../../llm/review/daemon';
import type { Finding } from '../../llm/review/findings';
import { treeProposalSignatureOf, type TreeProposal } from '../../llm/review/proposals';
import { page, patch } from '../../llm/review/reviewTestSupport';
import { clearRejections, rejectionReason } from '../../llm/review/signature';
import { reviewContextOf } from '../../llm/review/storeContext';
import { storeWith } from '../../store/storeTestSupport';
import { commitAutoFix, UNDONE_FIX_REASON } from './autoFix';

afterEach(() => clearRejections());

/** A page whose first element lists the same requirement twice, and a daemon over it with the real ladder. */
function rig() {
  const { tree, ids } = page(2);
  const twice = [
    { role: 'x', reason: 'r' },
    { role: 'x', reason: 'r' },
  ];
  const store = storeWith({ home: patch(tree, ids[0], { requires: twice }) });
  const clock = { t: 0 };
  const said: string[] = [];
  const fixed: TreeProposal[] = [];
  const daemon = createReviewDaemon({
    now: () => clock.t,
    progress: () => ({ changeCount: store.getState().changeCount, pageId: store.getState().activePageId }),
    context: () => reviewContextOf(store),
    modelAllowed: () => false,
    applyFix: (proposal) => commitAutoFix(proposal, store),
    surface: (finding: Finding) => said.push(finding.ruleId),
    recordFix: (proposal) => fixed.push(proposal),
  });
  /** A quiet minute after some edit, then a tick. */
  const reviewLater = async () => {
    store.getState().renameElement(ids[1] as never, `Text ${clock.t}`);
    clock.t += 61_000;
    return daemon.tick();
  };
  const requires = () => el(store.getState().tree, ids[0]).requires;
  return { store, daemon, said, fixed, reviewLater, requires };
}

describe('the daemon repair on a real page', () => {
  it('is one undo step; undoing it turns the repair down, so it is neither applied nor posted again', async () => {
    const r = rig();
    const first = await r.reviewLater();
    expect(first.autoFixed).toHaveLength(1);
    expect(r.requires()).toHaveLength(1);
    expect(r.fixed[0].reasoning).toBe('Text A declares 1 of its requirements twice.');
    expect(r.said).not.toContain('duplicate-requirements');

    r.store.getState().undo();
    expect(r.requires()).toHaveLength(2);
    expect(rejectionReason(treeProposalSignatureOf(r.fixed[0]))).toBe(UNDONE_FIX_REASON);

    const again = await r.reviewLater();
    expect(again).toEqual({ ran: true, autoFixed: [] });
    expect(r.requires()).toHaveLength(2);
    expect(r.said).not.toContain('duplicate-requirements');
    expect(r.fixed).toHaveLength(1);
  });

  it('stays applied when the user undoes only later edits, and waits while a gesture is open', async () => {
    const r = rig();
    await r.reviewLater();
    r.store.getState().renameElement(r.store.getState().tree.root as never, 'Root');
    r.store.getState().undo();
    expect(rejectionReason(treeProposalSignatureOf(r.fixed[0]))).toBeNull();

    const fresh = rig();
    fresh.store.getState().beginGesture('drag');
    expect(commitAutoFix(r.fixed[0], fresh.store)).toBe(false);
    expect(fresh.requires()).toHaveLength(2);
    fresh.store.getState().endGesture();
    expect(commitAutoFix(r.fixed[0], fresh.store)).toBe(true);
    expect(fresh.requires()).toHaveLength(1);
  });
});
