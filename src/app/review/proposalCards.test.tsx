import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { ruleFinding } from '../../llm/review/findings';
import {
  proposalsFromDiff,
  rejectCodeProposal,
  treeProposalFrom,
  type CodeProposal,
  type DeliveryProposal,
} from '../../llm/review/proposals';
import { autoFixFor } from '../../llm/review/repairs';
import { clearRejections } from '../../llm/review/signature';
import { CodeProposalCard, hunkRows } from './CodeProposalCard';
import { DeliveryProposalCard } from './DeliveryProposalCard';
import { ReviewStatus, reviewStatusText } from './ReviewStatus';
import { TreeProposalCard } from './TreeProposalCard';

afterEach(() => {
  cleanup();
  clearRejections();
});

function twoHunks(): CodeProposal {
  return proposalsFromDiff({
    id: 'review-7',
    baseline: ['a', 'b', 'c', 'd', 'e'].join('\n'),
    current: ['a', 'B', 'c', 'd', 'E', 'F'].join('\n'),
    reasoning: 'The model’s rewrite of the buffer, one hunk at a time.',
  })[0];
}

describe('ReviewStatus', () => {
  it.each([
    [1, null, 0, 'Review: 1 new line · last run never'],
    [0, null, 0, 'Review: 0 new lines · last run never'],
    [12, 10_000, 14_600, 'Review: 12 new lines · last run 5s ago'],
    [2, 20_000, 10_000, 'Review: 2 new lines · last run 0s ago'],
  ])('%i lines, last run %s, now %i', (netNewLines, lastReviewedAt, now, text) => {
    expect(reviewStatusText({ netNewLines, lastReviewedAt, now })).toBe(text);
    render(<ReviewStatus netNewLines={netNewLines} lastReviewedAt={lastReviewedAt} now={now} />);
    expect(screen.getByText(text)).toBeTruthy();
    cleanup();
  });
});

describe('CodeProposalCard', () => {
  it('pairs removed and added lines side by side, a missing side empty', () => {
    expect(hunkRows(['e'], ['E', 'F'])).toEqual([
      ['e', 'E'],
      [null, 'F'],
    ]);
    const proposal = twoHunks();
    render(<CodeProposalCard proposal={proposal} onAccept={() => {}} onReject={() => {}} />);
    const second = screen.getByRole('region', { name: 'Hunk 2' });
    const cells = within(second)
      .getAllByRole('row')
      .map((row) =>
        within(row)
          .getAllByRole('cell')
          .map((cell) => cell.textContent),
      );
    expect(cells).toEqual([
      ['e', 'E'],
      ['', 'F'],
    ]);
    expect(screen.getByText('Proposed by the model (tier 2)')).toBeTruthy();
    expect(screen.getByText('The model’s rewrite of the buffer, one hunk at a time.')).toBeTruthy();
  });

  it('accepts one hunk or all, and rejects one or all with the typed reason or the default', async () => {
    const user = userEvent.setup();
    const proposal = twoHunks();
    const onAccept = vi.fn();
    const onReject = vi.fn((p: CodeProposal, reason: string, indexes?: number[]) =>
      rejectCodeProposal(p, reason, indexes),
    );
    render(<CodeProposalCard proposal={proposal} onAccept={onAccept} onReject={onReject} />);

    await user.click(
      within(screen.getByRole('region', { name: 'Hunk 2' })).getByRole('button', { name: 'Accept hunk' }),
    );
    expect(onAccept).toHaveBeenLastCalledWith(proposal, [1]);
    await user.click(screen.getByRole('button', { name: 'Accept all' }));
    expect(onAccept).toHaveBeenLastCalledWith(proposal, [0, 1]);

    const why = screen.getByRole('textbox', { name: 'Why reject?' });
    expect(why.getAttribute('placeholder')).toBe('The model reads this and stops proposing the same change.');
    await user.type(why, '   Keep my naming.  ');
    await user.click(
      within(screen.getByRole('region', { name: 'Hunk 1' })).getByRole('button', { name: 'Reject hunk' }),
    );
    expect(onReject).toHaveBeenLastCalledWith(proposal, 'Keep my naming.', [0]);
    // The declined hunk says so and offers nothing more; "Accept all" now takes only what is left.
    const first = screen.getByRole('region', { name: 'Hunk 1' });
    expect(within(first).getByText('Declined: Keep my naming.')).toBeTruthy();
    expect(within(first).queryByRole('button')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Accept all' }));
    expect(onAccept).toHaveBeenLastCalledWith(proposal, [1]);

    await user.clear(why);
    await user.click(screen.getByRole('button', { name: 'Reject all' }));
    expect(onReject).toHaveBeenLastCalledWith(proposal, 'The user declined this change.', undefined);
    expect((screen.getByRole('button', { name: 'Accept all' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Declined: The user declined this change.')).toBeTruthy();
  });
});

describe('TreeProposalCard', () => {
  it('applies the fix or dismisses it with the fixed reason', async () => {
    const user = userEvent.setup();
    const finding = ruleFinding(
      { ruleId: 'duplicate-requirements', message: 'Hero declares 1 of its requirements twice.', elementId: 'S-1' },
      autoFixFor({ kind: 'remove-duplicate-requirements', elementId: 'S-1' }),
    );
    // A proposal as it comes back from a saved conversation: plain data.
    const proposal = JSON.parse(JSON.stringify(treeProposalFrom(finding)));
    const onAccept = vi.fn();
    const onReject = vi.fn();
    render(<TreeProposalCard proposal={proposal} onAccept={onAccept} onReject={onReject} />);
    expect(screen.getByText('Fixed by a rule')).toBeTruthy();
    expect(screen.getByText('Hero declares 1 of its requirements twice.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Apply fix' }));
    expect(onAccept).toHaveBeenCalledWith(proposal);
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(onReject).toHaveBeenCalledWith(proposal, 'The user declined this fix.');
  });
});

describe('DeliveryProposalCard', () => {
  const proposal = (on: boolean): DeliveryProposal => ({
    kind: 'delivery',
    id: 'delivery-1',
    tier: 2,
    source: 'model',
    reasoning: 'The host serves its own robots file.',
    fileName: 'robots.txt',
    on,
  });

  it.each([
    [false, 'Stop writing robots.txt for this site.'],
    [true, 'Write robots.txt for this site again.'],
  ])('on %s reads %s, applies, and dismisses with the typed reason or the default', async (on, sentence) => {
    const user = userEvent.setup();
    const onAccept = vi.fn();
    const onReject = vi.fn();
    const made = proposal(on);
    render(<DeliveryProposalCard proposal={made} onAccept={onAccept} onReject={onReject} />);
    expect(screen.getByText('Proposed by the model (tier 2)')).toBeTruthy();
    expect(screen.getByText(sentence)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Apply change' }));
    expect(onAccept).toHaveBeenCalledWith(made);
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(onReject).toHaveBeenLastCalledWith(made, 'The user declined this change.');
    const why = screen.getByRole('textbox', { name: 'Why dismiss?' });
    expect(why.getAttribute('placeholder')).toBe('The model reads this and stops proposing the same change.');
    await user.type(why, 'We need it.');
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(onReject).toHaveBeenLastCalledWith(made, 'We need it.');
  });
});
