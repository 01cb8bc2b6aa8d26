// A model provider for the chat tests, speaking the provider layer's streamed call: pieces through
// `onChunk`, then `onDone` with the whole answer (text, token counts, tool calls) or `onError` with the
// host's sentence, and a stop function answered at once. Each call plays the next scripted round and records
// the request it was sent. Not part of the application.

import type { LlmMessage, LlmToolCall } from '../../ipc/types';
import type { CompleteOptions, CompleteResult } from '../../providers/providers';

export interface ScriptedRound {
  pieces?: string[];
  toolCalls?: LlmToolCall[];
  error?: string;
  /** Streams the pieces, then waits for `release` (or a stop) instead of finishing. */
  hold?: boolean;
  notice?: string;
  inputTokens?: number;
  outputTokens?: number;
}

export interface FakeProvider {
  stream: (options: CompleteOptions) => Promise<() => void>;
  /** The messages of every call, in order. */
  requests: LlmMessage[][];
  tools: string[][];
  stops: number;
  /** Finishes a held round as scripted. */
  release: () => void;
}

export function fakeProvider(script: ScriptedRound[] | ((call: number) => ScriptedRound)): FakeProvider {
  let pending: (() => void) | null = null;
  const fake: FakeProvider = {
    requests: [],
    tools: [],
    stops: 0,
    release: () => {
      const run = pending;
      pending = null;
      run?.();
    },
    stream: async (options) => {
      const call = fake.requests.length;
      fake.requests.push(structuredClone(options.messages));
      fake.tools.push((options.tools ?? []).map((t) => t.name));
      const round =
        typeof script === 'function' ? script(call + 1) : (script[call] ?? { pieces: ['(no more script)'] });
      let live = true;
      const finish = () => {
        if (!live) return;
        if (round.error !== undefined) {
          options.onError?.(round.error);
          return;
        }
        const text = (round.pieces ?? []).join('');
        const result: CompleteResult = {
          text,
          inputTokens: round.inputTokens ?? 10,
          outputTokens: round.outputTokens ?? text.length,
          toolCalls: round.toolCalls ?? [],
          stopReason: round.toolCalls?.length ? 'tool_use' : 'end_turn',
          ...(round.notice !== undefined ? { notice: round.notice } : {}),
        };
        options.onDone?.(result);
      };
      setTimeout(() => {
        for (const piece of round.pieces ?? []) if (live) options.onChunk?.(piece);
        if (round.hold) pending = finish;
        else finish();
      }, 0);
      return () => {
        live = false;
        fake.stops += 1;
      };
    },
  };
  return fake;
}

export function call(id: string, name: string, args: unknown): LlmToolCall {
  return { id, name, arguments: typeof args === 'string' ? args : JSON.stringify(args) };
}
