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
import type { ChatSummary, ConversationDocument, LlmMessage } from '../../ipc/types';
import {
  contextBudgetTokens,
  getActiveProvider,
  isProviderReady,
  NO_PROVIDER_REASON,
  streamComplete,
} from '../../providers';
import { projectStore } from '../../store/projectStore';
import { assembleContextFromStores } from '../context/fromStores';
import { buildContextMessage } from '../context/sealing';
import type { ContextSlice } from '../context/types';
import { executeTool } from '../tools';
import { deliveryProposalsFrom, extractFencedCodeBlocks } from './fenced';
import { NEW_CONVERSATION_TITLE, newConversationId, newMessageId, titleFromQuestion } from './ids';
import { conversationRecord, readConversation } from './records';
import {
  joinParts,
  runRounds,
  STREAM_STOPPED_MESSAGE,
  TURN_FAILED_NOTICE,
  TurnFailure,
  type RoundDeps,
  type TurnOutcome,
} from './rounds';
import type { ChatConversation, ChatIntent, ChatMessage, ChatStatus, FailedTurn, TurnPhase, TurnResume } from './types';

export const CONVERSATION_NOT_FOUND = 'That conversation could not be found.';
export const DAEMON_CONVERSATION_ID = 'chat-daemon';
export const DAEMON_CONVERSATION_TITLE = 'Review findings';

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
  /** Runs one turn: the question, the assembled context, the model's rounds, and a save of the whole document. */
  send: (text: string, intent?: ChatIntent) => Promise<void>;
  /** Asks the question of a failed turn again, from the round that failed when that is still known. */
  retry: (messageId: string) => Promise<void>;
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

export const NOT_SAVED_AFTER_ANSWER =
  'The answer is complete, but this conversation could not be saved, so it will be gone after a restart: ';
export const NOT_SAVED = 'This conversation could not be saved, so it will be gone after a restart: ';

export const defaultTurnDeps: TurnDeps = {
  hasProvider: isProviderReady,
  isProviderReady,
  contextWindow: () => {
    const window = getActiveProvider()?.capabilities.maxContext;
    return typeof window === 'number' && Number.isFinite(window) && window > 0 ? window : null;
  },
  stream: streamComplete,
  toolContext: () => {
    const state = projectStore.getState();
    const { tokens, themes, defaultThemeId } = state.site;
    return {
      tree: state.tree,
      registry: state.snippets,
      tokens,
      ...(themes !== undefined ? { themes } : {}),
      ...(defaultThemeId !== undefined ? { defaultThemeId } : {}),
    };
  },
  executeTool: (name, args, context) => executeTool(name, args, context),
  budgetTokens: contextBudgetTokens,
  assemble: (query, budget) => assembleContextFromStores(query, budget),
  selection: () => projectStore.getState().selection,
  schedule: (flush) => {
    setTimeout(flush, 16);
  },
};

const errorText = (reason: unknown): string => (reason instanceof Error ? reason.message : failureText(reason));

/** The fields a finished turn writes on its answer. */
export function finishedFields(messageId: string, outcome: TurnOutcome): Partial<ChatMessage> {
  const delivery = deliveryProposalsFrom(messageId, outcome.text);
  const codeBlocks = extractFencedCodeBlocks(messageId, outcome.text).filter(
    (block) => block.language !== 'mx-delivery',
  );
  return {
    content: outcome.text,
    pending: false,
    codeBlocks,
    deliveryProposals: delivery.length > 0 ? delivery : undefined,
    toolRounds: outcome.toolRounds.length > 0 ? outcome.toolRounds : undefined,
    inputTokens: outcome.inputTokens > 0 ? outcome.inputTokens : undefined,
    outputTokens: outcome.outputTokens > 0 ? outcome.outputTokens : undefined,
    notice: outcome.notices.length > 0 ? outcome.notices.join(' ') : undefined,
  };
}

/** Writes the patch, dropping members it sets to undefined. */
function patched(message: ChatMessage, patch: Partial<ChatMessage>): ChatMessage {
  const next: Record<string, unknown> = { ...message, ...patch };
  for (const key of Object.keys(next)) if (next[key] === undefined) delete next[key];
  return next as unknown as ChatMessage;
}

export function createChatStore(overrides: Partial<ChatStoreDeps> = {}): ChatStore {
  const deps: ChatStoreDeps = {
    now: overrides.now ?? (() => Date.now()),
    random: overrides.random ?? Math.random,
    conversations: overrides.conversations ?? defaultConversationDeps,
    turn: overrides.turn ?? defaultTurnDeps,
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
          const merged = {
            ...latest,
            messages: mergeMessages(stored.messages, latest.messages),
            updatedAt: deps.now(),
          };
          if (get().current?.id === DAEMON_CONVERSATION_ID) set({ current: merged });
          await saveDocument(merged);
          return;
        }
      }
      await saveDocument(latestOf(document));
    };

    // A review surfaces all its findings at once, each a post: one background save per conversation runs at a
    // time, and the posts made meanwhile go with one more save of the newest copy. A save per post would carry
    // the whole growing conversation across the bridge once per finding, hundreds of times for a large page.
    const queuedSaves = new Map<string, { next: ChatConversation | null }>();
    const queueBackgroundSave = (document: ChatConversation): void => {
      const queued = queuedSaves.get(document.id);
      if (queued !== undefined) {
        queued.next = document;
        return;
      }
      const entry: { next: ChatConversation | null } = { next: document };
      queuedSaves.set(document.id, entry);
      void (async () => {
        while (entry.next !== null) {
          const each = entry.next;
          entry.next = null;
          await backgroundSave(each).catch(() => undefined);
        }
        queuedSaves.delete(document.id);
      })();
    };

    /**
     * One running turn's own document. Every write patches the answer in a base document: the copy on screen
     * while it is this conversation and still holds the answer (so posts made beside the turn are kept),
     * otherwise the turn's own copy. The result reaches the screen only while this conversation is shown.
     */
    const turnWriter = (initial: ChatConversation, messageId: string) => {
      let document = initial;
      let buffered = '';
      let scheduled = false;
      let streamedRound: number | null = null;
      let streamedAny = false;
      const write = (change: (message: ChatMessage) => ChatMessage) => {
        const shown = get().current;
        const onScreen = shown !== null && shown.id === document.id;
        const base = onScreen && shown.messages.some((m) => m.id === messageId) ? shown : document;
        document = { ...base, messages: base.messages.map((m) => (m.id === messageId ? change(m) : m)) };
        if (onScreen) set({ current: document });
      };
      const flush = () => {
        scheduled = false;
        if (buffered === '') return;
        const piece = buffered;
        buffered = '';
        write((m) => ({ ...m, content: m.content + piece }));
      };
      return {
        document: () => document,
        piece: (text: string, round: number) => {
          // A later round's text starts a new paragraph, as it will in the finished answer.
          if (streamedRound !== null && round !== streamedRound && streamedAny) buffered += '\n\n';
          streamedRound = round;
          if (text.trim() !== '') streamedAny = true;
          buffered += text;
          if (!scheduled) {
            scheduled = true;
            deps.turn.schedule(flush);
          }
        },
        patch: (fields: Partial<ChatMessage>) => {
          flush();
          write((m) => patched(m, fields));
        },
        /** Drops pieces not yet written: after a stop nothing more reaches the answer. */
        discard: () => {
          buffered = '';
        },
      };
    };

    const saveAfterTurn = async (document: ChatConversation, owner: TurnPhase, prefix: string): Promise<void> => {
      if (unsaved.has(document.id)) return;
      try {
        await saveDocument(document);
      } catch (reason) {
        // A good answer stays a good answer: the failure is the save's, said as such, never the turn's.
        const phase = get().turnPhase;
        if (phase === owner || phase.kind === 'idle') set({ lastError: `${prefix}${errorText(reason)}` });
      }
    };

    const runTurn = async (input: {
      conversation: ChatConversation;
      messageId: string;
      phase: Extract<TurnPhase, { kind: 'running' }>;
      setRoundStop: (stop: () => void) => void;
      question: string;
      intent: ChatIntent;
      start: () => Promise<{
        request: LlmMessage[];
        round: number;
        prose: string[];
        toolRounds: TurnResume['toolRounds'];
      }>;
    }): Promise<void> => {
      const { phase, messageId, question, intent } = input;
      const writer = turnWriter(input.conversation, messageId);
      const owns = () => get().turnPhase === phase;
      let resume: TurnResume | null = null;
      try {
        const start = await input.start();
        const outcome = await runRounds({ ...start, intent }, deps.turn, {
          onPiece: (piece, round) => writer.piece(piece, round),
          onStop: (stop) =>
            input.setRoundStop(() => {
              writer.discard();
              stop();
            }),
        });
        writer.patch(finishedFields(messageId, outcome));
        if (owns()) set({ turnPhase: IDLE, status: 'idle', failedTurn: null });
        await saveAfterTurn(writer.document(), phase, NOT_SAVED_AFTER_ANSWER);
      } catch (reason) {
        const message = errorText(reason);
        if (message === STREAM_STOPPED_MESSAGE) {
          writer.patch({ pending: false });
          if (owns()) set({ turnPhase: IDLE, status: 'idle' });
          await saveAfterTurn(writer.document(), phase, NOT_SAVED);
          return;
        }
        resume = reason instanceof TurnFailure ? reason.resume : null;
        writer.patch({
          content: resume === null ? '' : joinParts([...resume.prose, resume.partial]),
          pending: false,
          notice: `${TURN_FAILED_NOTICE}${message}`,
        });
        if (owns()) {
          set({
            turnPhase: IDLE,
            status: 'failed',
            lastError: message,
            failedTurn: { messageId, question, intent, resume },
          });
        }
        await saveAfterTurn(writer.document(), phase, NOT_SAVED);
      }
    };

    /** A phase whose stop is the stop of whichever round is streaming. */
    const newPhase = (conversationId: string) => {
      let roundStop: (() => void) | null = null;
      let stopped = false;
      const phase = {
        kind: 'running' as const,
        conversationId,
        stop: () => {
          stopped = true;
          roundStop?.();
        },
      };
      const setRoundStop = (stop: () => void) => {
        roundStop = stop;
        if (stopped) stop();
      };
      return { phase, setRoundStop };
    };

    const seedAnswer = (slices?: ContextSlice[]): ChatMessage => ({
      id: newMessageId(deps.now(), deps.random()),
      role: 'assistant',
      content: '',
      createdAt: deps.now(),
      pending: true,
      ...(slices !== undefined && slices.length > 0 ? { slices } : {}),
    });

    const contextRequest = async (question: string, intent: ChatIntent, history: LlmMessage[]) => {
      const slices = await deps.turn.assemble(
        { text: question, intent, selection: deps.turn.selection() },
        deps.turn.budgetTokens(),
      );
      return { slices, request: [{ role: 'user', content: buildContextMessage(slices) }, ...history] as LlmMessage[] };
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
          set(
            running() ? { lastError: CONVERSATION_NOT_FOUND } : { lastError: CONVERSATION_NOT_FOUND, status: 'failed' },
          );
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
        const base = get().current ?? {
          id: DAEMON_CONVERSATION_ID,
          title: DAEMON_CONVERSATION_TITLE,
          messages: [],
          updatedAt: 0,
        };
        const document: ChatConversation = {
          ...base,
          messages: [...base.messages, { ...message, createdAt: now }],
          updatedAt: now,
        };
        set({ current: document });
        queueBackgroundSave(document);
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
        const cleared =
          shown === null
            ? null
            : { ...shown, messages: shown.messages.map((m) => (m.pending ? { ...m, pending: false } : m)) };
        set({ turnPhase: IDLE, status: 'idle', current: cleared });
      },

      send: async (text, intent = 'implement') => {
        const question = typeof text === 'string' ? text.trim() : '';
        if (running() || question === '') return;
        const now = deps.now();
        const base = get().current ?? emptyConversation(now, deps.random());
        const user: ChatMessage = {
          id: newMessageId(now, deps.random()),
          role: 'user',
          content: question,
          createdAt: now,
        };
        let conversation: ChatConversation = {
          ...base,
          title: base.messages.length === 0 ? titleFromQuestion(question) : base.title,
          messages: [...base.messages, user],
          updatedAt: now,
        };
        const { phase, setRoundStop } = newPhase(conversation.id);
        set({ current: conversation, turnPhase: phase, status: 'streaming', lastError: null, failedTurn: null });

        if (!deps.turn.hasProvider()) {
          const answer: ChatMessage = {
            id: newMessageId(deps.now(), deps.random()),
            role: 'assistant',
            content: NO_PROVIDER_REASON,
            createdAt: deps.now(),
          };
          conversation = { ...(get().current?.id === conversation.id ? get().current! : conversation) };
          conversation = { ...conversation, messages: [...conversation.messages, answer] };
          set({
            current: conversation,
            ...(get().turnPhase === phase ? { turnPhase: IDLE, status: 'idle' as const } : {}),
          });
          await saveAfterTurn(conversation, phase, NOT_SAVED);
          return;
        }

        const history: LlmMessage[] = conversation.messages
          .filter((m) => m.role === 'user' || m.role === 'assistant')
          .map((m) => ({ role: m.role, content: m.content }));
        // An assembly that cannot run fails the turn like any other failure, with nothing to resume.
        let assembled: { slices: ContextSlice[]; request: LlmMessage[] } | null = null;
        let failure: unknown = null;
        try {
          assembled = await contextRequest(question, intent, history);
        } catch (reason) {
          failure = reason;
        }
        const answer = seedAnswer(assembled?.slices);
        const shown = get().current?.id === conversation.id ? get().current! : conversation;
        conversation = { ...shown, messages: [...shown.messages, answer] };
        if (get().current?.id === conversation.id) set({ current: conversation });
        await runTurn({
          conversation,
          messageId: answer.id,
          phase,
          setRoundStop,
          question,
          intent,
          start: async () => {
            if (assembled === null) throw failure;
            return { request: assembled.request, round: 1, prose: [], toolRounds: [] };
          },
        });
      },

      retry: async (messageId) => {
        const shown = get().current;
        if (running() || shown === null) return;
        const index = shown.messages.findIndex((m) => m.id === messageId);
        if (index < 0) return;
        const before = shown.messages.slice(0, index);
        const question = [...before].reverse().find((m) => m.role === 'user');
        if (question === undefined) return;
        const failed = get().failedTurn;
        const resumed = failed !== null && failed.messageId === messageId ? failed : null;
        const intent: ChatIntent = resumed?.intent ?? 'implement';
        const history: LlmMessage[] = before
          .filter((m) => m.role === 'user' || m.role === 'assistant')
          .map((m) => ({ role: m.role, content: m.content }));
        const answer = seedAnswer();
        const conversation: ChatConversation = {
          ...shown,
          messages: [...shown.messages, answer],
          updatedAt: deps.now(),
        };
        const { phase, setRoundStop } = newPhase(conversation.id);
        set({ current: conversation, turnPhase: phase, status: 'streaming', lastError: null });
        const resume = resumed?.resume ?? null;
        await runTurn({
          conversation,
          messageId: answer.id,
          phase,
          setRoundStop,
          question: question.content,
          intent,
          start: async () => {
            if (resume !== null) {
              return {
                request: resume.messages,
                round: resume.round,
                prose: resume.prose,
                toolRounds: resume.toolRounds,
              };
            }
            const { request } = await contextRequest(question.content, intent, history);
            return { request, round: 1, prose: [], toolRounds: [] };
          },
        });
      },
    };
  });

  return Object.assign(store, { deps, unsaved });
}

export const chatStore = createChatStore();

export function useChat<T>(selector: (state: ChatState) => T): T {
  return useStore(chatStore, selector);
}
