// Fitting a request into the model's context window by leaving out its oldest messages. The context message
// (first) and the question (last) always stay, and a tool call never stays without its results nor a result
// without its call: a provider refuses a request that breaks that pairing.

import type { LlmMessage } from '../../ipc/types';
import { estimateMessageTokens, estimateRequestTokens } from '../../providers/requestTokens';

export const COMPACT_MARKER =
  '[Context compaction: the oldest messages of this conversation were omitted to fit the model context window.]';

const carriesCalls = (m: LlmMessage | undefined) =>
  m !== undefined && m.role === 'assistant' && (m.toolCalls?.length ?? 0) > 0;

/** The span [from, to) of the oldest tool round, or null when dropping it is not allowed. */
function oldestToolRound(messages: readonly LlmMessage[]): [number, number] | null {
  const first = messages.findIndex((m) => m.role === 'tool');
  if (first < 0) return null;
  let from = first;
  if (first > 0 && carriesCalls(messages[first - 1])) from = first - 1;
  let to = first + 1;
  while (to < messages.length && messages[to]!.role === 'tool') to += 1;
  // The context message and the last message are never part of what is dropped.
  if (from === 0 || to >= messages.length) return null;
  return [from, to];
}

/** The span of the oldest history entry after the context message, or null when it would take the last one. */
function oldestEntry(messages: readonly LlmMessage[]): [number, number] | null {
  if (messages.length <= 2) return null;
  let to = 2;
  if (carriesCalls(messages[1])) while (to < messages.length && messages[to]!.role === 'tool') to += 1;
  if (to >= messages.length) return null;
  return [1, to];
}

export function compactMessages(
  messages: readonly LlmMessage[],
  budget: number,
): { messages: LlmMessage[]; dropped: number } {
  if (messages.length === 0 || estimateRequestTokens(messages) <= budget)
    return { messages: [...messages], dropped: 0 };
  const marker: LlmMessage = { role: 'user', content: COMPACT_MARKER };
  const markerCost = estimateMessageTokens(marker);
  let kept = [...messages];
  let cost = estimateRequestTokens(kept);
  let dropped = 0;
  while (cost + markerCost > budget) {
    const span = oldestToolRound(kept) ?? oldestEntry(kept);
    if (span === null) break;
    const [from, to] = span;
    cost -= estimateRequestTokens(kept.slice(from, to));
    kept = [...kept.slice(0, from), ...kept.slice(to)];
    dropped += 1;
  }
  if (dropped === 0) return { messages: [...messages], dropped: 0 };
  return { messages: [marker, ...kept], dropped };
}
