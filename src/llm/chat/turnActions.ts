// The chat store's turn actions: one question asked of the model, its answer streamed into the conversation,
// stopped, or asked again after a failure, and the whole document saved when the turn settles.

import type { LlmMessage } from '../../ipc/types';
import { buildContextMessage } from '../context/sealing';
import type { ContextSlice } from '../context/types';
import { NO_PROVIDER_REASON } from '../../providers';
import { deliveryProposalsFrom, extractFencedCodeBlocks } from './fenced';
import { newMessageId, titleFromQuestion } from './ids';
import {
  joinParts,
  runRounds,
  STREAM_STOPPED_MESSAGE,
  TURN_FAILED_NOTICE,
  TurnFailure,
  type TurnOutcome,
} from './rounds';
import { emptyConversation, errorText, NOT_SAVED, NOT_SAVED_AFTER_ANSWER, type ChatContext } from './storeContext';
import { IDLE, type TurnActions } from './storeTypes';
import type { ChatConversation, ChatIntent, ChatMessage, TurnPhase, TurnResume } from './types';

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

export function turnActions(ctx: ChatContext): TurnActions {
  const { deps, get, set, running, saveAfterTurn } = ctx;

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
        // The failed answer says why, beside its Retry: the panel's error line would say it a second time.
        set({
          turnPhase: IDLE,
          status: 'failed',
          lastError: null,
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
}
