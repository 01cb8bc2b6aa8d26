// The chat's records: a message on screen (the stored record plus what a turn attached to it), a turn's
// phase, and the point a failed turn can be resumed from.

import type { ChatMessageRecord, LlmMessage, LlmToolCall } from '../../ipc/types';
import type { ContextSlice } from '../context/types';
import type { CodeProposal, DeliveryProposal, TreeProposal } from '../review/proposals';

export type ChatIntent = 'implement' | 'fix' | 'explain';
export const CHAT_INTENTS: readonly ChatIntent[] = ['implement', 'fix', 'explain'];

export interface ChatCodeBlock {
  id: string;
  language: string;
  code: string;
}

export interface ChatToolRound {
  name: string;
  summary: string;
}

export interface ChatCodeProposal {
  proposal: CodeProposal;
  /** The buffer text the proposal was diffed from. */
  baseline: string;
}

export interface ChatMessage extends ChatMessageRecord {
  codeProposals?: ChatCodeProposal[];
  treeProposals?: TreeProposal[];
  /** In memory only. */
  deliveryProposals?: DeliveryProposal[];
  slices?: ContextSlice[];
  codeBlocks?: ChatCodeBlock[];
  /** In memory only. */
  toolRounds?: ChatToolRound[];
  inputTokens?: number;
  outputTokens?: number;
  notice?: string;
  /** In memory only: true while the answer streams. */
  pending?: boolean;
}

export interface ChatConversation {
  id: string;
  title: string;
  messages: ChatMessage[];
  updatedAt: number;
}

export interface TurnResume {
  /** The request the failed round was about to send, before compaction. */
  messages: LlmMessage[];
  round: number;
  prose: string[];
  toolRounds: ChatToolRound[];
  /** What the failed round streamed before it failed. */
  partial: string;
}

export interface FailedTurn {
  messageId: string;
  question: string;
  intent: ChatIntent;
  resume: TurnResume | null;
}

export type TurnPhase = { kind: 'idle' } | { kind: 'running'; conversationId: string; stop: () => void };

export type ChatStatus = 'idle' | 'loading' | 'streaming' | 'failed';

export type { LlmMessage, LlmToolCall };
