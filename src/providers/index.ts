// The interface's one door to a model: `complete`, `streamComplete` and a few questions about readiness. The
// layer keeps no state between calls; the selection, the configuration and the spend are read from the
// provider settings at the moment of use.

import { hasApplicationShell } from '../ipc/backend';
import { invokeLlmStream, LLM_COMMANDS, newCallId } from '../ipc/llm';
import {
  buildStreamRequest,
  type CompleteOptions,
  type CompleteResult,
  extractFallbackToolCalls,
  getAdapter,
  NO_PROVIDER_REASON,
  type Provider,
} from './providers';
import { estimateRequestTokens, estimateTokens } from './requestTokens';
import { readProviderSettings } from './settings';
import { recordUsage } from './usage';

export {
  COMPATIBILITIES,
  contextBudgetTokens,
  getAdapter,
  listAdapters,
  NO_PROVIDER_REASON,
  type Compatibility,
  type CompleteOptions,
  type CompleteResult,
  type Message,
  type Provider,
  type ToolCall,
  type ToolDef,
} from './providers';
export { LLM_COMMANDS };
export { recordUsage } from './usage';

export function getActiveProvider(): Provider | null {
  const { selected } = readProviderSettings();
  return selected === null ? null : getAdapter(selected);
}

/** Selection is the only gate: a selected provider without a key fails at call time with the host's sentence. */
export function isProviderReady(): boolean {
  return readProviderSettings().selected !== null;
}

export function requireProvider(): Provider {
  const provider = getActiveProvider();
  if (provider === null) throw new Error(NO_PROVIDER_REASON);
  return provider;
}

export function isReviewAssistEnabled(): boolean {
  return readProviderSettings().reviewAssistEnabled;
}

export function canReviewWithModel(): boolean {
  return isReviewAssistEnabled() && isProviderReady() && hasApplicationShell();
}

export async function complete(options: CompleteOptions): Promise<CompleteResult> {
  const provider = getActiveProvider();
  if (provider === null) {
    return {
      text: '',
      inputTokens: 0,
      outputTokens: 0,
      toolCalls: [],
      stopReason: 'no-provider',
      notice: NO_PROVIDER_REASON,
    };
  }
  return provider.complete(options);
}

/**
 * Streams one call to the selected provider. Answers the stop function at once; stopping ends the listening
 * and the host's reading, and books an estimate of what the provider spent, since a stopped or timed-out
 * stream never reports its counts.
 */
export async function streamComplete(options: CompleteOptions): Promise<() => void> {
  const provider = getActiveProvider();
  if (provider === null) {
    options.onError?.(NO_PROVIDER_REASON);
    return () => {};
  }
  if (!provider.capabilities.streaming) {
    provider.complete({ ...options, onDone: options.onDone ?? (() => {}) }).catch((reason: unknown) => {
      options.onError?.(reason instanceof Error ? reason.message : String(reason));
    });
    return () => {};
  }
  const request = buildStreamRequest(provider, { ...options, callId: newCallId() });
  const fallbackTools = provider.capabilities.toolCalls ? [] : (options.tools ?? []);
  let received = '';
  const book = (input: number, output: number, cached: number) => {
    if (options.projectId === undefined) return;
    recordUsage(options.projectId, provider.kind, input, output, {
      model: request.model,
      feature: options.feature,
      cachedInputTokens: cached,
    });
  };
  return invokeLlmStream(request, {
    onChunk: (piece) => {
      received += piece;
      options.onChunk?.(piece);
    },
    onError: (sentence) => options.onError?.(sentence),
    onAbandoned: () => book(estimateRequestTokens(request.messages), estimateTokens(received), 0),
    onDone: (answer) => {
      const result: CompleteResult = {
        ...answer,
        toolCalls: [...answer.toolCalls, ...extractFallbackToolCalls(answer.text, fallbackTools)],
      };
      book(answer.inputTokens, answer.outputTokens, answer.cachedInputTokens ?? 0);
      options.onDone?.(result);
    },
  });
}
