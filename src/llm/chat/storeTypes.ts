// The chat store's types: what it is given (every outside effect, so a test drives it without a host), the data
// it holds, and its actions.

import type { StoreApi } from 'zustand/vanilla';

import type { ChatSummary, ConversationDocument } from '../../ipc/types';
import type { ContextSlice } from '../context/types';
import type { RoundDeps } from './rounds';
import type { ChatConversation, ChatIntent, ChatMessage, ChatStatus, FailedTurn, TurnPhase } from './types';

export interface ConversationDeps {
  list: (projectId: string) => Promise<ChatSummary[]>;
  load: (projectId: string, conversationId: string) => Promise<unknown>;
  save: (projectId: string, document: ConversationDocument) => Promise<unknown>;
  remove: (projectId: string, conversationId: string) => Promise<void>;
}

export interface TurnDeps extends RoundDeps {
  /** Whether a provider is selected at all. */
  hasProvider: () => boolean;
  budgetTokens: () => number;
  assemble: (
    query: { text: string; intent: ChatIntent; selection: readonly string[] },
    budget: number,
  ) => Promise<ContextSlice[]>;
  selection: () => readonly string[];
  /** Runs `flush` soon: streamed pieces are written to the screen in batches, not one store write each. */
  schedule: (flush: () => void) => void;
}

export interface ChatStoreDeps {
  now: () => number;
  random: () => number;
  conversations: ConversationDeps;
  turn: TurnDeps;
}

export interface ChatStateData {
  conversations: ChatSummary[];
  current: ChatConversation | null;
  turnPhase: TurnPhase;
  status: ChatStatus;
  lastError: string | null;
  failedTurn: FailedTurn | null;
}

export interface ConversationActions {
  refresh: (projectId?: string) => Promise<void>;
  newConversation: () => void;
  open: (projectId: string, conversationId: string) => Promise<void>;
  remove: (projectId: string, conversationId: string) => Promise<void>;
  /**
   * Appends a message to the conversation on screen, or to the review conversation when none is open, then
   * saves in the background; every failure of that save is ignored.
   */
  post: (message: Omit<ChatMessage, 'createdAt'>) => void;
  /** Appends a message to the conversation on screen without saving it: it goes with the next save. */
  appendLocal: (message: ChatMessage) => void;
}

export interface TurnActions {
  /** Stops the running turn; what had streamed stays. */
  stop: () => void;
  /** Runs one turn: the question, the assembled context, the model's rounds, and a save of the whole document. */
  send: (text: string, intent?: ChatIntent) => Promise<void>;
  /** Asks the question of a failed turn again, from the round that failed when that is still known. */
  retry: (messageId: string) => Promise<void>;
}

export type ChatActions = ConversationActions & TurnActions;

export type ChatState = ChatStateData & ChatActions;
export type ChatStore = StoreApi<ChatState> & { deps: ChatStoreDeps; unsaved: Set<string> };

export const IDLE: TurnPhase = { kind: 'idle' };
