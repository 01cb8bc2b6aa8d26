import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell } from '../../ipc/fakeShell';
import { invokeLlmStream, PROVIDER_TIMEOUT_MS, providerTimeoutSentence } from '../../ipc/llm';
import { COMMANDS, type ConversationDocument, type LlmCompleteRequest } from '../../ipc/types';
import { buildTree, el, withEntries } from '../../ir/testSupport';
import { createChatStore, type TurnDeps } from '../../llm/chat/chatStore';
import { fakeProvider, type ScriptedRound } from '../../llm/chat/fakeProvider';
import { TURN_FAILED_NOTICE } from '../../llm/chat/rounds';
import { memoryConversations, settle } from '../../llm/chat/testSupport';
import type { ChatMessage } from '../../llm/chat/types';
import type { ContextDelivery, ContextSlice } from '../../llm/context/types';
import { proposalsFromDiff, type TreeProposal } from '../../llm/review/proposals';
import { clearRejections } from '../../llm/review/signature';
import { createProjectStore } from '../../store/createProjectStore';
import { CONFIRM_SENTENCE, NO_BUFFER_SENTENCE, NO_CHANGE_SENTENCE } from './ChatMessageView';
import { createPersistenceGate } from '../../services/shell/persistenceGate';
import { ChatPanel, EMPTY_SENTENCE, WAITING_SENTENCE } from './ChatPanel';
import { PROVIDER_SILENCE_NOTICE_MS, providerWaitSentence } from './ProviderWait';

afterEach(() => {
  cleanup();
  clearRejections();
});

const slice = (id: string, over: Partial<ContextSlice> = {}): ContextSlice => ({
  id,
  kind: 'page-html',
  title: `Slice ${id}`,
  content: 'x'.repeat(30),
  tokens: 10,
  included: true,
  truncated: false,
  provenance: { source: 'page', section: 'html' },
  ...over,
});

const openLoadGate = () => {
  const gate = createPersistenceGate();
  gate.open();
  return gate;
};

function setup(
  options: {
    script?: ScriptedRound[];
    stored?: ConversationDocument[];
    messages?: ChatMessage[];
    props?: Record<string, unknown>;
    stream?: TurnDeps['stream'];
  } = {},
) {
  const provider = fakeProvider(options.script ?? [{ pieces: ['Answer.'] }]);
  const folder = memoryConversations(options.stored ?? []);
  const tree = buildTree(['text']);
  const turn: TurnDeps = {
    hasProvider: () => true,
    isProviderReady: () => true,
    contextWindow: () => null,
    stream: options.stream ?? provider.stream,
    toolContext: () => ({ tree, registry: {} }),
    executeTool: async () => ({ ok: true, value: null }),
    budgetTokens: () => 4000,
    assemble: async () => [
      slice('page-html'),
      slice('library-a', { included: false, exclusionReason: 'budget', kind: 'snippet' }),
    ],
    selection: () => [],
    schedule: (flush) => queueMicrotask(flush),
  };
  let clock = 1_000_000;
  const chat = createChatStore({ now: () => (clock += 1), random: () => 0.25, conversations: folder, turn });
  if (options.messages !== undefined)
    chat.setState({ current: { id: 'chat-1', title: 'One', messages: options.messages, updatedAt: 1 } });
  const user = userEvent.setup();
  const view = render(<ChatPanel chat={chat} budgetTokens={() => 4000} loadGate={openLoadGate()} {...options.props} />);
  return { chat, provider, folder, user, view };
}

const answer = (content: string, over: Partial<ChatMessage> = {}): ChatMessage => ({
  id: 'msg-a',
  role: 'assistant',
  content,
  createdAt: 1,
  ...over,
});

describe('asking', () => {
  it('sends the typed question with the chosen mode, streams, and offers Stop only while it runs', async () => {
    const { user, provider, chat } = setup({ script: [{ pieces: ['Part one. '], hold: true }] });
    expect(screen.getByText(EMPTY_SENTENCE)).toBeTruthy();
    const send = screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    await user.selectOptions(screen.getByRole('combobox'), 'Explain');
    await user.type(
      screen.getByPlaceholderText('Ask for an implementation, a fix, or an explanation.'),
      'Why is it red?',
    );
    await user.click(screen.getByRole('button', { name: 'Send' }));
    expect((screen.getByRole('textbox', { name: 'Question' }) as HTMLTextAreaElement).value).toBe('');
    await waitFor(() => expect(screen.getByText('Part one.')).toBeTruthy());
    expect(screen.getByText(WAITING_SENTENCE)).toBeTruthy();
    expect(provider.tools[0]).toHaveLength(4);
    await user.click(screen.getByRole('button', { name: 'Stop' }));
    expect(chat.getState().status).toBe('idle');
    expect(screen.queryByText(WAITING_SENTENCE)).toBeNull();
    expect(screen.getByRole('button', { name: 'Send' })).toBeTruthy();
    // The mode stays for the next question.
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('explain');
  });

  it('names a silent provider and the wait, counting the seconds, with Stop beside it', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    try {
      const { user, chat } = setup({ script: [{ pieces: [], hold: true }] });
      await user.type(screen.getByRole('textbox', { name: 'Question' }), 'Anyone there?');
      await user.click(screen.getByRole('button', { name: 'Send' }));
      await waitFor(() => expect(screen.getByText(WAITING_SENTENCE)).toBeTruthy());
      act(() => {
        vi.advanceTimersByTime(PROVIDER_SILENCE_NOTICE_MS + 35_000);
      });
      const seconds = Math.floor((PROVIDER_SILENCE_NOTICE_MS + 35_000) / 1000);
      expect(screen.getByText(providerWaitSentence(seconds * 1000))).toBeTruthy();
      expect(
        screen.getByText(
          /^Waiting for the provider: nothing has arrived for \d+ s\. The wait ends by itself after 120 s/,
        ),
      ).toBeTruthy();
      expect(screen.queryByText(WAITING_SENTENCE)).toBeNull();
      const stops = screen.getAllByRole('button', { name: 'Stop' });
      expect(stops).toHaveLength(2);
      act(() => stops[0]!.click());
      expect(chat.getState().status).toBe('idle');
      expect(screen.queryByText(/Waiting for the provider/)).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('follows new content only while the list is at the bottom', async () => {
    const { chat, view } = setup({ messages: [answer('First.')] });
    const list = view.container.querySelector('.chat-messages') as HTMLElement;
    let height = 1000;
    Object.defineProperty(list, 'scrollHeight', { get: () => height, configurable: true });
    Object.defineProperty(list, 'clientHeight', { get: () => 200, configurable: true });
    const grow = (id: string) =>
      act(() => {
        height += 100;
        chat.getState().appendLocal(answer(id, { id }));
      });
    grow('Second.');
    expect(list.scrollTop).toBe(1100);
    // Scrolled away (more than 32 pixels from the bottom): the list stands still.
    act(() => {
      list.scrollTop = 500;
      list.dispatchEvent(new Event('scroll'));
    });
    grow('Third.');
    expect(list.scrollTop).toBe(500);
    // Back within the slack of the bottom: it follows again.
    act(() => {
      list.scrollTop = height - 200 - 30;
      list.dispatchEvent(new Event('scroll'));
    });
    grow('Fourth.');
    expect(list.scrollTop).toBe(height);
  });

  it('shows what the turn booked and used, and the budget line of the newest turn with slices', async () => {
    const { user } = setup({ script: [{ pieces: ['Done.'], inputTokens: 120, outputTokens: 7, toolCalls: [] }] });
    await user.type(screen.getByRole('textbox', { name: 'Question' }), 'Q');
    await user.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => expect(screen.getByText('Booked for this turn: 120 input · 7 output tokens.')).toBeTruthy());
    const budget = screen.getByText(/ of 4000 tokens · 1 included · 1 left out$/);
    expect(budget).toBeTruthy();
    expect(screen.getByText('Context used')).toBeTruthy();
    expect(screen.getByText('Slice page-html — page')).toBeTruthy();
    expect(screen.queryByText(/Slice library-a/)).toBeNull();
  });

  it('copies the whole answer, and says so when there is no clipboard', async () => {
    const { user } = setup({ messages: [answer('The whole text.')] });
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await user.click(screen.getByRole('button', { name: 'Copy answer' }));
    expect(writeText).toHaveBeenCalledWith('The whole text.');
    expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy();
    cleanup();
    setup({ messages: [answer('Again.')] });
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    await userEvent.click(screen.getByRole('button', { name: 'Copy answer' }));
    expect(screen.getByRole('button', { name: 'Copy failed' })).toBeTruthy();
  });
});

describe('code in answers', () => {
  const block = { id: 'msg-a-block-1', language: 'js', code: 'console.log("new");\n' };
  const withBlock = answer('Try:\n```js\nconsole.log("new");\n```\n', { codeBlocks: [block] });

  it.each([
    ['no live buffer', undefined, NO_BUFFER_SENTENCE],
    ['a live buffer equal to the block', 'console.log("new");\n', NO_CHANGE_SENTENCE],
  ])('with %s offers nothing to accept', (_label, customScript, sentence) => {
    setup({ messages: [withBlock], props: customScript === undefined ? {} : { customScript } });
    expect(screen.getByText(sentence)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Accept all' })).toBeNull();
  });

  it('replaces the script only on the second click, and Keep mine leaves it', async () => {
    const onCustomScript = vi.fn();
    const { user } = setup({ messages: [withBlock], props: { customScript: 'console.log("old");', onCustomScript } });
    await user.click(screen.getByRole('button', { name: 'Accept hunk' }));
    expect(onCustomScript).not.toHaveBeenCalled();
    const dialog = screen.getByRole('alertdialog', { name: 'Confirm script replacement' });
    expect(within(dialog).getByText(CONFIRM_SENTENCE)).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Keep mine' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(onCustomScript).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: 'Accept all' }));
    await user.click(screen.getByRole('button', { name: 'Replace the script' }));
    expect(onCustomScript).toHaveBeenCalledTimes(1);
    expect(onCustomScript).toHaveBeenCalledWith('console.log("new");\n');
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('a review proposal that no longer matches the script is refused into the conversation, the script untouched', async () => {
    const [proposal] = proposalsFromDiff({
      id: 'editor-review-1',
      baseline: 'a\nb',
      current: 'a\nB',
      reasoning: 'Capitalise b.',
    });
    const onCustomScript = vi.fn();
    const { user, chat } = setup({
      messages: [
        answer('The review of your script came back with changes.', {
          codeProposals: [{ proposal: proposal!, baseline: 'a\nb' }],
        }),
      ],
      props: { customScript: 'a\nchanged', onCustomScript },
    });
    await user.click(screen.getByRole('button', { name: 'Accept all' }));
    await user.click(screen.getByRole('button', { name: 'Replace the script' }));
    expect(onCustomScript).not.toHaveBeenCalled();
    const failure = chat.getState().current!.messages.at(-1)!;
    expect(failure.id).toMatch(/^apply-failed-editor-review-1-[0-9a-z]+$/);
    expect(failure.content).toMatch(
      /^The change "Capitalise b\." could not be applied: Hunk .* no longer matches .* Nothing was changed\.$/,
    );
  });
});

describe('tree and delivery proposals', () => {
  function duplicatePage() {
    const base = buildTree(['text']);
    const id = el(base, base.root).children[0]!;
    const requires = [
      { role: 'linked.target', reason: 'r' },
      { role: 'linked.target', reason: 'r' },
    ];
    const tree = withEntries(base, { [id]: { ...el(base, id), requires } });
    const proposal: TreeProposal = {
      kind: 'tree',
      id: `tier1:duplicate-requirements:${id}`,
      tier: 1,
      source: 'rule-engine',
      reasoning: 'Text declares 1 of its requirements twice.',
      fix: {
        label: 'Remove the duplicated requirement entries.',
        repair: { kind: 'remove-duplicate-requirements', elementId: id },
      },
    };
    return { tree, id, proposal };
  }

  it('saves a version first, then applies the repair as one undo step', async () => {
    const { tree, id, proposal } = duplicatePage();
    const project = createProjectStore(tree);
    const order: string[] = [];
    const saveTreeVersion = vi.fn(async (label: string) => {
      order.push(`version:${label}`);
      expect(project.getState().tree.elements.get(id)!.requires).toHaveLength(2);
    });
    const { user } = setup({
      messages: [answer('Found one.', { treeProposals: [proposal] })],
      props: { project, saveTreeVersion },
    });
    await user.click(screen.getByRole('button', { name: 'Apply fix' }));
    await waitFor(() => expect(project.getState().tree.elements.get(id)!.requires).toHaveLength(1));
    expect(order).toEqual(['version:Text declares 1 of its requirements twice.']);
    act(() => project.getState().undo());
    expect(project.getState().tree.elements.get(id)!.requires).toHaveLength(2);
  });

  it('a version hook that fails stops the apply before the tree changes', async () => {
    const { tree, id, proposal } = duplicatePage();
    const project = createProjectStore(tree);
    const { user, chat } = setup({
      messages: [answer('Found one.', { treeProposals: [proposal] })],
      props: {
        project,
        saveTreeVersion: async () => Promise.reject(new Error('the page could not be saved as a version first.')),
      },
    });
    await user.click(screen.getByRole('button', { name: 'Apply fix' }));
    await waitFor(() => expect(chat.getState().current!.messages).toHaveLength(2));
    expect(project.getState().tree.elements.get(id)!.requires).toHaveLength(2);
    expect(chat.getState().current!.messages.at(-1)!.content).toBe(
      'The change "Text declares 1 of its requirements twice." could not be applied: the page could not be saved as a version first. Nothing was changed.',
    );
  });

  it('turns a listed file off with one click, and refuses a file the report does not list', async () => {
    const project = createProjectStore(buildTree(['text']));
    const delivery = (): ContextDelivery => ({
      siteName: 's',
      publicAddress: null,
      hostFolder: null,
      files: [{ kind: 'robots', fileName: 'robots.txt', reason: 'r', removable: true, state: 'written' }],
      steps: [],
      declined: [],
    });
    const proposals = [
      {
        kind: 'delivery' as const,
        id: 'msg-a-delivery-1',
        tier: 2 as const,
        source: 'model' as const,
        reasoning: 'No robots.',
        fileName: 'robots.txt',
        on: false,
      },
      {
        kind: 'delivery' as const,
        id: 'msg-a-delivery-2',
        tier: 2 as const,
        source: 'model' as const,
        reasoning: 'Drop it.',
        fileName: 'nope.txt',
        on: false,
      },
    ];
    const { user, chat } = setup({
      messages: [answer('Two changes.', { deliveryProposals: proposals })],
      props: { project, delivery },
    });
    const [first, second] = screen.getAllByRole('button', { name: 'Apply change' });
    await user.click(first!);
    expect(project.getState().site.delivery?.turnedOff).toEqual(['robots']);
    await user.click(second!);
    expect(chat.getState().current!.messages.at(-1)!.content).toBe(
      'The change "Drop it." could not be applied: This site has no file called nope.txt, so there is nothing to change. Nothing was changed.',
    );
  });
});

describe('failed turns and conversations', () => {
  it('says once that a provider which never answered was given up on, beside Retry', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    const shell = installFakeShell();
    try {
      // The host reaches a provider that never sends its headers: no piece, no end, and its own call gives up
      // only after the interface has.
      shell.answer(
        COMMANDS.llmStream,
        () =>
          new Promise((_, reject) => setTimeout(() => reject(providerTimeoutSentence()), PROVIDER_TIMEOUT_MS + 1_000)),
      );
      const { chat, view } = setup({
        stream: (options) =>
          invokeLlmStream(
            {
              providerId: 'local',
              kind: 'openai_compatible',
              baseUrl: 'http://127.0.0.1:9',
              model: 'silent',
              messages: options.messages as LlmCompleteRequest['messages'],
              tools: [],
            },
            {
              onChunk: (piece) => options.onChunk?.(piece),
              onDone: (answer) => options.onDone?.(answer),
              onError: (sentence) => options.onError?.(sentence),
            },
          ),
      });
      await act(async () => {
        void chat.getState().send('Anyone there?', 'explain');
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(screen.getByRole('button', { name: 'Stop' })).toBeTruthy();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(PROVIDER_TIMEOUT_MS + 5_000);
      });
      const text = view.container.textContent ?? '';
      expect(text.split(providerTimeoutSentence()).length - 1).toBe(1);
      expect(screen.getByText(`${TURN_FAILED_NOTICE}${providerTimeoutSentence()}`)).toBeTruthy();
      expect(screen.getByRole('button', { name: 'Retry this turn' })).toBeTruthy();
      expect(screen.queryByRole('alert')).toBeNull();
    } finally {
      shell.uninstall();
      vi.useRealTimers();
    }
  });

  it('offers Retry on a failed turn, hides it while any turn runs, and shows it again after', async () => {
    const failed = answer('', { notice: `${TURN_FAILED_NOTICE}Down.` });
    const { user, provider } = setup({
      messages: [{ id: 'msg-q', role: 'user', content: 'Q', createdAt: 1 }, failed],
      script: [{ pieces: ['Again '], hold: true }],
    });
    expect(screen.getByText(`${TURN_FAILED_NOTICE}Down.`)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Retry this turn' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Stop' })).toBeTruthy());
    expect(screen.queryByRole('button', { name: 'Retry this turn' })).toBeNull();
    await act(async () => {
      provider.release();
      await settle();
    });
    expect(screen.getByRole('button', { name: 'Retry this turn' })).toBeTruthy();
  });

  it('lists, opens and deletes conversations after asking first', async () => {
    const stored: ConversationDocument[] = [
      {
        id: 'chat-a',
        title: 'Hero',
        messages: [{ id: 'm1', role: 'user', content: 'Make a hero', createdAt: 1 }],
        updatedAt: 2,
      },
      { id: 'chat-b', title: 'Footer', messages: [], updatedAt: 1 },
    ];
    const { user, folder } = setup({ stored });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Hero (1)' })).toBeTruthy());
    await user.click(screen.getByRole('button', { name: 'Hero (1)' }));
    await waitFor(() => expect(screen.getByText('Make a hero')).toBeTruthy());

    await user.click(screen.getByRole('button', { name: 'Delete Hero' }));
    expect(
      screen.getByText('Delete “Hero”? This removes the conversation for good and cannot be undone.'),
    ).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Keep' }));
    expect(folder.stored.has('chat-a')).toBe(true);

    await user.click(screen.getByRole('button', { name: 'Delete Hero' }));
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Hero (1)' })).toBeNull());
    expect(folder.stored.has('chat-a')).toBe(false);
    expect(screen.getByText(EMPTY_SENTENCE)).toBeTruthy();
  });

  it('asks for the list only once the site load has reported, whichever way it went', async () => {
    for (const outcome of ['open', 'fail'] as const) {
      const gate = createPersistenceGate();
      const stored: ConversationDocument[] = [{ id: 'chat-a', title: 'Hero', messages: [], updatedAt: 1 }];
      setup({ stored, props: { loadGate: gate } });
      await settle();
      expect(screen.queryByRole('button', { name: 'Hero (0)' })).toBeNull();
      act(() => (outcome === 'open' ? gate.open() : gate.fail('unreadable')));
      await waitFor(() => expect(screen.getByRole('button', { name: 'Hero (0)' })).toBeTruthy());
      cleanup();
    }
  });

  it('renders only the rows of a long list that are in view, and the rest as it scrolls', async () => {
    const stored: ConversationDocument[] = Array.from({ length: 500 }, (_, i) => ({
      id: `chat-${i}`,
      title: `Talk ${i}`,
      messages: [],
      updatedAt: 1000 - i,
    }));
    const { view } = setup({ stored });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Talk 0 (0)' })).toBeTruthy());
    const list = view.container.querySelector('.chat-conversations') as HTMLElement;
    expect(list.querySelectorAll('.chat-conversation-open').length).toBeLessThan(30);
    expect(screen.queryByRole('button', { name: 'Talk 499 (0)' })).toBeNull();
    act(() => {
      list.scrollTop = 499 * 30;
      list.dispatchEvent(new Event('scroll'));
    });
    expect(screen.getByRole('button', { name: 'Talk 499 (0)' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Talk 0 (0)' })).toBeNull();
  });

  it('shows a fenced </script> as text, never as markup', () => {
    const { view } = setup({ messages: [answer('```html\n<script>window.owned = 1</script>\n```\n')] });
    expect(view.container.querySelector('.chat-message script')).toBeNull();
    expect(view.container.querySelector('.chat-code')!.textContent).toBe('<script>window.owned = 1</script>\n');
  });
});
