import { describe, expect, it } from 'vitest';

import type { LlmMessage } from '../../ipc/types';
import { COMPACT_MARKER, compactMessages } from './compaction';
import { deliveryProposalsFrom, extractFencedCodeBlocks, fencedBlocks, splitFencedContent } from './fenced';

describe('fenced blocks', () => {
  it('scans left to right without overlap, bodies verbatim with their last line break', () => {
    const text = 'a\n```js  \nx()\n```\nb ```css\np{}\n``` c\n```\nplain\n```';
    expect(fencedBlocks(text)).toEqual([
      { language: 'js', code: 'x()\n', at: 2, length: 15 },
      { language: 'css', code: 'p{}\n', at: 20, length: 14 },
      { language: '', code: 'plain\n', at: 37, length: 13 },
    ]);
    expect(splitFencedContent(text)).toEqual([
      { code: false, text: 'a\n', language: '' },
      { code: true, text: 'x()\n', language: 'js' },
      { code: false, text: '\nb ', language: '' },
      { code: true, text: 'p{}\n', language: 'css' },
      { code: false, text: ' c\n', language: '' },
      { code: true, text: 'plain\n', language: '' },
    ]);
  });

  it.each([
    ['a tool-call envelope is no code block', '```json\n{"name": "x", "arguments": {}}\n```', [], []],
    [
      'json that only looks like one stays code',
      '```json\n{"name": "x", "arguments": 3}\n```',
      [['m-block-1', 'json']],
      [],
    ],
    [
      'a delivery block is a proposal and no code block, and still takes its number',
      '```mx-delivery\n{"file": "robots.txt", "on": false}\n```\n```js\nx\n```',
      [['m-block-2', 'js']],
      [
        {
          kind: 'delivery',
          id: 'm-delivery-1',
          tier: 2,
          source: 'model',
          reasoning: 'Turn robots.txt off for this site.',
          fileName: 'robots.txt',
          on: false,
        },
      ],
    ],
    [
      'a delivery block with on as text yields nothing',
      '```mx-delivery\n{"file": "robots.txt", "on": "false"}\n```',
      [],
      [],
    ],
    ['a delivery block that is not JSON yields nothing', '```mx-delivery\nturn it off\n```', [], []],
    [
      'a delivery block keeps its trimmed reasoning',
      '```mx-delivery\n{"file": "sitemap.xml", "on": true, "reasoning": "  Search engines need it. "}\n```',
      [],
      [
        {
          kind: 'delivery',
          id: 'm-delivery-1',
          tier: 2,
          source: 'model',
          reasoning: 'Search engines need it.',
          fileName: 'sitemap.xml',
          on: true,
        },
      ],
    ],
  ])('%s', (_label, text, blocks, proposals) => {
    const codeBlocks = extractFencedCodeBlocks('m', text).filter((b) => b.language !== 'mx-delivery');
    expect(codeBlocks.map((b) => [b.id, b.language])).toEqual(blocks);
    expect(deliveryProposalsFrom('m', text)).toEqual(proposals);
  });
});

describe('compaction', () => {
  const ctx: LlmMessage = { role: 'user', content: 'C'.repeat(40) };
  const q = (n: number): LlmMessage => ({ role: 'user', content: `question ${n} `.repeat(10) });
  const a = (n: number): LlmMessage => ({ role: 'assistant', content: `answer ${n} `.repeat(10) });
  const ask = (id: string): LlmMessage => ({
    role: 'assistant',
    content: '',
    toolCalls: [{ id, name: 't', arguments: '{}' }],
  });
  const result = (id: string): LlmMessage => ({ role: 'tool', toolCallId: id, content: 'R'.repeat(90) });

  const paired = (messages: LlmMessage[]) =>
    messages.every((m, i) =>
      m.role === 'tool'
        ? messages.slice(0, i).some((x) => x.toolCalls?.some((c) => c.id === m.toolCallId))
        : (m.toolCalls ?? []).every((c) => messages.some((x) => x.role === 'tool' && x.toolCallId === c.id)),
    );

  it.each([
    ['a request that fits stays as it is', [ctx, q(1)], 1000, 0],
    [
      'the oldest tool round leaves first, whole',
      [ctx, q(1), ask('a'), result('a'), result('a'), ask('b'), result('b'), q(2)],
      100,
      2,
    ],
    ['history leaves oldest first', [ctx, q(1), a(1), q(2), a(2), q(3)], 80, 4],
    ['nothing is dropped below the context and the question', [ctx, q(1)], 1, 0],
  ] as [string, LlmMessage[], number, number][])('%s', (_label, messages, budget, dropped) => {
    const out = compactMessages(messages, budget);
    expect(out.dropped).toBe(dropped);
    if (dropped === 0) {
      expect(out.messages).toEqual(messages);
      return;
    }
    expect(out.messages[0]).toEqual({ role: 'user', content: COMPACT_MARKER });
    expect(out.messages[1]).toBe(messages[0]);
    expect(out.messages.at(-1)).toBe(messages.at(-1));
    expect(paired(out.messages)).toBe(true);
  });

  it('never leaves a last tool result without its call', () => {
    const messages = [ctx, q(1), ask('a'), result('a')];
    const out = compactMessages(messages, 40);
    expect(paired(out.messages)).toBe(true);
    expect(out.messages.at(-1)).toBe(messages.at(-1));
  });
});
