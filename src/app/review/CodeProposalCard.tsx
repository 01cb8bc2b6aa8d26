// A code proposal: each hunk side by side (removed line i beside added line i) with its own accept and reject,
// then accept and reject for all, and the reason a rejection carries. The card only reports the choice; the
// caller applies or records it. Hunks already declined say so and offer nothing more.

import { useState } from 'react';

import { hunkRejectionReason, rejectedHunks, tierLabel, type CodeProposal } from '../../llm/review/proposals';
import { CardHeader, ReasonField, reasonOf } from './cardParts';
import './review.css';

export interface CodeProposalCardProps {
  proposal: CodeProposal;
  onAccept: (proposal: CodeProposal, indexes: number[]) => void;
  /** `indexes` absent means every hunk. */
  onReject: (proposal: CodeProposal, reason: string, indexes?: number[]) => void;
}

/** Rows pairing the i-th removed line with the i-th added line; a missing side is null. */
export function hunkRows(before: readonly string[], after: readonly string[]): Array<[string | null, string | null]> {
  const rows: Array<[string | null, string | null]> = [];
  for (let i = 0; i < Math.max(before.length, after.length); i += 1) {
    rows.push([i < before.length ? before[i] : null, i < after.length ? after[i] : null]);
  }
  return rows;
}

function Side({ line, side }: { line: string | null; side: 'before' | 'after' }) {
  return <td className={`diff-cell diff-${side}${line === null ? ' diff-empty' : ''}`}>{line ?? ''}</td>;
}

export function CodeProposalCard({ proposal, onAccept, onReject }: CodeProposalCardProps) {
  const [reason, setReason] = useState('');
  // The register is read at render; a rejection here renders again so the hunk shows as declined.
  const [, setRevision] = useState(0);
  const declined = new Set(rejectedHunks(proposal));
  const open = proposal.hunks.map((_, index) => index).filter((index) => !declined.has(index));
  const reject = (indexes?: number[]) => {
    onReject(proposal, reasonOf(reason), indexes);
    setRevision((n) => n + 1);
  };
  return (
    <article className="proposal-card code-proposal" aria-label={`Proposal ${proposal.id}`}>
      <CardHeader label={tierLabel(proposal)} reasoning={proposal.reasoning} />
      {proposal.hunks.map((hunk, index) => (
        <section key={hunk.id} className="proposal-hunk" aria-label={`Hunk ${index + 1}`}>
          <table className="diff-table">
            <tbody>
              {hunkRows(hunk.before, hunk.after).map(([before, after], row) => (
                <tr key={row}>
                  <Side line={before} side="before" />
                  <Side line={after} side="after" />
                </tr>
              ))}
            </tbody>
          </table>
          {declined.has(index) ? (
            <p className="notice proposal-declined">{`Declined: ${hunkRejectionReason(proposal, index) ?? ''}`}</p>
          ) : (
            <div className="proposal-actions">
              <button type="button" onClick={() => onAccept(proposal, [index])}>
                Accept hunk
              </button>
              <button type="button" onClick={() => reject([index])}>
                Reject hunk
              </button>
            </div>
          )}
        </section>
      ))}
      <div className="proposal-actions">
        <button type="button" className="primary" disabled={open.length === 0} onClick={() => onAccept(proposal, open)}>
          Accept all
        </button>
        <button type="button" disabled={open.length === 0} onClick={() => reject(undefined)}>
          Reject all
        </button>
      </div>
      <ReasonField label="Why reject?" value={reason} onChange={setReason} />
    </article>
  );
}
