import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { COMMANDS } from '../../ipc/types';
import { createChatStore, DAEMON_CONVERSATION_ID, DAEMON_CONVERSATION_TITLE } from '../../llm/chat/chatStore';
import { postToChat, recordAutoFix, surfaceFinding } from '../../llm/chat/post';
import { memoryConversations, settle } from '../../llm/chat/testSupport';
import { el } from '../../ir/testSupport';
import { page, patch } from '../../llm/review/reviewTestSupport';
import { clearRejections } from '../../llm/review/signature';
import { defaultProviderSettings, writeProviderSettings } from '../../providers/settings';
import { storeWith } from '../../store/storeTestSupport';
import { createReviewDriver, EDITOR_REVIEW_MESSAGE, REVIEW_CLOCK_GLOBAL, reviewClock } from './reviewDriver';

let shell: FakeShell;
beforeEach(() => {
  localStorage.clear();
  shell = installFakeShell();
});
afterEach(() => {
  shell.uninstall();
  clearRejections();
  localStorage.clear();
});

/** A page with a repairable element and a low-contrast one, the real chat store in memory, and a clock. */
function rig(create: typeof createReviewDriver = createReviewDriver) {
  const { tree, ids } = page(3);
  let built = patch(tree, ids[0], {
    requires: [
      { role: 'x', reason: 'r' },
      { role: 'x', reason: 'r' },
    ],
  });
  built = patch(built, ids[1], { style: { color: '#bbbbbb', 'background-color': '#ffffff' } });
  const store = storeWith({ home: built, about: page(1).tree });
  const clock = { t: 1_000_000 };
  const chat = createChatStore({ now: () => clock.t, random: () => 0.5, conversations: memoryConversations() });
  let script = '';
  const driver = create({
    now: () => clock.t,
    clock: reviewClock(undefined),
    script: () => script,
    store,
    posts: {
      surface: (finding, proposal) => surfaceFinding(finding, proposal, chat),
      recordFix: (proposal) => recordAutoFix(proposal, chat),
      post: (message) => postToChat(message, chat),
    },
  });
  const messages = () => chat.getState().current?.messages ?? [];
  const edit = (n: number) => {
    for (let i = 0; i < n; i += 1) store.getState().renameElement(store.getState().tree.root, `Edit ${clock.t}-${i}`);
  };
  const type = (text: string) => {
    script = text;
    driver.scriptChanged(text);
  };
  return { store, ids, clock, chat, driver, messages, edit, type };
}

describe('the shell review tick', () => {
  it('lets the daemon repair the page and post its findings into the review conversation, once per page', async () => {
    // A provider is ready, but review assist is off: no reviewer asks the model.
    writeProviderSettings({ ...defaultProviderSettings(), selected: 'local', reviewAssistEnabled: false });
    const r = rig();
    r.edit(10);
    await r.driver.tick();
    await settle();
    const conversation = r.chat.getState().current!;
    expect(conversation.id).toBe(DAEMON_CONVERSATION_ID);
    expect(conversation.title).toBe(DAEMON_CONVERSATION_TITLE);
    const texts = r.messages().map((message) => message.content);
    expect(texts).toContain('Auto-fixed: Text A declares 1 of its requirements twice. Undo returns it.');
    expect(texts.some((text) => text.startsWith("Text B's text contrast is 1.92:1"))).toBe(true);
    // The repair's record carries its card, so the user can turn it down.
    const fix = r.messages().find((message) => message.content.startsWith('Auto-fixed'))!;
    expect(fix.treeProposals?.map((proposal) => proposal.fix.repair)).toEqual([
      { kind: 'remove-duplicate-requirements', elementId: r.ids[0] },
    ]);
    expect(el(r.store.getState().tree, r.ids[0]).requires).toHaveLength(1);

    // Undo brings the duplicate back; the daemon does not repair it again, and the contrast is not posted twice.
    r.store.getState().undo();
    const before = r.messages().length;
    r.clock.t += 20_000;
    r.edit(10);
    await r.driver.tick();
    await settle();
    expect(r.messages()).toHaveLength(before);
    expect(el(r.store.getState().tree, r.ids[0]).requires).toHaveLength(2);

    // A review of another page, then back: its findings are posted again. Each page keeps its own change
    // count, so the first tick after a switch only takes the new page's count as the batch baseline.
    for (const pageId of ['about', 'home']) {
      r.store.getState().switchPage(pageId as never);
      await r.driver.tick();
      r.clock.t += 20_000;
      r.edit(10);
      await r.driver.tick();
    }
    await settle();
    const contrast = r.messages().filter((message) => message.content.startsWith("Text B's text contrast"));
    expect(contrast).toHaveLength(2);
    r.type(Array.from({ length: 12 }, (_, i) => `line ${i}`).join('\n'));
    r.clock.t += 1_000;
    await r.driver.tick();
    await settle();
    expect(r.driver.status().lastReviewedAt).toBe(r.clock.t);
    expect(shell.invocations.filter((call) => call.name === COMMANDS.llmComplete)).toEqual([]);
    // The script's review sees the same page: what the daemon already posted is not posted again.
    r.clock.t += 20_000;
    r.edit(10);
    await r.driver.tick();
    await settle();
    const texts2 = r.messages().map((message) => message.content);
    expect(texts2.filter((text) => text.startsWith("Text B's text contrast"))).toHaveLength(2);
    expect(new Set(texts2.slice(-4)).size).toBe(texts2.slice(-4).length);
  });

  it('reviews the script once ten lines are typed and the typing paused, offering the model rewrite as a proposal', async () => {
    writeProviderSettings({ ...defaultProviderSettings(), selected: 'local', reviewAssistEnabled: true });
    shell.answer(COMMANDS.llmComplete, () => ({
      text: 'let a = 1;\nlet b = 2;',
      inputTokens: 1,
      outputTokens: 1,
      toolCalls: [],
      stopReason: 'stop',
    }));
    const r = rig();
    const lines = Array.from({ length: 11 }, (_, i) => `line ${i}`).join('\n');
    r.type(lines);
    expect(r.driver.status().netNewLines).toBe(10);
    await r.driver.tick();
    expect(shell.invocations.filter((call) => call.name === COMMANDS.llmComplete)).toHaveLength(0);
    r.clock.t += 800;
    await r.driver.tick();
    await settle();
    expect(r.driver.status()).toMatchObject({ netNewLines: 0, lastReviewedAt: r.clock.t, reviewing: false });
    const offered = r.messages().find((message) => message.content === EDITOR_REVIEW_MESSAGE)!;
    expect(offered.id).toBe(`editor-review-${r.clock.t.toString(36)}`);
    expect(offered.codeProposals).toHaveLength(1);
    expect(offered.codeProposals![0].baseline).toBe(lines);
    // Nothing is applied: the page keeps its duplicate until the daemon or the user acts.
    expect(el(r.store.getState().tree, r.ids[0]).requires).toHaveLength(2);
  });
});

describe('the review clock', () => {
  const windowWith = (webdriver: boolean, tick: unknown) =>
    ({ navigator: { webdriver }, [REVIEW_CLOCK_GLOBAL]: tick }) as unknown as Window;
  it.each<[string, Window | undefined, number, number, number]>([
    ['no window', undefined, 20_000, 60_000, 15_000],
    ["a user's window ignores a shortened tick", windowWith(false, 1_000), 20_000, 60_000, 15_000],
    ['an automated window takes it, scaling the windows', windowWith(true, 1_000), 1_000, 3_000, 750],
    ['a tick out of range is ignored', windowWith(true, 50), 20_000, 60_000, 15_000],
    ['a tick that is not a number is ignored', windowWith(true, '1000'), 20_000, 60_000, 15_000],
  ])('%s', (_name, win, tickMs, idleMs, gapMs) => {
    const clock = reviewClock(win);
    expect([clock.tickMs, clock.idleMs, clock.daemon.idleMs, clock.daemon.gapMs]).toEqual([
      tickMs,
      idleMs,
      idleMs,
      gapMs,
    ]);
  });
});

describe('the review code loaded with the first tick', () => {
  // The reviews' code arrives after the shell's first frame: a tick that comes before it has loaded answers what
  // a tick after it answers.
  const cases: Array<[string, (r: ReturnType<typeof rig>) => void]> = [
    ['the daemon repairs the page and posts its findings', (r) => r.edit(10)],
    [
      "the script's review posts the page's findings",
      (r) => {
        r.type(Array.from({ length: 12 }, (_, i) => `line ${i}`).join('\n'));
        r.clock.t += 1_000;
      },
    ],
  ];
  it.each(cases)('%s the same before and after it has arrived', async (_, work) => {
    writeProviderSettings({ ...defaultProviderSettings(), selected: 'local', reviewAssistEnabled: false });
    vi.resetModules();
    const fresh = (await import('./reviewDriver')).createReviewDriver;
    const outcome = async () => {
      clearRejections();
      const r = rig(fresh);
      work(r);
      await r.driver.tick();
      await settle();
      return {
        messages: r.messages().map((message) => [message.content, message.treeProposals?.length ?? 0]),
        tree: r.store.getState().tree,
        status: r.driver.status(),
      };
    };
    const before = await outcome();
    const after = await outcome();
    expect(before.messages.length).toBeGreaterThan(0);
    expect(before).toEqual(after);
  });
});
