// The chat's context and its conversation list in the web engine the application runs in. Built by bench/context
// into one classic script that bench/context_web.py runs inside the minimal WebKitGTK host; `run` answers the
// figures: the context as in context_rounds.ts, and the chat panel rendered with 500 stored conversations, timed
// from the render to the first frame painted after it, beside the same panel with none (the baseline).

import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';

import styles from '../src/styles/index.css?inline';
import chatStyles from '../src/app/chat/chat.css?inline';
import { ChatPanel } from '../src/app/chat/ChatPanel';
import { ROW_PX } from '../src/app/chat/ConversationList';
import type { SnippetRegistry, SnippetV2 } from '../src/corpus/snippetRecord';
import type { ChatSummary } from '../src/ipc/types';
import { createChatStore } from '../src/llm/chat/chatStore';
import { measureContext, median } from './context_rounds';

const records = import.meta.glob('../resources/corpus/v2/*.json', { eager: true, import: 'default' }) as Record<
  string,
  SnippetV2
>;

export const CONVERSATIONS = 500;

const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

async function timePanel(count: number): Promise<number> {
  const summaries: ChatSummary[] = Array.from({ length: count }, (_, i) => ({
    id: `chat-${i}`,
    title: `Conversation ${i}: the hero, its form and the footer links`,
    messageCount: (i * 7) % 41,
    updatedAt: 1_700_000_000_000 - i,
  }));
  const chat = createChatStore({
    conversations: {
      list: async () => summaries,
      load: async () => null,
      save: async () => null,
      remove: async () => undefined,
    },
  });
  chat.setState({ conversations: summaries });
  const host = document.createElement('div');
  host.style.cssText = 'width: 360px; height: 900px; display: flex;';
  document.body.appendChild(host);
  const root = createRoot(host);
  const t0 = performance.now();
  flushSync(() => root.render(createElement(ChatPanel, { chat, budgetTokens: () => 4000 })));
  await painted();
  const elapsed = performance.now() - t0;
  // The list is as tall as all its rows, and the first of them is on screen.
  const list = host.querySelector('.chat-conversations');
  if (
    count > 0 &&
    (list === null || list.scrollHeight < count * ROW_PX || !list.textContent?.includes(summaries[0]!.title))
  ) {
    throw new Error(`the list does not hold the ${count} conversations`);
  }
  root.unmount();
  host.remove();
  return elapsed;
}

const SETTLE_MS = 4000;

export async function run(smoke = false): Promise<Record<string, number>> {
  const style = document.createElement('style');
  style.textContent = `${styles}\n${chatStyles}`;
  document.head.appendChild(style);
  const corpus: SnippetRegistry = {};
  for (const path of Object.keys(records).sort()) corpus[records[path]!.id] = records[path]!;
  // A smoke run measures two rounds after one warm-up.
  const figures = smoke ? await measureContext(corpus, 2, 1) : await measureContext(corpus, 20);
  // The rounds above leave the engine handing their memory back to the system for a few seconds, which slowed
  // the list's rounds by whatever those rounds had made; a person opens the list after their own work.
  await new Promise((settle) => setTimeout(settle, smoke ? 0 : SETTLE_MS));
  const list: number[] = [];
  const empty: number[] = [];
  const warmups = smoke ? 1 : 3;
  for (let round = 0; round < (smoke ? 2 : 13); round += 1) {
    const full = await timePanel(CONVERSATIONS);
    const none = await timePanel(0);
    if (round < warmups) continue;
    list.push(full);
    empty.push(none);
  }
  return {
    context: median(figures.context),
    compile: median(figures.compile),
    slices: figures.slices,
    list: median(list),
    empty: median(empty),
  };
}
