// The rounds of one chat turn: stream the request, run the tools the model asks for, and ask again, for at
// most four tool rounds; the fifth answer is final whatever it asks. A provider failure carries the point the
// turn can resume from, so a retry neither pays again for the rounds already answered nor runs their tools
// twice.

import type { LlmMessage, LlmToolCall } from '../../ipc/types';
import type { CompleteOptions, CompleteResult } from '../../providers/providers';
import { toolDefsFor, type ToolContext, type ToolOutcome } from '../tools';
import { compactMessages } from './compaction';
import type { ChatToolRound, TurnResume } from './types';

export const MAX_TOOL_ROUNDS = 4;
export const TOOL_OUTPUT_LIMIT = 4000;
export const TOOL_OUTPUT_TRUNCATED =
  '…[truncated by the app: the tool outcome was cut off at the character limit above.]';
export const ANSWER_RESERVE_TOKENS = 1024;
export const STREAM_STOPPED_MESSAGE = 'The answer was stopped before it finished.';
export const TURN_FAILED_NOTICE = 'The turn failed before it finished: ';
const SUMMARY_LIMIT = 160;
/** Characters of one tool call's arguments a tool reads; no tool takes more than a few short fields. */
export const TOOL_ARGUMENTS_LIMIT = 100_000;
/** What goes back to the model in place of arguments over the limit, so the next request does not carry them. */
const OVERSIZED_ARGUMENTS = '{}';

export function oversizedArgumentsSentence(name: string, length: number): string {
  return `The arguments for ${name} were ${length.toLocaleString('en')} characters long, more than the ${TOOL_ARGUMENTS_LIMIT.toLocaleString('en')} a tool reads, so the call was refused. Call it again with short arguments.`;
}

export interface RoundDeps {
  /** The provider's declared context window, or null when it declares none; read once per turn. */
  contextWindow: () => number | null;
  isProviderReady: () => boolean;
  stream: (options: CompleteOptions) => Promise<() => void>;
  toolContext: () => ToolContext;
  executeTool: (name: string, args: string, context: ToolContext) => Promise<ToolOutcome>;
}

export interface RoundStart {
  request: LlmMessage[];
  round: number;
  prose: string[];
  toolRounds: ChatToolRound[];
  intent: string;
}

export interface RoundHooks {
  /** A streamed piece, in order, with the round it belongs to. */
  onPiece: (piece: string, round: number) => void;
  /** The stop of the round now streaming; calling it settles the round with the stop message. */
  onStop: (stop: () => void) => void;
}

export interface TurnOutcome {
  text: string;
  inputTokens: number;
  outputTokens: number;
  notices: string[];
  toolRounds: ChatToolRound[];
}

/** A provider failure, with the point the turn can resume from. */
export class TurnFailure extends Error {
  constructor(
    message: string,
    readonly resume: TurnResume | null,
  ) {
    super(message);
  }
}

export function joinParts(parts: readonly string[]): string {
  return parts.filter((part) => part.trim() !== '').join('\n\n');
}

export function serialiseOutcome(outcome: ToolOutcome): string {
  const text = JSON.stringify(outcome) ?? 'null';
  return text.length > TOOL_OUTPUT_LIMIT ? `${text.slice(0, TOOL_OUTPUT_LIMIT)}${TOOL_OUTPUT_TRUNCATED}` : text;
}

export function toolRoundOf(name: string, outcome: ToolOutcome): ChatToolRound {
  const summary = outcome.ok ? 'ran' : outcome.reason;
  return { name, summary: summary.length > SUMMARY_LIMIT ? `${summary.slice(0, SUMMARY_LIMIT)}…` : summary };
}

function streamRound(
  round: number,
  deps: RoundDeps,
  options: Omit<CompleteOptions, 'onChunk' | 'onDone' | 'onError'>,
  hooks: RoundHooks,
  streamed: { text: string },
): Promise<CompleteResult> {
  return new Promise<CompleteResult>((resolve, reject) => {
    let settled = false;
    let stopStream: (() => void) | null = null;
    let stopAsked = false;
    const settle = (run: () => void) => {
      if (settled) return;
      settled = true;
      run();
    };
    hooks.onStop(() => {
      stopAsked = true;
      stopStream?.();
      settle(() => reject(new Error(STREAM_STOPPED_MESSAGE)));
    });
    deps
      .stream({
        ...options,
        onChunk: (piece) => {
          if (settled) return;
          streamed.text += piece;
          hooks.onPiece(piece, round);
        },
        onDone: (result) => settle(() => resolve(result)),
        onError: (sentence) => settle(() => reject(new Error(sentence))),
      })
      .then(
        (stop) => {
          stopStream = stop;
          if (stopAsked) stop();
        },
        (reason: unknown) => settle(() => reject(reason instanceof Error ? reason : new Error(String(reason)))),
      );
  });
}

export async function runRounds(start: RoundStart, deps: RoundDeps, hooks: RoundHooks): Promise<TurnOutcome> {
  const window = deps.contextWindow();
  const tools = toolDefsFor(start.intent);
  let request = [...start.request];
  const prose = [...start.prose];
  const toolRounds = [...start.toolRounds];
  const notices: string[] = [];
  let inputTokens = 0;
  let outputTokens = 0;
  for (let round = start.round; round <= MAX_TOOL_ROUNDS + 1; round += 1) {
    const sent =
      window !== null && window > 0 ? compactMessages(request, window - ANSWER_RESERVE_TOKENS).messages : request;
    const streamed = { text: '' };
    let answer: CompleteResult;
    try {
      answer = await streamRound(
        round,
        deps,
        { messages: sent, tools, projectId: 'default', feature: 'chat' },
        hooks,
        streamed,
      );
    } catch (reason) {
      const message = reason instanceof Error ? reason.message : String(reason);
      if (message === STREAM_STOPPED_MESSAGE) throw reason;
      throw new TurnFailure(message, {
        messages: request,
        round,
        prose: [...prose],
        toolRounds: [...toolRounds],
        partial: streamed.text,
      });
    }
    inputTokens += numberOr0(answer.inputTokens);
    outputTokens += numberOr0(answer.outputTokens);
    if (typeof answer.notice === 'string' && answer.notice !== '' && !notices.includes(answer.notice))
      notices.push(answer.notice);
    const text = typeof answer.text === 'string' ? answer.text : '';
    const calls: LlmToolCall[] = Array.isArray(answer.toolCalls) ? answer.toolCalls : [];
    if (calls.length > 0 && deps.isProviderReady() && round <= MAX_TOOL_ROUNDS) {
      const results: LlmMessage[] = [];
      const sentCalls: LlmToolCall[] = [];
      for (const call of calls) {
        const args = typeof call.arguments === 'string' ? call.arguments : '';
        const oversized = args.length > TOOL_ARGUMENTS_LIMIT;
        const outcome: ToolOutcome = oversized
          ? { ok: false, reason: oversizedArgumentsSentence(call.name, args.length) }
          : await deps.executeTool(call.name, args, deps.toolContext());
        results.push({ role: 'tool', toolCallId: call.id, content: serialiseOutcome(outcome) });
        toolRounds.push(toolRoundOf(call.name, outcome));
        sentCalls.push(oversized ? { ...call, arguments: OVERSIZED_ARGUMENTS } : call);
      }
      if (text.trim() !== '') prose.push(text);
      request = [...request, { role: 'assistant', content: text, toolCalls: sentCalls }, ...results];
      continue;
    }
    return { text: joinParts([...prose, text]), inputTokens, outputTokens, notices, toolRounds };
  }
  // Unreachable: the last round always returns.
  return { text: joinParts(prose), inputTokens, outputTokens, notices, toolRounds };
}

function numberOr0(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}
