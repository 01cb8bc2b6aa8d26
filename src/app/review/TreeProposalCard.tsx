// A rule's repair of the page: apply it or dismiss it. Dismissing records it, and the review never applies or
// proposes that repair again while the interface runs.

import { tierLabel, type TreeProposal } from '../../llm/review/proposals';
import { CardHeader, DEFAULT_FIX_REASON } from './cardParts';
import './review.css';

export interface TreeProposalCardProps {
  proposal: TreeProposal;
  onAccept: (proposal: TreeProposal) => void;
  onReject: (proposal: TreeProposal, reason: string) => void;
}

export function TreeProposalCard({ proposal, onAccept, onReject }: TreeProposalCardProps) {
  return (
    <article className="proposal-card tree-proposal" aria-label={`Proposal ${proposal.id}`}>
      <CardHeader label={tierLabel(proposal)} reasoning={proposal.reasoning} />
      <p className="proposal-fix-label">{proposal.fix.label}</p>
      <div className="proposal-actions">
        <button type="button" className="primary" onClick={() => onAccept(proposal)}>
          Apply fix
        </button>
        <button type="button" onClick={() => onReject(proposal, DEFAULT_FIX_REASON)}>
          Dismiss
        </button>
      </div>
    </article>
  );
}
