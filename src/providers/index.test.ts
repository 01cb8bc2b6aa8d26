import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../ipc/fakeShell';
import { PROVIDER_TIMEOUT_MS } from '../ipc/llm';
import { COMMANDS, type LlmCompleteRequest } from '../ipc/types';
import {
  canReviewWithModel,
  complete,
  contextBudgetTokens,
  getActiveProvider,
  isProviderReady,
  NO_PROVIDER_REASON,
  requireProvider,
  streamComplete,
  type CompleteResult,
} from './index';
import { buildStreamRequest, getAdapter, TOOL_FALLBACK_NOTE } from './providers';
import { estimateRequestTokens, CONTEXT_HEADER } from './requestTokens';
import {
  defaultProviderSettings,
  type ProviderConfig,
  type Compatibility,
  readProviderSettings,
  writeProviderSettings,
} from './settings';

const tools = [
  { name: 'search', description: 'Finds snippets.', schema: { type: 'object', properties: { q: { type: 'string' } } } },
  { name: 'place', description: 'Places one.', schema: { type: 'object' } },
];

function select(
  id: Compatibility | null,
  config: ProviderConfig = {},
  extra: Partial<ReturnType<typeof defaultProviderSettings>> = {},
) {
  const configs = id === null ? {} : { [id]: config };
  writeProviderSettings({ ...defaultProviderSettings(), selected: id, configs, ...extra });
}

let shell: FakeShell;
beforeEach(() => {
  localStorage.clear();
  shell = installFakeShell();
});
afterEach(() => {
  shell.uninstall();
  vi.useRealTimers();
  localStorage.clear();
});

function sentRequest(index = 0): LlmCompleteRequest {
  return shell.invocations[index].args.request as LlmCompleteRequest;
}

describe('readiness', () => {
  it('answers the no-provider result without any command', async () => {
    expect(await complete({ messages: [{ role: 'user', content: 'Hi' }], projectId: 'p' })).toStrictEqual({
      text: '',
      inputTokens: 0,
      outputTokens: 0,
      toolCalls: [],
      stopReason: 'no-provider',
      notice: NO_PROVIDER_REASON,
    });
    expect(shell.invocations).toEqual([]);
    expect(isProviderReady()).toBe(false);
    expect(getActiveProvider()).toBeNull();
    expect(() => requireProvider()).toThrow(NO_PROVIDER_REASON);
    const errors: string[] = [];
    await streamComplete({ messages: [], onError: (s) => errors.push(s) });
    expect(errors).toEqual([NO_PROVIDER_REASON]);
  });

  it('reviews with a model only with the flag, a selection and the shell', () => {
    select('local', {}, { reviewAssistEnabled: true });
    expect(canReviewWithModel()).toBe(true);
    shell.uninstall();
    expect(canReviewWithModel()).toBe(false);
    select('local');
    shell = installFakeShell();
    expect(canReviewWithModel()).toBe(false);
  });

  it.each([
    [null, undefined, 4000],
    ['openai', undefined, 4000],
    ['openai', null, 4000],
    ['openai', 200_000, 32_768],
    ['openai', 20_000, 5000],
    ['openai', 8000, 4000],
    ['openai', 1_000_001, 32_768],
  ] as const)('budgets a chat turn for %s with the window %s at %d tokens', (id, window, budget) => {
    select(id, window === undefined ? {} : { maxContextTokens: window });
    expect(contextBudgetTokens()).toBe(budget);
  });
});

describe('one-shot calls', () => {
  it('sends a tool round as plain messages to a local server without native tool calls, and natively otherwise', async () => {
    const round = [
      { role: 'user' as const, content: 'Find a hero.' },
      {
        role: 'assistant' as const,
        content: 'Looking.',
        toolCalls: [
          { id: 'fallback-call-1', name: 'search', arguments: '{"q":"hero"}' },
          { id: 'fallback-call-2', name: 'place', arguments: 'not json' },
        ],
      },
      { role: 'tool' as const, toolCallId: 'fallback-call-1', content: '{"ok":true,"value":[]}' },
      { role: 'tool' as const, toolCallId: 'fallback-call-2', content: '{"ok":false,"reason":"No."}' },
    ];
    shell.answer(COMMANDS.llmComplete, () => ({ text: 'Done.', toolCalls: [], stopReason: 'stop' }));
    select('local', { model: 'qwen' });
    await complete({ messages: round, tools });
    const sent = sentRequest(0);
    expect(sent.tools).toEqual([]);
    expect(sent.messages.map((m) => m.role)).toEqual(['system', 'user', 'assistant', 'user']);
    expect(sent.messages.some((m) => m.toolCalls !== undefined || m.toolCallId !== undefined)).toBe(false);
    expect(sent.messages[2].content).toBe(
      'Looking.\n\n```json\n{"name":"search","arguments":{"q":"hero"}}\n```\n\n```json\n{"name":"place","arguments":{}}\n```',
    );
    expect(sent.messages[3].content).toBe(
      'Result of the tool call search (fallback-call-1):\n{"ok":true,"value":[]}\n\n' +
        'Result of the tool call place (fallback-call-2):\n{"ok":false,"reason":"No."}',
    );
    // The same round to a local server with native tool calls ticked travels as tool messages.
    select('local', { model: 'qwen', nativeToolCalls: true });
    await complete({ messages: round, tools });
    expect(sentRequest(1).messages.map((m) => m.role)).toEqual(['user', 'assistant', 'tool', 'tool']);
    expect(sentRequest(1).tools).toEqual(tools);
  });

  it('sends tools as written instructions to a local server and reads the fenced calls back', async () => {
    select('local', { model: 'qwen' });
    const text =
      'Sure.\n```json\n{"name": "search", "arguments": {"q": "hero"}}\n```\n' +
      '```json {"name": "delete_all", "arguments": {}} ```\n```json [1] ```\n```json {"name": "place"} ```';
    shell.answer(COMMANDS.llmComplete, () => ({
      text,
      inputTokens: 10,
      outputTokens: 4,
      toolCalls: [],
      stopReason: 'stop',
    }));
    const done: CompleteResult[] = [];
    const result = await complete({
      messages: [{ role: 'user', content: 'Find a hero.' }],
      tools,
      projectId: 'p',
      feature: 'chat',
      onDone: (r) => done.push(r),
    });
    const sent = sentRequest();
    // The local setup's key lives under an account of its own, never the one the OpenAI-compatible setup keeps.
    expect(sent).toMatchObject({
      providerId: 'local',
      kind: 'openai_compatible',
      baseUrl: 'http://127.0.0.1:11434',
      model: 'qwen',
      tools: [],
    });
    expect(sent.messages).toHaveLength(2);
    expect(sent.messages[0].role).toBe('system');
    expect(sent.messages[0].content).toContain(
      '- search: Finds snippets.\n  Arguments as JSON Schema: {"type":"object","properties":{"q":{"type":"string"}}}\n- place: Places one.',
    );
    expect(
      sent.messages[0].content.startsWith(
        'You have these tools available. You cannot call them directly, so when you need one, write exactly one fenced JSON block like ```json {"name": "<tool-name>", "arguments": {...}} ``` with the arguments',
      ),
    ).toBe(true);
    expect(result.toolCalls).toEqual([{ id: 'fallback-call-1', name: 'search', arguments: '{"q":"hero"}' }]);
    expect(result.notice).toBe(TOOL_FALLBACK_NOTE);
    expect(done).toEqual([result]);
    expect(readProviderSettings().costs).toMatchObject([
      {
        projectId: 'p',
        providerId: 'openai_compatible',
        model: 'qwen',
        feature: 'chat',
        inputTokens: 10,
        outputTokens: 4,
      },
    ]);
  });

  it('sends tools natively where the setup takes them, and folds system turns when told to', async () => {
    select('anthropic', { systemInstructions: false, baseUrl: '   ', model: '  ', maxOutputTokens: 512 });
    shell.answer(COMMANDS.llmComplete, () => ({
      text: 'ok',
      inputTokens: 0,
      outputTokens: 0,
      toolCalls: [],
      stopReason: 'end_turn',
      notice: 'unmetered',
    }));
    const result = await complete({
      messages: [
        { role: 'system', content: 'A' },
        { role: 'user', content: 'Q' },
        { role: 'system', content: 'B' },
      ],
      tools,
      projectId: 'p',
    });
    expect(sentRequest()).toStrictEqual({
      providerId: 'anthropic',
      kind: 'anthropic',
      baseUrl: 'https://api.anthropic.com',
      model: '',
      messages: [{ role: 'user', content: 'A\n\nB\n\nQ' }],
      tools,
      maxTokens: 512,
    });
    expect(result.notice).toBe('unmetered');
    // No counts, nothing booked.
    expect(readProviderSettings().costs).toEqual([]);
  });

  it('never sends an answer length the host would refuse', () => {
    const provider = getAdapter('openai');
    if (provider === null) throw new Error('no adapter');
    select('openai', { maxOutputTokens: 2048 });
    expect(buildStreamRequest(provider, { messages: [], maxTokens: 100.5 }).maxTokens).toBe(2048);
    expect(buildStreamRequest(provider, { messages: [], maxTokens: 300 }).maxTokens).toBe(300);
    localStorage.setItem(
      'quindel.providers',
      JSON.stringify({ selected: 'openai', configs: { openai: { maxOutputTokens: 5e9 } } }),
    );
    expect('maxTokens' in buildStreamRequest(provider, { messages: [] })).toBe(false);
  });

  it('throws the host sentence, and the offline sentence without the shell', async () => {
    select('openai');
    shell.refuse(COMMANDS.llmComplete, 'No key is stored for openai_compatible.');
    await expect(complete({ messages: [] })).rejects.toThrow('No key is stored for openai_compatible.');
    shell.uninstall();
    await expect(complete({ messages: [] })).rejects.toThrow(
      'OpenAI compatible needs the desktop application: there is no backend in a browser tab to carry the request',
    );
  });
});

describe('streamed calls', () => {
  function recorder() {
    const seen = { chunks: [] as string[], done: [] as CompleteResult[], errors: [] as string[] };
    return {
      seen,
      callbacks: {
        onChunk: (p: string) => seen.chunks.push(p),
        onDone: (r: CompleteResult) => seen.done.push(r),
        onError: (s: string) => seen.errors.push(s),
      },
    };
  }

  it('streams, appends fallback calls and books the counts under the wire kind', async () => {
    select('local', { model: 'llama-3' });
    shell.answer(COMMANDS.llmStream, (args) => {
      const id = (args.request as LlmCompleteRequest).callId;
      shell.emit(`llm-chunk-${id}`, 'a');
      shell.emit(`llm-done-${id}`, {
        text: '```json {"name":"place","arguments":{}} ```',
        inputTokens: 5,
        outputTokens: 6,
        toolCalls: [],
        stopReason: 'stop',
      });
      return null;
    });
    const { seen, callbacks } = recorder();
    await streamComplete({
      messages: [{ role: 'user', content: 'x' }],
      tools,
      projectId: 'p',
      feature: 'chat',
      ...callbacks,
    });
    await vi.waitFor(() => expect(seen.done).toHaveLength(1));
    expect(sentRequest().callId).toMatch(/^call-\d+-\d{1,5}$/);
    expect(seen.chunks).toEqual(['a']);
    expect(seen.done[0].toolCalls).toEqual([{ id: 'fallback-call-1', name: 'place', arguments: '{}' }]);
    expect(seen.done[0].notice).toBeUndefined();
    expect(readProviderSettings().costs).toMatchObject([
      { providerId: 'openai_compatible', model: 'llama-3', inputTokens: 5, outputTokens: 6 },
    ]);
  });

  it('books nothing for a streamed answer without counts, and reports an error event as is', async () => {
    select('openai');
    shell.answer(COMMANDS.llmStream, (args) => {
      const id = (args.request as LlmCompleteRequest).callId;
      shell.emit(`llm-done-${id}`, { text: 'x', inputTokens: 0, outputTokens: 0, toolCalls: [], stopReason: 'stop' });
      return null;
    });
    const first = recorder();
    await streamComplete({ messages: [], projectId: 'p', ...first.callbacks });
    await vi.waitFor(() => expect(first.seen.done).toHaveLength(1));
    expect(readProviderSettings().costs).toEqual([]);

    const sentence = 'The openai_compatible stream ended with an error from the provider: Overloaded. Try again.';
    shell.answer(COMMANDS.llmStream, (args) => {
      shell.emit(`llm-error-${(args.request as LlmCompleteRequest).callId}`, sentence);
      throw sentence;
    });
    const second = recorder();
    await streamComplete({ messages: [], projectId: 'p', ...second.callbacks });
    await vi.waitFor(() => expect(second.seen.errors).toEqual([sentence]));
    expect(second.seen.done).toEqual([]);
  });

  it('gives exactly one onDone when streaming is off', async () => {
    select('anthropic', { streaming: false });
    shell.answer(COMMANDS.llmComplete, () => ({
      text: 'whole',
      inputTokens: 1,
      outputTokens: 1,
      toolCalls: [],
      stopReason: 'end_turn',
    }));
    const { seen, callbacks } = recorder();
    await streamComplete({ messages: [], ...callbacks });
    await vi.waitFor(() => expect(seen.done).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(seen.done.map((r) => r.text)).toEqual(['whole']);
    expect(seen.chunks).toEqual([]);
    expect(shell.invocations.map((c) => c.name)).toEqual([COMMANDS.llmComplete]);
  });

  it('reports the offline sentence in a plain browser tab', async () => {
    select('local');
    shell.uninstall();
    const { seen, callbacks } = recorder();
    await streamComplete({ messages: [], ...callbacks });
    expect(seen.errors).toEqual([
      'No desktop backend is running, so no provider can be reached. Canvas, library and export all work without one.',
    ]);
  });

  it('stops at once, tells the host, and books an estimate of what was spent', async () => {
    select('openai', { model: 'gpt-4o' });
    shell.answer(COMMANDS.llmStream, () => new Promise(() => {}));
    const { seen, callbacks } = recorder();
    const messages = [
      { role: 'system', content: 'Be brief.' },
      { role: 'user', content: `${CONTEXT_HEADER}\n\n[a] (b)\n<div></div>` },
    ];
    const stop = await streamComplete({ messages, projectId: 'p', feature: 'chat', ...callbacks });
    const id = sentRequest().callId;
    shell.emit(`llm-chunk-${id}`, 'twelve chars');
    stop();
    expect(shell.invocations.map((c) => c.name)).toEqual([COMMANDS.llmStream, COMMANDS.llmStreamStop]);
    expect(readProviderSettings().costs).toMatchObject([
      {
        providerId: 'openai_compatible',
        model: 'gpt-4o',
        feature: 'chat',
        inputTokens: estimateRequestTokens(messages),
        outputTokens: 3,
      },
    ]);
    expect(seen).toEqual({ chunks: ['twelve chars'], done: [], errors: [] });
  });

  it('books an estimate when the deadline gives up on a silent stream', async () => {
    vi.useFakeTimers();
    select('openai', { model: 'gpt-4o' });
    shell.answer(COMMANDS.llmStream, () => new Promise(() => {}));
    const { seen, callbacks } = recorder();
    await streamComplete({ messages: [{ role: 'user', content: 'abcdefgh' }], projectId: 'p', ...callbacks });
    await vi.advanceTimersByTimeAsync(PROVIDER_TIMEOUT_MS);
    expect(seen.errors).toHaveLength(1);
    expect(readProviderSettings().costs).toMatchObject([{ inputTokens: 2, outputTokens: 0 }]);
  });
});
