// One message of the conversation: the answer in prose and code, what it cost, its notice and retry, the
// proposals it carries with their accept and reject controls, and what the turn used. Nothing here applies
// anything: every accept is reported to the panel, and a script replacement waits for the confirmation.

import { useState } from 'react';

import { splitFencedContent } from '../../llm/chat/fenced';
import { TURN_FAILED_NOTICE } from '../../llm/chat/rounds';
import type { ChatMessage } from '../../llm/chat/types';
import {
  DELIVERY_BLOCK_LANGUAGE,
  proposalsFromDiff,
  type CodeProposal,
  type DeliveryProposal,
  type TreeProposal,
} from '../../llm/review/proposals';
import { CodeProposalCard } from '../review/CodeProposalCard';
import { DeliveryProposalCard } from '../review/DeliveryProposalCard';
import { TreeProposalCard } from '../review/TreeProposalCard';
import { CODE_BLOCK_REASONING } from '../../services/chat/chatActions';

export const NO_CHANGE_SENTENCE = 'This code block matches the script as it stands, so there is nothing to change.';
export const NO_BUFFER_SENTENCE =
  'The answer carries code, but this panel was not given the live script buffer, so nothing can be accepted here.';
export const CONFIRM_SENTENCE =
  'Accepting replaces the script with this proposal. The replace is not undoable from the canvas undo, and what ships next is what you accepted.';

export interface ArmedAccept {
  messageId: string;
  proposal: CodeProposal;
  /** The text the proposal was diffed from, used when no live buffer is given. */
  baseline: string | null;
  indexes: number[];
}

export interface ChatMessageViewProps {
  message: ChatMessage;
  turnRunning: boolean;
  customScript?: string;
  armed: ArmedAccept | null;
  onRetry: (messageId: string) => void;
  onArm: (armed: ArmedAccept) => void;
  onConfirm: () => void;
  onDisarm: () => void;
  onRejectCode: (proposal: CodeProposal, reason: string, indexes?: number[]) => void;
  onApplyTree: (proposal: TreeProposal) => void;
  onDismissTree: (proposal: TreeProposal, reason: string) => void;
  onApplyDelivery: (proposal: DeliveryProposal) => void;
  onDismissDelivery: (proposal: DeliveryProposal, reason: string) => void;
}

function Body({ text }: { text: string }) {
  const segments = splitFencedContent(text).filter((s) => !(s.code && s.language === DELIVERY_BLOCK_LANGUAGE));
  return (
    <div className="chat-message-body">
      {segments.map((segment, i) =>
        segment.code ? (
          <pre key={i} className="chat-code" data-language={segment.language || undefined}>
            <code>{segment.text}</code>
          </pre>
        ) : (
          segment.text
            .split(/\n\s*\n/)
            .filter((p) => p.trim() !== '')
            .map((paragraph, k) => <p key={`${i}-${k}`}>{paragraph.trim()}</p>)
        ),
      )}
    </div>
  );
}

function CopyButton({ text }: { text: string }) {
  const [state, setState] = useState<'idle' | 'copied' | 'failed'>('idle');
  const copy = async () => {
    try {
      const clipboard = globalThis.navigator?.clipboard;
      if (clipboard === undefined || typeof clipboard.writeText !== 'function') throw new Error('no clipboard');
      await clipboard.writeText(text);
      setState('copied');
    } catch {
      setState('failed');
    }
  };
  return (
    <button type="button" className="chat-copy" onClick={() => void copy()}>
      {state === 'copied' ? 'Copied' : state === 'failed' ? 'Copy failed' : 'Copy answer'}
    </button>
  );
}

export function ChatMessageView(props: ChatMessageViewProps) {
  const { message, turnRunning, customScript, armed } = props;
  if (message.role === 'system') return null;
  const blocks = message.codeBlocks ?? [];
  const armedHere = armed !== null && armed.messageId === message.id ? armed : null;
  const hasTokens = message.inputTokens !== undefined || message.outputTokens !== undefined;
  const included = (message.slices ?? []).filter((s) => s.included);
  const armCode = (proposal: CodeProposal, baseline: string | null) => (_p: CodeProposal, indexes: number[]) =>
    props.onArm({ messageId: message.id, proposal, baseline, indexes });
  const reject = (proposal: CodeProposal, reason: string, indexes?: number[]) => {
    props.onRejectCode(proposal, reason, indexes);
    props.onDisarm();
  };

  return (
    <li
      className={`chat-message chat-${message.role}${message.pending ? ' chat-pending' : ''}`}
      data-message-id={message.id}
    >
      <Body text={message.content} />
      <CopyButton text={message.content} />
      {hasTokens && (
        <p className="chat-tokens">{`Booked for this turn: ${message.inputTokens ?? 0} input · ${message.outputTokens ?? 0} output tokens.`}</p>
      )}
      {message.notice !== undefined && <p className="chat-notice">{message.notice}</p>}
      {message.notice?.startsWith(TURN_FAILED_NOTICE) && !turnRunning && (
        <button type="button" onClick={() => props.onRetry(message.id)}>
          Retry this turn
        </button>
      )}
      {blocks.length > 0 &&
        (customScript === undefined ? (
          <p className="notice chat-no-buffer">{NO_BUFFER_SENTENCE}</p>
        ) : (
          blocks.map((block) => {
            const [proposal] = proposalsFromDiff({
              id: block.id,
              baseline: customScript,
              current: block.code,
              reasoning: CODE_BLOCK_REASONING,
            });
            return proposal === undefined ? (
              <p key={block.id} className="notice chat-no-change">
                {NO_CHANGE_SENTENCE}
              </p>
            ) : (
              <CodeProposalCard
                key={block.id}
                proposal={proposal}
                onAccept={armCode(proposal, customScript)}
                onReject={reject}
              />
            );
          })
        ))}
      {(message.codeProposals ?? []).map(({ proposal, baseline }) => (
        <CodeProposalCard
          key={proposal.id}
          proposal={proposal}
          onAccept={armCode(proposal, baseline)}
          onReject={reject}
        />
      ))}
      {armedHere !== null && (
        <div className="chat-confirm" role="alertdialog" aria-label="Confirm script replacement">
          <p>{CONFIRM_SENTENCE}</p>
          <div className="proposal-actions">
            <button type="button" className="primary" onClick={props.onConfirm}>
              Replace the script
            </button>
            <button type="button" onClick={props.onDisarm}>
              Keep mine
            </button>
          </div>
        </div>
      )}
      {(message.treeProposals ?? []).map((proposal) => (
        <TreeProposalCard
          key={proposal.id}
          proposal={proposal}
          onAccept={props.onApplyTree}
          onReject={props.onDismissTree}
        />
      ))}
      {(message.deliveryProposals ?? []).map((proposal) => (
        <DeliveryProposalCard
          key={proposal.id}
          proposal={proposal}
          onAccept={props.onApplyDelivery}
          onReject={props.onDismissDelivery}
        />
      ))}
      {(message.toolRounds ?? []).length > 0 && (
        <details className="chat-details">
          <summary>Tools used</summary>
          <ul>
            {message.toolRounds!.map((round, i) => (
              <li key={i}>{`${round.name} — ${round.summary}`}</li>
            ))}
          </ul>
        </details>
      )}
      {included.length > 0 && (
        <details className="chat-details">
          <summary>Context used</summary>
          <ul>
            {included.map((slice) => (
              <li
                key={slice.id}
              >{`${slice.title} — ${slice.provenance.source}${slice.truncated ? ' (truncated)' : ''}`}</li>
            ))}
          </ul>
        </details>
      )}
    </li>
  );
}
