// The chat store: the one owner of the chat in the interface. It holds the project's stored conversations, the
// conversation on screen and the single turn in flight, and it saves whole documents through the conversation
// commands. It never writes the script and never changes the element tree: accepting anything is the user's
// click in the chat panel.
//
// Every outside effect (the conversation commands, the clock, randomness, the model turn) is injected, so the
// store can be driven in tests without a host; `chatStore` is the application's instance.

import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';

import { DEFAULT_PROJECT_ID } from '../../ipc/backend';
import { failureText } from '../../ipc/errors';
import { deleteConversation, listConversations, loadConversation, saveConversation } from '../../ipc/assistantCommands';
import type { ChatSummary, ConversationDocument } from '../../ipc/types';
import { NEW_CONVERSATION_TITLE, newConversationId } from './ids';
import { conversationRecord, readConversation } from './records';
import type { ChatConversation, ChatMessage, ChatStatus, FailedTurn, TurnPhase } from './types';

export const CONVERSATION_NOT_FOUND = 'That conversation could not be found.';
export const DAEMON_CONVERSATION_ID = 'chat-daemon';
export const DAEMON_CONVERSATION_TITLE = 'Review findings';

export interface ConversationDeps {
  list: (projectId: string) => Promise<ChatSummary[]>;
  load: (projectId: string, conversationId: string) => Promise<unknown>;
  save: (projectId: string, document: ConversationDocument) => Promise<unknown>;
  remove: (projectId: string, conversationId: string) => Promise<void>;
}

export interface ChatStoreDeps {
  now: () => number;
  random: () => number;
  conversations: ConversationDeps;
}

export interface ChatStateData {
  conversations: ChatSummary[];
  current: ChatConversation | null;
  turnPhase: TurnPhase;
  status: ChatStatus;
  lastError: string | null;
  failedTurn: FailedTurn | null;
}

export interface ChatActions {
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
  /** Stops the running turn; what had streamed stays. */
  stop: () => void;
}

export type ChatState = ChatStateData & ChatActions;
export type ChatStore = StoreApi<ChatState> & { deps: ChatStoreDeps; unsaved: Set<string> };

export const IDLE: TurnPhase = { kind: 'idle' };

export const defaultConversationDeps: ConversationDeps = {
  list: listConversations,
  load: loadConversation,
  save: saveConversation,
  remove: deleteConversation,
};

export function emptyConversation(now: number, random: number): ChatConversation {
  return { id: newConversationId(now, random), title: NEW_CONVERSATION_TITLE, messages: [], updatedAt: now };
}

/** Stored messages first, then the new ones the store has not seen. */
export function mergeMessages(stored: readonly ChatMessage[], fresh: readonly ChatMessage[]): ChatMessage[] {
  const ids = new Set(stored.map((m) => m.id));
  return [...stored, ...fresh.filter((m) => !ids.has(m.id))];
}

export function createChatStore(overrides: Partial<ChatStoreDeps> = {}): ChatStore {
  const deps: ChatStoreDeps = {
    now: overrides.now ?? (() => Date.now()),
    random: overrides.random ?? Math.random,
    conversations: overrides.conversations ?? defaultConversationDeps,
  };
  const projectId = DEFAULT_PROJECT_ID;
  // Conversations removed while a turn wrote into them: that turn's settle must not save them back.
  const unsaved = new Set<string>();

  const store = createStore<ChatState>()((set, get) => {
    const running = () => get().turnPhase.kind === 'running';

    /** Saves the document and refreshes the list; the caller decides what a failure means. */
    const saveDocument = async (document: ChatConversation): Promise<void> => {
      await deps.conversations.save(projectId, conversationRecord(document));
      await get().refresh(projectId);
    };

    // The copy on screen, while it is still this conversation, holds every later post as well.
    const latestOf = (document: ChatConversation): ChatConversation => {
      const shown = get().current;
      return shown !== null && shown.id === document.id ? shown : document;
    };

    const backgroundSave = async (document: ChatConversation): Promise<void> => {
      if (document.id === DAEMON_CONVERSATION_ID) {
        const stored = readConversation(await deps.conversations.load(projectId, DAEMON_CONVERSATION_ID));
        if (stored !== null) {
          const latest = latestOf(document);
          const merged = { ...latest, messages: mergeMessages(stored.messages, latest.messages), updatedAt: deps.now() };
          if (get().current?.id === DAEMON_CONVERSATION_ID) set({ current: merged });
          await saveDocument(merged);
          return;
        }
      }
      await saveDocument(latestOf(document));
    };

    return {
      conversations: [],
      current: null,
      turnPhase: IDLE,
      status: 'idle',
      lastError: null,
      failedTurn: null,

      refresh: async (id = projectId) => {
        try {
          const rows = await deps.conversations.list(id);
          set({ conversations: Array.isArray(rows) ? rows : [] });
        } catch (reason) {
          set({ lastError: failureText(reason) });
        }
      },

      newConversation: () => {
        set({ current: emptyConversation(deps.now(), deps.random()), lastError: null, failedTurn: null });
      },

      open: async (id, conversationId) => {
        if (!running()) set({ status: 'loading', lastError: null });
        let document: ChatConversation | null;
        try {
          document = readConversation(await deps.conversations.load(id, conversationId));
        } catch (reason) {
          set(running() ? { lastError: failureText(reason) } : { lastError: failureText(reason), status: 'failed' });
          return;
        }
        if (document === null) {
          set(running() ? { lastError: CONVERSATION_NOT_FOUND } : { lastError: CONVERSATION_NOT_FOUND, status: 'failed' });
          return;
        }
        set(running() ? { current: document } : { current: document, status: 'idle' });
      },

      remove: async (id, conversationId) => {
        const phase = get().turnPhase;
        if (phase.kind === 'running' && phase.conversationId === conversationId) {
          // The stopped turn settles without saving: the document it would save is being deleted.
          unsaved.add(conversationId);
          get().stop();
        }
        try {
          await deps.conversations.remove(id, conversationId);
        } catch (reason) {
          set({ lastError: failureText(reason) });
          return;
        }
        if (get().current?.id === conversationId) {
          set({ current: emptyConversation(deps.now(), deps.random()), failedTurn: null });
        }
        await get().refresh(id);
      },

      post: (message) => {
        const now = deps.now();
        const base = get().current ?? { id: DAEMON_CONVERSATION_ID, title: DAEMON_CONVERSATION_TITLE, messages: [], updatedAt: 0 };
        const document: ChatConversation = { ...base, messages: [...base.messages, { ...message, createdAt: now }], updatedAt: now };
        set({ current: document });
        void backgroundSave(document).catch(() => undefined);
      },

      appendLocal: (message) => {
        const shown = get().current;
        if (shown === null) return;
        set({ current: { ...shown, messages: [...shown.messages, message], updatedAt: deps.now() } });
      },

      stop: () => {
        const phase = get().turnPhase;
        if (phase.kind === 'running') phase.stop();
        const shown = get().current;
        const cleared = shown === null ? null : { ...shown, messages: shown.messages.map((m) => (m.pending ? { ...m, pending: false } : m)) };
        set({ turnPhase: IDLE, status: 'idle', current: cleared });
      },
    };
  });

  return Object.assign(store, { deps, unsaved });
}

export const chatStore = createChatStore();

export function useChat<T>(selector: (state: ChatState) => T): T {
  return useStore(chatStore, selector);
}
