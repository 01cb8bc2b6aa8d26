import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from './fakeShell';
import {
  invokeLlmComplete,
  invokeLlmKeyStatus,
  invokeLlmListModels,
  invokeLlmStream,
  narrowCompleteResponse,
  PROVIDER_TIMEOUT_MS,
  providerTimeoutSentence,
} from './llm';
import { COMMANDS, type LlmCompleteRequest } from './types';

const TIMEOUT_SENTENCE =
  "The provider did not answer within 120 seconds, so the request was given up on. Check the connection or the provider's endpoint, then try again.";

const request: LlmCompleteRequest = {
  providerId: 'openai_compatible',
  kind: 'openai_compatible',
  baseUrl: 'http://127.0.0.1:11434',
  model: 'llama3',
  messages: [{ role: 'user', content: 'Say hello.' }],
  tools: [],
  callId: 'call-1-42',
};

const EVENTS = ['llm-chunk-call-1-42', 'llm-done-call-1-42', 'llm-error-call-1-42'];

function recorder() {
  const seen: { chunks: string[]; done: unknown[]; errors: string[] } = { chunks: [], done: [], errors: [] };
  return {
    seen,
    callbacks: {
      onChunk: (piece: string) => seen.chunks.push(piece),
      onDone: (answer: unknown) => seen.done.push(answer),
      onError: (sentence: string) => seen.errors.push(sentence),
    },
  };
}

describe('narrowing a completion answer', () => {
  it.each([null, 'text', [1, 2]])('gives the empty answer for %j', (value) => {
    expect(narrowCompleteResponse(value)).toStrictEqual({
      text: '',
      inputTokens: 0,
      outputTokens: 0,
      cachedInputTokens: 0,
      toolCalls: [],
      stopReason: 'unknown',
    });
  });

  it('defaults fields of the wrong type and drops incomplete tool calls', () => {
    expect(
      narrowCompleteResponse({
        text: 'Hi',
        inputTokens: '12',
        outputTokens: 7,
        toolCalls: [
          { id: 't1', name: 'search', arguments: '{"q":"a"}' },
          { id: 't2', name: 'search', arguments: { q: 'b' } },
          'call',
        ],
        stopReason: null,
        notice: 'Counts were estimated.',
      }),
    ).toStrictEqual({
      text: 'Hi',
      inputTokens: 0,
      outputTokens: 7,
      cachedInputTokens: 0,
      toolCalls: [{ id: 't1', name: 'search', arguments: '{"q":"a"}' }],
      stopReason: 'unknown',
      notice: 'Counts were estimated.',
    });
  });

  it('rounds the deadline into the timeout sentence', () => {
    expect(providerTimeoutSentence(PROVIDER_TIMEOUT_MS)).toBe(TIMEOUT_SENTENCE);
  });
});

describe('provider calls through the shell', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => {
    shell.uninstall();
    vi.useRealTimers();
  });

  it('gives up on a one-shot call after 120 seconds', async () => {
    vi.useFakeTimers();
    shell.answer(COMMANDS.llmComplete, () => new Promise(() => {}));
    const call = invokeLlmComplete(request);
    const outcome = expect(call).rejects.toThrow(new Error(TIMEOUT_SENTENCE));
    await vi.advanceTimersByTimeAsync(PROVIDER_TIMEOUT_MS - 1);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
  });

  it('reads key status values as true only when exactly true', async () => {
    shell.answer(COMMANDS.llmKeyStatus, () => ({ anthropic: true, gemini: 'true', openai: 1 }));
    await expect(invokeLlmKeyStatus()).resolves.toStrictEqual({ anthropic: true, gemini: false, openai: false });
    shell.answer(COMMANDS.llmKeyStatus, () => [true]);
    await expect(invokeLlmKeyStatus()).resolves.toStrictEqual({});
  });

  it('keeps only the text entries of a model list', async () => {
    shell.answer(COMMANDS.llmListModels, () => ['llama3', 3, null, 'qwen']);
    await expect(invokeLlmListModels('openai_compatible', 'http://127.0.0.1:11434')).resolves.toEqual([
      'llama3',
      'qwen',
    ]);
    shell.answer(COMMANDS.llmListModels, () => ({ models: ['x'] }));
    await expect(invokeLlmListModels('openai_compatible', 'http://127.0.0.1:11434')).resolves.toEqual([]);
  });
});

describe('a streamed provider call', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => {
    shell.uninstall();
    vi.useRealTimers();
  });

  it('listens before sending, passes the pieces on and settles once with the narrowed answer', async () => {
    const listenersAtSend: number[] = [];
    shell.answer(COMMANDS.llmStream, () => {
      listenersAtSend.push(...EVENTS.map((name) => shell.listenerCount(name)));
      shell.emit('llm-chunk-call-1-42', 'Hel');
      shell.emit('llm-chunk-call-1-42', 'lo');
      shell.emit('llm-done-call-1-42', {
        text: 'Hello',
        inputTokens: 3,
        outputTokens: 2,
        toolCalls: 'x',
        stopReason: 'stop',
      });
      shell.emit('llm-error-call-1-42', 'too late');
      return null;
    });
    const { seen, callbacks } = recorder();
    const stop = await invokeLlmStream(request, callbacks);

    expect(listenersAtSend).toEqual([1, 1, 1]);
    expect(seen.chunks).toEqual(['Hel', 'lo']);
    expect(seen.done).toStrictEqual([
      { text: 'Hello', inputTokens: 3, outputTokens: 2, cachedInputTokens: 0, toolCalls: [], stopReason: 'stop' },
    ]);
    expect(seen.errors).toEqual([]);
    expect(EVENTS.map((name) => shell.listenerCount(name))).toEqual([0, 0, 0]);
    expect(() => stop()).not.toThrow();
  });

  it('reports only the error event when the command is refused afterwards', async () => {
    shell.answer(COMMANDS.llmStream, () => {
      shell.emit('llm-error-call-1-42', 'The provider openai_compatible refused the key.');
      throw 'The provider call failed.';
    });
    const { seen, callbacks } = recorder();
    await invokeLlmStream(request, callbacks);
    expect(seen.errors).toEqual(['The provider openai_compatible refused the key.']);
    expect(seen.done).toEqual([]);
  });

  it('reports a refused command with the host text', async () => {
    shell.refuse(
      COMMANDS.llmStream,
      'The provider call id must be a short name of letters, digits, hyphens or underscores; generate a fresh one and try again.',
    );
    const { seen, callbacks } = recorder();
    await invokeLlmStream(request, callbacks);
    await vi.waitFor(() => expect(seen.errors).toHaveLength(1));
    expect(seen.errors).toEqual([
      'The provider call id must be a short name of letters, digits, hyphens or underscores; generate a fresh one and try again.',
    ]);
    expect(EVENTS.map((name) => shell.listenerCount(name))).toEqual([0, 0, 0]);
  });

  it('restarts the deadline on every piece and ignores a done event after it fired', async () => {
    vi.useFakeTimers();
    shell.answer(COMMANDS.llmStream, () => new Promise(() => {}));
    const { seen, callbacks } = recorder();
    void invokeLlmStream(request, callbacks);
    await vi.advanceTimersByTimeAsync(60_000);
    shell.emit('llm-chunk-call-1-42', 'still here');
    await vi.advanceTimersByTimeAsync(PROVIDER_TIMEOUT_MS - 1);
    expect(seen.errors).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(seen.errors).toEqual([TIMEOUT_SENTENCE]);

    shell.emit('llm-done-call-1-42', { text: 'late' });
    expect(seen.done).toEqual([]);
    expect(seen.chunks).toEqual(['still here']);
    expect(EVENTS.map((name) => shell.listenerCount(name))).toEqual([0, 0, 0]);
  });

  it('answers the stop function before the host finished; stopping tells the host and reports the spend once', async () => {
    vi.useFakeTimers();
    shell.answer(COMMANDS.llmStream, () => new Promise(() => {}));
    shell.answer(COMMANDS.llmStreamStop, () => true);
    const { seen, callbacks } = recorder();
    let abandoned = 0;
    const stop = await invokeLlmStream(request, { ...callbacks, onAbandoned: () => (abandoned += 1) });
    expect(EVENTS.map((name) => shell.listenerCount(name))).toEqual([1, 1, 1]);
    shell.emit('llm-chunk-call-1-42', 'par');
    stop();
    stop();
    expect(EVENTS.map((name) => shell.listenerCount(name))).toEqual([0, 0, 0]);
    expect(shell.invocations.map((call) => call.name)).toEqual([COMMANDS.llmStream, COMMANDS.llmStreamStop]);
    expect(shell.invocations[1].args).toEqual({ callId: 'call-1-42' });
    expect(abandoned).toBe(1);
    shell.emit('llm-done-call-1-42', { text: 'par', stopReason: 'stopped' });
    await vi.advanceTimersByTimeAsync(PROVIDER_TIMEOUT_MS * 2);
    expect(seen).toEqual({ chunks: ['par'], done: [], errors: [] });
  });

  it('tells the host to stop when the deadline fires, and not after the host finished', async () => {
    vi.useFakeTimers();
    shell.answer(COMMANDS.llmStream, () => new Promise(() => {}));
    const { seen, callbacks } = recorder();
    let abandoned = 0;
    void invokeLlmStream(request, { ...callbacks, onAbandoned: () => (abandoned += 1) });
    await vi.advanceTimersByTimeAsync(PROVIDER_TIMEOUT_MS);
    expect(seen.errors).toEqual([TIMEOUT_SENTENCE]);
    expect(abandoned).toBe(1);
    expect(shell.invocations.map((call) => call.name)).toEqual([COMMANDS.llmStream, COMMANDS.llmStreamStop]);

    // A stream the host already finished is not stopped again.
    shell.invocations.length = 0;
    shell.answer(COMMANDS.llmStream, () => null);
    const stop = await invokeLlmStream(
      { ...request, callId: 'call-2' },
      { ...callbacks, onAbandoned: () => (abandoned += 1) },
    );
    await vi.advanceTimersByTimeAsync(0);
    stop();
    expect(shell.invocations.map((call) => call.name)).toEqual([COMMANDS.llmStream]);
    expect(abandoned).toBe(1);
  });

  it('makes a call id when the request has none and sends the request with it', async () => {
    const { callId: _omit, ...withoutId } = request;
    const { callbacks } = recorder();
    const stop = await invokeLlmStream(withoutId, callbacks);
    const sent = shell.invocations[0].args.request as LlmCompleteRequest;
    expect(sent.callId).toMatch(/^call-\d+-\d{1,5}$/);
    expect(shell.listenerCount(`llm-done-${sent.callId}`)).toBe(1);
    stop();
  });
});
