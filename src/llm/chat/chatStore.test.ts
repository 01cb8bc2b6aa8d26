import { describe, expect, it } from 'vitest';

import type { ConversationDocument } from '../../ipc/types';
import { ruleFinding } from '../review/findings';
import type { TreeProposal } from '../review/proposals';
import { CONVERSATION_NOT_FOUND, createChatStore, DAEMON_CONVERSATION_ID } from './chatStore';
import { postToChat, recordAutoFix, surfaceFinding } from './post';
import { conversationRecord, messageRecord, readConversation } from './records';
import { memoryConversations, settle } from './testSupport';
import type { ChatMessage } from './types';

const NOW = 1_700_000_000_000;

function storeWith(initial: ConversationDocument[] = []) {
  const folder = memoryConversations(initial);
  let clock = NOW;
  const store = createChatStore({ now: () => clock, random: () => 0.5, conversations: folder });
  return { store, folder, tick: (ms: number) => (clock += ms) };
}

const proposal: TreeProposal = {
  kind: 'tree',
  id: 'tier1:duplicate-requires:T-1',
  tier: 1,
  source: 'rule-engine',
  reasoning: 'Hero declares 1 of its requirements twice.',
  fix: {
    label: 'Remove the repeated requirement',
    repair: { kind: 'remove-duplicate-requirements', elementId: 'T-1' },
  },
};

const stored = (id: string, messages: ConversationDocument['messages'], updatedAt = 5): ConversationDocument => ({
  id,
  title: id,
  messages,
  updatedAt,
});
const msg = (id: string, content = id): ConversationDocument['messages'][number] => ({
  id,
  role: 'assistant',
  content,
  createdAt: 1,
});

describe('posting into the chat', () => {
  it('opens the review conversation when none is on screen, merges it with the stored one and saves', async () => {
    const { store, folder } = storeWith([stored(DAEMON_CONVERSATION_ID, [msg('old-1'), msg('dup', 'stored wins')])]);
    postToChat({ id: 'dup', role: 'assistant', content: 'new copy' }, store);
    postToChat({ id: 'new-1', role: 'assistant', content: 'Look at this.' }, store);

    // At once: an in-memory conversation on screen, before any command has answered.
    const shown = store.getState().current!;
    expect(shown).toMatchObject({ id: DAEMON_CONVERSATION_ID, title: 'Review findings', updatedAt: NOW });
    expect(shown.messages.map((m) => m.id)).toEqual(['dup', 'new-1']);
    expect(shown.messages[1]!.createdAt).toBe(NOW);

    await settle();
    const saved = folder.stored.get(DAEMON_CONVERSATION_ID)!;
    expect(saved.messages.map((m) => [m.id, m.content])).toEqual([
      ['old-1', 'old-1'],
      ['dup', 'stored wins'],
      ['new-1', 'Look at this.'],
    ]);
    expect(store.getState().current!.messages.map((m) => m.id)).toEqual(['old-1', 'dup', 'new-1']);
    expect(store.getState().conversations.map((c) => [c.id, c.messageCount])).toEqual([[DAEMON_CONVERSATION_ID, 3]]);
  });

  it('appends to the conversation on screen and saves that one, not the review conversation', async () => {
    const { store, folder } = storeWith([stored('chat-a', [msg('q')])]);
    await store.getState().open('default', 'chat-a');
    surfaceFinding(
      ruleFinding({ ruleId: 'contrast', message: 'The text is hard to read.', elementId: 'T-1' }),
      proposal,
      store,
    );
    await settle();
    const saved = folder.stored.get('chat-a')!;
    expect(saved.messages).toHaveLength(2);
    expect(saved.messages[1]).toMatchObject({
      id: `finding-tier1:contrast:T-1-${NOW.toString(36)}`,
      content: 'The text is hard to read.',
      treeProposals: [proposal],
    });
    expect(folder.stored.has(DAEMON_CONVERSATION_ID)).toBe(false);
  });

  it('records an applied repair in its own words, and a failed background save says nothing', async () => {
    const { store, folder } = storeWith();
    folder.failSave = 'The disk is full.';
    recordAutoFix(proposal, store);
    await settle();
    const message = store.getState().current!.messages[0]!;
    expect(message.id).toBe(`fix-${proposal.id}-${NOW.toString(36)}`);
    expect(message.content).toBe('Auto-fixed: Hero declares 1 of its requirements twice. Undo returns it.');
    expect(store.getState().lastError).toBeNull();
    expect(store.getState().status).toBe('idle');
  });

  it('keeps a post made while the stored review conversation was being read', async () => {
    const { store, folder } = storeWith([stored(DAEMON_CONVERSATION_ID, [msg('old-1')])]);
    postToChat({ id: 'a', role: 'assistant', content: 'first' }, store);
    postToChat({ id: 'b', role: 'assistant', content: 'second' }, store);
    await settle();
    expect(folder.stored.get(DAEMON_CONVERSATION_ID)!.messages.map((m) => m.id)).toEqual(['old-1', 'a', 'b']);
  });
});

describe('a burst of posts', () => {
  // A review of a large page surfaces hundreds of findings in one go.
  const BURST = 300;
  const cases: Array<{ name: string; initial: ConversationDocument[]; open: string | null; expected: string[] }> = [
    { name: 'a new review conversation', initial: [], open: null, expected: [] },
    {
      name: 'the stored review conversation',
      initial: [stored(DAEMON_CONVERSATION_ID, [msg('old-1')])],
      open: null,
      expected: ['old-1'],
    },
    { name: 'the conversation on screen', initial: [stored('chat-a', [msg('q')])], open: 'chat-a', expected: ['q'] },
  ];
  it.each(cases)('into $name is written whole, a save or two for all of it', async ({ initial, open, expected }) => {
    const { store, folder } = storeWith(initial);
    if (open !== null) await store.getState().open('default', open);
    for (let i = 0; i < BURST; i += 1) postToChat({ id: `f-${i}`, role: 'assistant', content: `finding ${i}` }, store);
    await settle();
    const posted = Array.from({ length: BURST }, (_, i) => `f-${i}`);
    const id = open ?? DAEMON_CONVERSATION_ID;
    expect(folder.stored.get(id)!.messages.map((m) => m.id)).toEqual([...expected, ...posted]);
    expect(folder.saves.length).toBeLessThanOrEqual(2);

    // A post after the burst has been written is written too.
    postToChat({ id: 'late', role: 'assistant', content: 'one more' }, store);
    await settle();
    expect(folder.stored.get(id)!.messages.map((m) => m.id)).toEqual([...expected, ...posted, 'late']);
    expect(store.getState().conversations.find((c) => c.id === id)?.messageCount).toBe(expected.length + BURST + 1);
  });
});

describe('opening, removing and listing', () => {
  it('opens a stored conversation, and says so when it is gone', async () => {
    const { store } = storeWith([stored('chat-a', [msg('q')])]);
    await store.getState().open('default', 'chat-a');
    expect(store.getState()).toMatchObject({ status: 'idle', lastError: null });
    expect(store.getState().current!.id).toBe('chat-a');

    await store.getState().open('default', 'chat-missing');
    expect(store.getState()).toMatchObject({ status: 'failed', lastError: CONVERSATION_NOT_FOUND });
    expect(store.getState().current!.id).toBe('chat-a');
  });

  it('replaces the removed conversation on screen with an empty one and refreshes the list', async () => {
    const { store, folder } = storeWith([stored('chat-a', [msg('q')]), stored('chat-b', [], 9)]);
    await store.getState().open('default', 'chat-a');
    await store.getState().remove('default', 'chat-a');
    expect(folder.stored.has('chat-a')).toBe(false);
    expect(store.getState().current).toMatchObject({ title: 'New conversation', messages: [], updatedAt: NOW });
    expect(store.getState().current!.id).toMatch(/^chat-[0-9a-z]+-[0-9a-z]+$/);
    expect(store.getState().conversations.map((c) => c.id)).toEqual(['chat-b']);
  });

  it('a new conversation clears the error and the failed turn', () => {
    const { store } = storeWith();
    store.setState({ lastError: 'x', failedTurn: { messageId: 'm', question: 'q', intent: 'fix', resume: null } });
    store.getState().newConversation();
    expect(store.getState()).toMatchObject({ lastError: null, failedTurn: null, current: { messages: [] } });
  });
});

describe('conversation records', () => {
  it('saves only what the host keeps, and nothing of the turn in memory', () => {
    const message: ChatMessage = {
      id: 'm',
      role: 'assistant',
      content: 'x',
      createdAt: 12.7,
      pending: true,
      toolRounds: [{ name: 'get_element', summary: 'ran' }],
      deliveryProposals: [
        { kind: 'delivery', id: 'd', tier: 2, source: 'model', reasoning: 'r', fileName: 'robots.txt', on: false },
      ],
      codeBlocks: [],
      inputTokens: 5_000_000_000,
      notice: 'n',
    };
    expect(messageRecord(message)).toEqual({
      id: 'm',
      role: 'assistant',
      content: 'x',
      createdAt: 12,
      inputTokens: 4_294_967_295,
      notice: 'n',
    });
    expect(conversationRecord({ id: 'c', title: 't', messages: [message], updatedAt: 3.5 }).updatedAt).toBe(3);
  });

  it.each([
    ['not an object', 'x', null],
    ['no id', { title: 't', messages: [] }, null],
    [
      'a message of an unknown role',
      { id: 'c', title: 't', messages: [{ id: 'm', role: 'tool', content: '', createdAt: 1 }] },
      [],
    ],
    [
      'a message whose content is not text',
      { id: 'c', title: 't', messages: [{ id: 'm', role: 'user', content: 3, createdAt: 1 }] },
      [],
    ],
    [
      'members of the wrong shape left out',
      {
        id: 'c',
        title: 't',
        messages: [
          {
            id: 'm',
            role: 'assistant',
            content: 'a',
            createdAt: 1,
            codeBlocks: [{ id: 'b', language: 'js', code: 'x' }, { id: 2 }],
            slices: [{ id: 's' }],
            treeProposals: [{ kind: 'tree', id: 'p' }],
            codeProposals: [
              {
                baseline: 'a',
                proposal: {
                  kind: 'code',
                  id: 'p',
                  tier: 2,
                  source: 'model',
                  reasoning: 'r',
                  hunks: [],
                  signatures: ['x'],
                },
              },
            ],
            inputTokens: -1,
            notice: 7,
          },
        ],
      },
      [
        {
          id: 'm',
          role: 'assistant',
          content: 'a',
          createdAt: 1,
          codeBlocks: [{ id: 'b', language: 'js', code: 'x' }],
        },
      ],
    ],
  ])('reads a stored conversation field by field: %s', (_label, value, messages) => {
    const read = readConversation(value);
    if (messages === null) expect(read).toBeNull();
    else expect(read!.messages).toEqual(messages);
  });
});
