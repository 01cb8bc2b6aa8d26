// A model's proposal to stop writing one generated site file, or to write it again.

import { useState } from 'react';

import { type DeliveryProposal } from '../../llm/review/proposals';
import { CardHeader, ReasonField, reasonOf } from './cardParts';
import './review.css';

export interface DeliveryProposalCardProps {
  proposal: DeliveryProposal;
  onAccept: (proposal: DeliveryProposal) => void;
  onReject: (proposal: DeliveryProposal, reason: string) => void;
}

export function deliveryChangeText(proposal: Pick<DeliveryProposal, 'fileName' | 'on'>): string {
  return proposal.on
    ? `Write ${proposal.fileName} for this site again.`
    : `Stop writing ${proposal.fileName} for this site.`;
}

export function DeliveryProposalCard({ proposal, onAccept, onReject }: DeliveryProposalCardProps) {
  const [reason, setReason] = useState('');
  return (
    <article className="proposal-card delivery-proposal" aria-label={`Proposal ${proposal.id}`}>
      <CardHeader label="Proposed by the model (tier 2)" reasoning={proposal.reasoning} />
      <p className="proposal-fix-label">{deliveryChangeText(proposal)}</p>
      <div className="proposal-actions">
        <button type="button" className="primary" onClick={() => onAccept(proposal)}>
          Apply change
        </button>
        <button type="button" onClick={() => onReject(proposal, reasonOf(reason))}>
          Dismiss
        </button>
      </div>
      <ReasonField label="Why dismiss?" value={reason} onChange={setReason} />
    </article>
  );
}
