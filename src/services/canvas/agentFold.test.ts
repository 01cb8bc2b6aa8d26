// The agent's fold of appended rules into the page's sheet when the edits come without the whole sheet: the
// sheet is asked for once the editing pauses, and only the sheet of the newest edit taken is folded in.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { startAgent, type AgentHarness } from './agentHarness';
import { BRIDGE_CHANNEL } from './bridgeMessages';

interface Sent {
  kind: string;
  requestId?: number;
  ok?: boolean;
}

const SHEET = '.el-A { color: red; }';
const FOLD_AFTER_MS = 8000;
const FOLD_SOON_MS = 1000;
const OVERRIDE_COUNT = 32;
const OVERRIDE_LIMIT = 512;

describe('the agent folds appended rules with the sheet it asks for', () => {
  let sent: Sent[];
  let requestId = 0;

  function deliver(message: object): void {
    const data = JSON.stringify({ channel: BRIDGE_CHANNEL, ...message });
    window.dispatchEvent(new MessageEvent('message', { data, source: window }));
  }
  /** An edit sent as appended rules alone; its request id. */
  function appendEdit(color: string): number {
    requestId += 1;
    deliver({ kind: 'restyle', requestId, append: `.el-A { color: ${color}; }`, later: '', ids: ['A'] });
    return requestId;
  }
  const answer = (id: number, css: string) => deliver({ kind: 'sheet', requestId: id, css });
  const sheet = () => document.head.querySelector('style:not([data-mx-override])')!.textContent;
  const overrides = () => document.head.querySelectorAll('style[data-mx-override]').length;
  const wanted = () => sent.filter((m) => m.kind === 'sheet-wanted').map((m) => m.requestId);
  const answered = (id: number) => sent.filter((m) => m.kind === 'restyled' && m.requestId === id);

  let agent: AgentHarness<Sent>;
  beforeAll(() => {
    agent = startAgent<Sent>(
      `<style>${SHEET}</style>`,
      '<div data-el-id="D"><p data-el-id="A" class="el-A">a</p></div>',
    );
    sent = agent.sent;
  });

  afterAll(() => agent.stop());

  beforeEach(() => {
    vi.useFakeTimers();
    sent.length = 0;
  });

  afterEach(() => {
    // Whatever a case left appended is folded away with a sheet carried in the edit.
    requestId += 1;
    deliver({ kind: 'restyle', requestId, css: SHEET });
    vi.useRealTimers();
  });

  it('asks after the pause for the newest edit, and folds only that sheet', () => {
    const first = appendEdit('blue');
    const second = appendEdit('green');
    expect(answered(first)).toEqual([{ channel: BRIDGE_CHANNEL, kind: 'restyled', requestId: first, ok: true }]);
    expect(answered(second)).toHaveLength(1);
    expect([sheet(), overrides()]).toEqual([SHEET, 2]);

    // Not asked yet: an answer is refused.
    answer(second, '.el-A { color: green; }');
    vi.advanceTimersByTime(FOLD_AFTER_MS - 1);
    expect(wanted()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(wanted()).toEqual([second]);
    // On the guard's channel, where the editor takes it from.
    expect(agent.onChannel.filter((m) => m.kind === 'sheet-wanted').map((m) => m.requestId)).toEqual([second]);

    // The older edit's sheet would undo the newer rules: refused.
    answer(first, '.el-A { color: blue; }');
    expect([sheet(), overrides()]).toEqual([SHEET, 2]);
    answer(second, '.el-A { color: green; }');
    expect([sheet(), overrides()]).toEqual(['.el-A { color: green; }', 0]);
    // Folded already: a second answer changes nothing.
    answer(second, '.el-A { color: purple; }');
    expect(sheet()).toBe('.el-A { color: green; }');
  });

  it('refuses the answer to an ask that a newer edit overtook, and asks again at the next pause', () => {
    const first = appendEdit('blue');
    vi.advanceTimersByTime(FOLD_AFTER_MS);
    expect(wanted()).toEqual([first]);
    const second = appendEdit('green');
    answer(first, '.el-A { color: blue; }');
    expect([sheet(), overrides()]).toEqual([SHEET, 2]);
    vi.advanceTimersByTime(FOLD_AFTER_MS);
    expect(wanted()).toEqual([first, second]);
    answer(second, '.el-A { color: green; }');
    expect([sheet(), overrides()]).toEqual(['.el-A { color: green; }', 0]);
  });

  it('folds soon after many edits that each still count, but not after a held key on one element', () => {
    // Each edit of the held key declares again all the one before it declared: those before decide nothing.
    let last = 0;
    for (let i = 0; i < OVERRIDE_COUNT * 3; i += 1) last = appendEdit(`rgb(${i}, 0, 0)`);
    vi.advanceTimersByTime(FOLD_SOON_MS);
    expect(wanted()).toEqual([]);
    vi.advanceTimersByTime(FOLD_AFTER_MS - FOLD_SOON_MS);
    expect(wanted()).toEqual([last]);
    answer(last, SHEET);

    // A rule the next edit does not declare again still counts.
    for (let i = 0; i < OVERRIDE_COUNT; i += 1) {
      requestId += 1;
      deliver({ kind: 'restyle', requestId, append: `.el-A, .other-${i} { color: blue; }`, later: '', ids: ['A'] });
    }
    vi.advanceTimersByTime(FOLD_SOON_MS);
    expect(wanted()).toEqual([last, requestId]);
  });

  it('holds an edit it cannot append until its sheet comes, and then answers it', () => {
    for (let i = 0; i < OVERRIDE_LIMIT; i += 1) appendEdit(`rgb(${i}, 0, 0)`);
    expect(overrides()).toBe(OVERRIDE_LIMIT);
    const held = appendEdit('blue');
    expect(answered(held)).toEqual([]);
    expect(wanted()).toEqual([held]);
    // A later edit is not appended over the sheet the page still shows: it waits too, and the held one's
    // sheet is refused.
    const later = appendEdit('green');
    expect(answered(later)).toEqual([]);
    expect(overrides()).toBe(OVERRIDE_LIMIT);
    expect(wanted()).toEqual([held, later]);
    answer(held, '.el-A { color: blue; }');
    expect([sheet(), overrides(), answered(held)]).toEqual([SHEET, OVERRIDE_LIMIT, []]);
    answer(later, '.el-A { color: green; }');
    expect([sheet(), overrides()]).toEqual(['.el-A { color: green; }', 0]);
    expect(answered(later)).toMatchObject([{ ok: true }]);
    expect(answered(held)).toEqual([]);
  });
});
