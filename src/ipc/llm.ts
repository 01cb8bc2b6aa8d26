// The command door of the model provider calls. The host holds the keys and
// speaks to the provider; this layer sends the call record, waits under a
// deadline, and narrows the answer so a malformed reply never throws later.
// A key passes through `invokeLlmSaveKey` as an argument only and is never kept.

import { callBackend, hasApplicationShell } from './backend';
import { failureText } from './errors';
import { subscribe, type Unsubscribe } from './events';
import { finiteNumberOr, isPlainObject, stringEntries, textOr } from './narrow';
import {
  COMMANDS,
  type LlmCompleteRequest,
  type LlmCompleteResponse,
  type LlmToolCall,
  type ProviderKind,
} from './types';

/** The provider commands and the event topics of a streamed call; an event's full name is topic, "-", call id. */
export const LLM_COMMANDS = {
  complete: COMMANDS.llmComplete,
  stream: COMMANDS.llmStream,
  saveKey: COMMANDS.llmSaveKey,
  deleteKey: COMMANDS.llmDeleteKey,
  keyStatus: COMMANDS.llmKeyStatus,
  listModels: COMMANDS.llmListModels,
  streamStop: COMMANDS.llmStreamStop,
  chunkEvent: 'llm-chunk',
  doneEvent: 'llm-done',
  errorEvent: 'llm-error',
} as const;

/** How long a call may go without any sign of the provider. */
export const PROVIDER_TIMEOUT_MS = 120_000;

export const NO_BACKEND_PROVIDER_SENTENCE =
  'No desktop backend is running, so no provider can be reached. Canvas, library and export all work without one.';

export function providerTimeoutSentence(deadlineMs: number = PROVIDER_TIMEOUT_MS): string {
  const seconds = Math.round(deadlineMs / 1000);
  return (
    `The provider did not answer within ${seconds} seconds, so the request was given up on. ` +
    "Check the connection or the provider's endpoint, then try again."
  );
}

/** A fresh id for the events of one streamed call. */
export function newCallId(now: number = Date.now()): string {
  return `call-${now}-${Math.floor(Math.random() * 100_000)}`;
}

// ---- Answers --------------------------------------------------------------

function narrowToolCalls(value: unknown): LlmToolCall[] {
  if (!Array.isArray(value)) return [];
  const calls: LlmToolCall[] = [];
  for (const entry of value) {
    if (!isPlainObject(entry)) continue;
    const { id, name, arguments: args } = entry;
    if (typeof id === 'string' && typeof name === 'string' && typeof args === 'string') {
      calls.push({ id, name, arguments: args });
    }
  }
  return calls;
}

/** Any JSON value as a completion answer: wrong or missing fields take their defaults. */
export function narrowCompleteResponse(value: unknown): LlmCompleteResponse {
  if (!isPlainObject(value)) {
    return { text: '', inputTokens: 0, outputTokens: 0, cachedInputTokens: 0, toolCalls: [], stopReason: 'unknown' };
  }
  const response: LlmCompleteResponse = {
    text: textOr(value.text, ''),
    inputTokens: finiteNumberOr(value.inputTokens, 0),
    outputTokens: finiteNumberOr(value.outputTokens, 0),
    cachedInputTokens: finiteNumberOr(value.cachedInputTokens, 0),
    toolCalls: narrowToolCalls(value.toolCalls),
    stopReason: textOr(value.stopReason, 'unknown'),
  };
  if (typeof value.notice === 'string') response.notice = value.notice;
  return response;
}

// ---- One-shot call --------------------------------------------------------

function withDeadline<T>(work: Promise<T>, deadlineMs: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(providerTimeoutSentence(deadlineMs))), deadlineMs);
  });
  return Promise.race([work, deadline]).finally(() => clearTimeout(timer));
}

/**
 * One provider call, answered whole. Rejects with the host's sentence, or the
 * timeout sentence after 120 seconds; the host's work is not cancelled then.
 */
export async function invokeLlmComplete(request: LlmCompleteRequest): Promise<LlmCompleteResponse> {
  const answer = await withDeadline(
    callBackend<unknown>(COMMANDS.llmComplete, { request }, () => {
      throw new Error(NO_BACKEND_PROVIDER_SENTENCE);
    }),
    PROVIDER_TIMEOUT_MS,
  );
  return narrowCompleteResponse(answer);
}

// ---- Streamed call --------------------------------------------------------

export interface LlmStreamCallbacks {
  onChunk: (piece: string) => void;
  onDone: (answer: LlmCompleteResponse) => void;
  onError: (sentence: string) => void;
  /**
   * Called once when the listening ends before the host finished: by the stop function or by the deadline.
   * The host was told to stop, but what the provider spent so far is never reported: book it here.
   */
  onAbandoned?: () => void;
}

/**
 * One provider call whose answer arrives as events. Exactly one of `onDone`
 * and `onError` is called: whichever of the done event, the error event, the
 * command's refusal and the deadline comes first; a stop calls neither. Every
 * chunk restarts the deadline. Answers the stop function as soon as the
 * listeners are registered and the command is sent; stopping (and the
 * deadline) ends the listening at once and asks the host to end the stream.
 */
export async function invokeLlmStream(request: LlmCompleteRequest, callbacks: LlmStreamCallbacks): Promise<() => void> {
  if (!hasApplicationShell()) {
    callbacks.onError(NO_BACKEND_PROVIDER_SENTENCE);
    return () => {};
  }
  const callId = request.callId ?? newCallId();
  const subscriptions: Unsubscribe[] = [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  let settled = false;
  let hostFinished = false;

  const stopListening = (): void => {
    settled = true;
    clearTimeout(timer);
    timer = undefined;
    for (const unsubscribe of subscriptions.splice(0)) unsubscribe();
  };
  const settle = (finish: () => void): void => {
    if (settled) return;
    stopListening();
    finish();
  };
  // Ends a stream the host is still reading: the host stops reading and the caller books what was spent.
  const abandon = (finish: () => void): void => {
    if (settled) return;
    stopListening();
    if (!hostFinished) {
      invokeLlmStreamStop(callId).catch(() => {});
      callbacks.onAbandoned?.();
    }
    finish();
  };
  const arm = (): void => {
    clearTimeout(timer);
    timer = setTimeout(() => abandon(() => callbacks.onError(providerTimeoutSentence())), PROVIDER_TIMEOUT_MS);
  };
  const keep = (unsubscribe: Unsubscribe): void => {
    // A registration that completes after settling is dropped at once.
    if (settled) unsubscribe();
    else subscriptions.push(unsubscribe);
  };

  try {
    keep(
      subscribe('llm-chunk-', callId, (payload) => {
        if (settled) return;
        arm();
        if (typeof payload === 'string') callbacks.onChunk(payload);
      }),
    );
    keep(subscribe('llm-done-', callId, (payload) => settle(() => callbacks.onDone(narrowCompleteResponse(payload)))));
    keep(subscribe('llm-error-', callId, (payload) => settle(() => callbacks.onError(failureText(payload)))));
  } catch (reason) {
    settle(() => callbacks.onError(failureText(reason)));
    return () => {};
  }
  arm();

  // The command answers once the host has finished the stream; the stop function does not wait for it.
  void callBackend<unknown>(COMMANDS.llmStream, { request: { ...request, callId } }, () => null).then(
    () => {
      hostFinished = true;
    },
    (reason: unknown) => {
      hostFinished = true;
      settle(() => callbacks.onError(failureText(reason)));
    },
  );
  return () => abandon(() => {});
}

/** Asks the host to end the stream of that call id; nothing happens when none runs. */
export async function invokeLlmStreamStop(callId: string): Promise<void> {
  await callBackend(COMMANDS.llmStreamStop, { callId }, () => null);
}

// ---- Keys and model lists -------------------------------------------------

/** Which provider kinds have a stored key; never a key itself. */
export async function invokeLlmKeyStatus(): Promise<Record<string, boolean>> {
  const answer = await callBackend<unknown>(COMMANDS.llmKeyStatus, {}, () => ({}));
  const status: Record<string, boolean> = {};
  if (!isPlainObject(answer)) return status;
  for (const [kind, stored] of Object.entries(answer)) status[kind] = stored === true;
  return status;
}

export async function invokeLlmSaveKey(providerId: string, key: string): Promise<void> {
  await callBackend(COMMANDS.llmSaveKey, { providerId, key }, () => {
    throw new Error('Keys can only be stored by the desktop application, which is not running here.');
  });
}

export async function invokeLlmDeleteKey(providerId: string): Promise<void> {
  await callBackend(COMMANDS.llmDeleteKey, { providerId }, () => {
    throw new Error('Keys can only be removed by the desktop application, which is not running here.');
  });
}

/** The model names the endpoint serves. */
/** The endpoint's models, asked with the key stored under `providerId` (the kind's own account when null). */
export async function invokeLlmListModels(
  kind: ProviderKind,
  baseUrl: string,
  providerId: string | null = null,
): Promise<string[]> {
  const answer = await callBackend<unknown>(COMMANDS.llmListModels, { kind, baseUrl, providerId }, () => {
    throw new Error('The model list needs the desktop application, which is not running here.');
  });
  return stringEntries(answer);
}
