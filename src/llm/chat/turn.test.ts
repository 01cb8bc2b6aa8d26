import { describe, expect, it } from 'vitest';

import type { ConversationDocument } from '../../ipc/types';
import { buildTree } from '../../ir/testSupport';
import { NO_PROVIDER_REASON } from '../../providers';
import { CONTEXT_HEADER } from '../context/sealing';
import type { ContextSlice } from '../context/types';
import { executeTool, type ToolOutcome } from '../tools';
import { createChatStore, NOT_SAVED_AFTER_ANSWER, type TurnDeps } from './chatStore';
import { call, fakeProvider, type FakeProvider, type ScriptedRound } from './fakeProvider';
import {
  oversizedArgumentsSentence,
  TOOL_ARGUMENTS_LIMIT,
  TOOL_OUTPUT_LIMIT,
  TOOL_OUTPUT_TRUNCATED,
  TURN_FAILED_NOTICE,
} from './rounds';
import { memoryConversations, settle } from './testSupport';

const slice: ContextSlice = {
  id: 'manifest',
  kind: 'manifest',
  title: 'Dependency manifest',
  content: 'requirements: 0; unresolved: 0; conflicts: 0',
  tokens: 12,
  included: true,
  truncated: false,
  provenance: { source: 'manifest' },
};

interface Rig {
  provider: FakeProvider;
  store: ReturnType<typeof createChatStore>;
  folder: ReturnType<typeof memoryConversations>;
  toolRuns: string[];
  assembled: string[];
}

function rig(
  script: ScriptedRound[] | ((n: number) => ScriptedRound),
  over: Partial<TurnDeps> & { stored?: ConversationDocument[] } = {},
): Rig {
  const provider = fakeProvider(script);
  const folder = memoryConversations(over.stored ?? []);
  const toolRuns: string[] = [];
  const assembled: string[] = [];
  const tree = buildTree(['text']);
  let clock = 1_700_000_000_000;
  const turn: TurnDeps = {
    hasProvider: () => true,
    isProviderReady: () => true,
    contextWindow: () => null,
    stream: provider.stream,
    toolContext: () => ({ tree, registry: {} }),
    executeTool: async (name, args, context) => {
      toolRuns.push(name);
      return executeTool(name, args, context, { search: async () => [] });
    },
    budgetTokens: () => 4000,
    assemble: async (query) => {
      assembled.push(query.text);
      return [slice];
    },
    selection: () => [],
    schedule: (flush) => queueMicrotask(flush),
    ...over,
  };
  const store = createChatStore({ now: () => (clock += 1), random: Math.random, conversations: folder, turn });
  return { provider, store, folder, toolRuns, assembled };
}

const last = (r: Rig) => r.store.getState().current!.messages.at(-1)!;
const toolAsk = (n: number): ScriptedRound => ({
  pieces: [`Looking ${n}.`],
  toolCalls: [call(`c${n}`, 'get_dependency_manifest', {})],
});

describe('a turn', () => {
  it('refuses a tool call of 10 MB arguments with a sentence and does not send them back', async () => {
    const huge = `{"id": "${'x'.repeat(10 * 1024 * 1024)}"}`;
    const r = rig([{ pieces: ['Reading.'], toolCalls: [call('c1', 'get_element', huge)] }, { pieces: ['Done.'] }]);
    await r.store.getState().send('Read it');
    await settle();
    expect(r.toolRuns).toEqual([]);
    const second = r.provider.requests[1]!;
    const asked = second.find((m) => m.role === 'assistant' && m.toolCalls !== undefined)!;
    expect(asked.toolCalls).toEqual([{ id: 'c1', name: 'get_element', arguments: '{}' }]);
    const answer = second.find((m) => m.role === 'tool')!;
    expect(JSON.parse(answer.content)).toEqual({
      ok: false,
      reason: oversizedArgumentsSentence('get_element', huge.length),
    });
    expect(oversizedArgumentsSentence('get_element', huge.length)).toMatch(
      /^The arguments for get_element were 10,485,770 characters long, more than the 100,000 a tool reads, so the call was refused\./,
    );
    expect(JSON.stringify(second).length).toBeLessThan(TOOL_ARGUMENTS_LIMIT);
    expect(last(r).content).toBe('Reading.\n\nDone.');
  });

  it('does nothing for a blank question or while a turn runs', async () => {
    const r = rig([{ pieces: ['Hi'], hold: true }]);
    await r.store.getState().send('   ');
    expect(r.store.getState().current).toBeNull();
    const first = r.store.getState().send('Make a hero');
    await settle();
    await r.store.getState().send('And a footer');
    expect(r.provider.requests).toHaveLength(1);
    expect(r.store.getState().current!.messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    r.provider.release();
    await first;
  });

  it('with no provider selected answers the sentence, and saves', async () => {
    const r = rig([], { hasProvider: () => false });
    await r.store.getState().send('  Make a hero  ');
    const doc = r.folder.stored.get(r.store.getState().current!.id)!;
    expect(doc.title).toBe('Make a hero');
    expect(doc.messages.map((m) => [m.role, m.content])).toEqual([
      ['user', 'Make a hero'],
      ['assistant', NO_PROVIDER_REASON],
    ]);
    expect(r.provider.requests).toHaveLength(0);
    expect(r.store.getState()).toMatchObject({ status: 'idle', turnPhase: { kind: 'idle' } });
  });

  it('streams the answer, sends the context message first, and saves the finished fields', async () => {
    const r = rig([{ pieces: ['Here:\n', '```js\nalert(1)\n```\n'], notice: 'Spend was estimated.' }]);
    await r.store.getState().send('Add a script', 'explain');
    const [request] = r.provider.requests;
    expect(request![0]!.content.startsWith(`${CONTEXT_HEADER}\n\n[Dependency manifest] (manifest)\n`)).toBe(true);
    expect(request!.slice(1)).toEqual([{ role: 'user', content: 'Add a script' }]);
    expect(r.provider.tools[0]).toEqual(['library_search', 'get_element', 'get_dependency_manifest', 'run_validators']);
    const answer = last(r);
    expect(answer).toMatchObject({
      content: 'Here:\n```js\nalert(1)\n```\n',
      codeBlocks: [{ id: `${answer.id}-block-1`, language: 'js', code: 'alert(1)\n' }],
      slices: [slice],
      notice: 'Spend was estimated.',
      inputTokens: 10,
    });
    expect(answer.pending).toBe(false);
    const saved = r.folder.stored.get(r.store.getState().current!.id)!.messages.at(-1)!;
    expect(saved).toMatchObject({ codeBlocks: answer.codeBlocks, slices: [slice], notice: 'Spend was estimated.' });
    expect(r.store.getState().conversations).toHaveLength(1);
  });

  it('runs tools in rounds 1 to 4 only; the fifth answer is final and the earlier prose stands above it', async () => {
    const r = rig((n) =>
      n <= 5 ? { ...toolAsk(n), pieces: n === 5 ? ['Done.'] : [`Looking ${n}.`] } : { pieces: ['never'] },
    );
    await r.store.getState().send('Loop forever');
    expect(r.provider.requests).toHaveLength(5);
    expect(r.toolRuns).toHaveLength(4);
    const answer = last(r);
    expect(answer.content).toBe('Looking 1.\n\nLooking 2.\n\nLooking 3.\n\nLooking 4.\n\nDone.');
    expect(answer.toolRounds).toEqual(
      Array.from({ length: 4 }, () => ({ name: 'get_dependency_manifest', summary: 'ran' })),
    );
    // Round 5 was sent every call and its result, paired.
    const fifth = r.provider.requests[4]!;
    expect(fifth.filter((m) => m.role === 'tool').map((m) => m.toolCallId)).toEqual(['c1', 'c2', 'c3', 'c4']);
    expect(fifth.filter((m) => m.role === 'assistant').map((m) => m.toolCalls?.[0]?.id)).toEqual([
      'c1',
      'c2',
      'c3',
      'c4',
    ]);
  });

  it('streams a later round as a new paragraph, as the finished answer will read', async () => {
    const r = rig([toolAsk(1), { pieces: ['Second ', 'round.'], hold: true }]);
    const running = r.store.getState().send('Q');
    await settle();
    expect(last(r)).toMatchObject({ content: 'Looking 1.\n\nSecond round.', pending: true });
    r.provider.release();
    await running;
    expect(last(r).content).toBe('Looking 1.\n\nSecond round.');
  });

  it('refuses bad tool arguments with a sentence the model reads, and the turn goes on', async () => {
    const r = rig([
      {
        toolCalls: [
          call('a', 'get_element', '[1, 2]'),
          call('b', 'get_element', '{not json'),
          call('c', 'get_element', { id: 'T-999' }),
          call('d', 'paint_it_red', {}),
        ],
      },
      { pieces: ['Fine.'] },
    ]);
    await r.store.getState().send('Read things');
    const results = r.provider.requests[1]!.filter((m) => m.role === 'tool').map(
      (m) => JSON.parse(m.content) as ToolOutcome,
    );
    expect(results).toEqual([
      {
        ok: false,
        reason:
          'The arguments for get_element were not a JSON object, so the call was refused rather than answered with defaults.',
      },
      { ok: false, reason: 'The arguments for get_element were not valid JSON.' },
      { ok: false, reason: 'No element with id T-999 is on the page.' },
      { ok: false, reason: 'No tool named paint_it_red.' },
    ]);
    expect(last(r).toolRounds!.map((t) => t.summary)).toEqual(results.map((o) => (o.ok ? 'ran' : o.reason)));
    expect(last(r).content).toBe('Fine.');
  });

  it('cuts a long tool outcome at the limit and says so', async () => {
    const r = rig([{ toolCalls: [call('a', 'big', {})] }, { pieces: ['ok'] }], {
      executeTool: async () => ({ ok: true, value: 'x'.repeat(TOOL_OUTPUT_LIMIT) }),
    });
    await r.store.getState().send('Big');
    const tool = r.provider.requests[1]!.find((m) => m.role === 'tool')!;
    expect(tool.content).toBe(
      `${JSON.stringify({ ok: true, value: 'x'.repeat(TOOL_OUTPUT_LIMIT) }).slice(0, TOOL_OUTPUT_LIMIT)}${TOOL_OUTPUT_TRUNCATED}`,
    );
  });

  it('compacts to the window without parting a tool call from its result', async () => {
    const r = rig((n) => (n <= 3 ? { ...toolAsk(n), pieces: ['p'.repeat(400)] } : { pieces: ['end'] }), {
      contextWindow: () => 1024 + 260,
      executeTool: async () => ({ ok: true, value: 'v'.repeat(600) }),
    });
    await r.store.getState().send('Compact me');
    const sent = r.provider.requests.at(-1)!;
    expect(sent[0]!.content).toMatch(/^\[Context compaction/);
    expect(sent[1]!.content.startsWith(CONTEXT_HEADER)).toBe(true);
    expect(sent.at(-1)!.role).toBe('tool');
    sent.forEach((m, i) => {
      if (m.role === 'tool')
        expect(sent.slice(0, i).some((a) => a.toolCalls?.some((c) => c.id === m.toolCallId))).toBe(true);
      for (const c of m.toolCalls ?? [])
        expect(sent.some((t) => t.role === 'tool' && t.toolCallId === c.id)).toBe(true);
    });
  });
});

describe('failure, retry and stop', () => {
  const failingThird =
    (failures: { left: number }) =>
    (n: number): ScriptedRound => {
      if (n <= 2) return toolAsk(n);
      if (n === 3 && failures.left > 0) {
        failures.left -= 1;
        return { pieces: ['Half an ans'], error: 'The provider answered 529: overloaded.' };
      }
      return { pieces: ['Whole answer.'] };
    };

  it('retries a round-3 failure from round 3 without running the tools of rounds 1 and 2 again', async () => {
    const r = rig(failingThird({ left: 1 }));
    await r.store.getState().send('Build it', 'fix');
    const failed = last(r);
    expect(failed.content).toBe('Looking 1.\n\nLooking 2.\n\nHalf an ans');
    expect(failed.notice).toBe(`${TURN_FAILED_NOTICE}The provider answered 529: overloaded.`);
    expect(r.store.getState()).toMatchObject({ status: 'failed', lastError: null });
    expect(r.store.getState().failedTurn).toMatchObject({
      messageId: failed.id,
      question: 'Build it',
      intent: 'fix',
      resume: { round: 3 },
    });
    expect(r.toolRuns).toHaveLength(2);

    await r.store.getState().retry(failed.id);
    expect(r.toolRuns).toHaveLength(2);
    expect(r.assembled).toEqual(['Build it']);
    expect(r.provider.requests).toHaveLength(4);
    expect(r.provider.requests[3]).toEqual(r.provider.requests[2]);
    const answer = last(r);
    expect(answer.content).toBe('Looking 1.\n\nLooking 2.\n\nWhole answer.');
    expect(answer.toolRounds).toHaveLength(2);
    expect(r.store.getState()).toMatchObject({ status: 'idle', failedTurn: null, lastError: null });
    // The earlier failed message keeps its notice.
    expect(r.store.getState().current!.messages.find((m) => m.id === failed.id)!.notice).toMatch(/^The turn failed/);
  });

  it('after a restart the same retry starts over from the stored question', async () => {
    const first = rig(failingThird({ left: 1 }));
    await first.store.getState().send('Build it');
    const id = first.store.getState().current!.id;
    const failedId = last(first).id;

    const again = rig(failingThird({ left: 0 }), { stored: [first.folder.stored.get(id)!] });
    await again.store.getState().open('default', id);
    expect(last(again).notice).toMatch(/^The turn failed before it finished: /);
    await again.store.getState().retry(failedId);
    expect(again.assembled).toEqual(['Build it']);
    expect(again.toolRuns).toHaveLength(2);
    expect(again.provider.requests[0]!.slice(1)).toEqual([{ role: 'user', content: 'Build it' }]);
    expect(last(again).content).toBe('Looking 1.\n\nLooking 2.\n\nWhole answer.');
  });

  it.each([
    ['a first send', false],
    ['a retry', true],
  ])('a stop during %s keeps the partial answer without a failure notice', async (_label, viaRetry) => {
    const failures = { left: viaRetry ? 1 : 0 };
    const r = rig((n) =>
      n === 1 && failures.left > 0
        ? (failures.left--, { error: 'Down.' })
        : { pieces: ['Partial ', 'text'], hold: true },
    );
    let running: Promise<void>;
    if (viaRetry) {
      await r.store.getState().send('Q');
      running = r.store.getState().retry(last(r).id);
    } else {
      running = r.store.getState().send('Q');
    }
    await settle();
    expect(last(r)).toMatchObject({ content: 'Partial text', pending: true });
    r.store.getState().stop();
    expect(r.store.getState()).toMatchObject({ status: 'idle', turnPhase: { kind: 'idle' } });
    r.provider.release();
    await running;
    const answer = last(r);
    expect(answer.content).toBe('Partial text');
    expect(answer.notice).toBeUndefined();
    expect(answer.pending).toBe(false);
    expect(r.provider.stops).toBe(1);
    expect(r.folder.stored.get(r.store.getState().current!.id)!.messages.at(-1)!.content).toBe('Partial text');
    expect(r.store.getState().lastError).toBeNull();
  });

  it('a good answer whose save fails stays a good answer and says it was not saved', async () => {
    const r = rig([{ pieces: ['The answer.'] }]);
    r.folder.failSave = 'The disk is full.';
    await r.store.getState().send('Q');
    const answer = last(r);
    expect(answer.content).toBe('The answer.');
    expect(answer.notice).toBeUndefined();
    expect(r.store.getState()).toMatchObject({
      status: 'idle',
      failedTurn: null,
      lastError: `${NOT_SAVED_AFTER_ANSWER}The disk is full.`,
    });
  });

  it('a context that cannot be assembled fails the turn with nothing to resume, before any call is paid for', async () => {
    const r = rig([{ pieces: ['never'] }], {
      assemble: async () => Promise.reject(new Error('Library retrieval broke.')),
    });
    await r.store.getState().send('Find');
    expect(r.provider.requests).toHaveLength(0);
    expect(r.store.getState().failedTurn).toMatchObject({ question: 'Find', resume: null });
    expect(last(r)).toMatchObject({
      content: '',
      pending: false,
      notice: `${TURN_FAILED_NOTICE}Library retrieval broke.`,
    });
  });

  it('a tool that throws fails the turn with nothing to resume', async () => {
    const r = rig([{ toolCalls: [call('a', 'library_search', {})] }], {
      executeTool: async () => Promise.reject(new Error('The library could not be searched.')),
    });
    await r.store.getState().send('Find');
    expect(r.store.getState().failedTurn).toMatchObject({ resume: null });
    expect(last(r).notice).toBe(`${TURN_FAILED_NOTICE}The library could not be searched.`);
  });
});

describe('the turn and the screen', () => {
  it('keeps writing into its own conversation when another is opened mid-stream', async () => {
    const other: ConversationDocument = { id: 'chat-other', title: 'Other', messages: [], updatedAt: 1 };
    const r = rig([{ pieces: ['First half, '], hold: true }], { stored: [other] });
    const running = r.store.getState().send('Q');
    await settle();
    const mine = r.store.getState().current!.id;
    await r.store.getState().open('default', 'chat-other');
    expect(r.store.getState().status).toBe('streaming');
    r.provider.release();
    await running;
    expect(r.store.getState().current).toMatchObject({ id: 'chat-other', messages: [] });
    expect(r.folder.stored.get(mine)!.messages.at(-1)!.content).toBe('First half, ');
    expect(r.folder.stored.get('chat-other')!.messages).toEqual([]);
  });

  it('keeps a review post made beside the running turn', async () => {
    const r = rig([{ pieces: ['Answer'], hold: true }]);
    const running = r.store.getState().send('Q');
    await settle();
    r.store.getState().post({ id: 'finding-x', role: 'assistant', content: 'Low contrast.' });
    r.provider.release();
    await running;
    await settle();
    const saved = r.folder.stored.get(r.store.getState().current!.id)!;
    expect(saved.messages.map((m) => m.content)).toEqual(['Q', 'Answer', 'Low contrast.']);
  });

  it('removing the conversation a turn writes into stops it and does not save it back', async () => {
    const r = rig([{ pieces: ['x'], hold: true }]);
    const running = r.store.getState().send('Q');
    await settle();
    const id = r.store.getState().current!.id;
    await r.store.getState().remove('default', id);
    await running;
    await settle();
    expect(r.folder.stored.has(id)).toBe(false);
    expect(r.store.getState().current!.id).not.toBe(id);
    expect(r.store.getState().status).toBe('idle');
  });
});

describe('bad answers', () => {
  it('takes a 5 MB answer whole, and keeps a fenced </script> as text of its code block', async () => {
    const big = 'a'.repeat(5 * 1024 * 1024);
    const r = rig([
      { pieces: [big.slice(0, 2_000_000), big.slice(2_000_000), '\n```html\n<script>x()</script>\n```\n'] },
    ]);
    await r.store.getState().send('Q');
    const answer = last(r);
    expect(answer.content.length).toBe(big.length + '\n```html\n<script>x()</script>\n```\n'.length);
    expect(answer.codeBlocks).toEqual([
      { id: `${answer.id}-block-1`, language: 'html', code: '<script>x()</script>\n' },
    ]);
    expect(r.folder.stored.get(r.store.getState().current!.id)!.messages.at(-1)!.content.length).toBe(
      answer.content.length,
    );
  });
});
