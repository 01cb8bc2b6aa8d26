// The agent's fold of appended rules into the page's sheet. Taking appended sheets away restyles the whole page,
// so they stay however long the editing pauses, and go only when the page takes a whole sheet: an edit that
// brings one, or, past the limit of appended sheets, the sheet the agent asks for the edit that waits for it.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { startAgent, type AgentHarness } from './agentHarness';
import { BRIDGE_CHANNEL } from './bridgeMessages';

interface Sent {
  kind: string;
  requestId?: number;
  ok?: boolean;
}

const SHEET = '.el-A { color: red; }';
/** A pause far longer than any sitting. */
const LONG_PAUSE_MS = 10 * 60 * 1000;
const OVERRIDE_LIMIT = 512;

describe('the agent folds appended rules only into a whole sheet the page takes', () => {
  let sent: Sent[];
  let requestId = 0;

  function deliver(message: object): void {
    const data = JSON.stringify({ channel: BRIDGE_CHANNEL, token: 't', ...message });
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

  it('keeps the appended rules through any pause, asking for no sheet and refusing one it did not ask for', () => {
    // Edits none of which the next declares again (each names a rule of its own too), then a held key on one rule.
    const edits = [
      ...Array.from({ length: 40 }, (_, i) => `.el-A, .other-${i} { color: blue; }`),
      ...Array.from({ length: 100 }, (_, i) => `.el-A { color: rgb(${i}, 0, 0); }`),
    ];
    for (const append of edits) {
      requestId += 1;
      deliver({ kind: 'restyle', requestId, append, later: '', ids: ['A'] });
      expect(answered(requestId)).toMatchObject([{ ok: true }]);
    }
    const last = requestId;
    vi.advanceTimersByTime(LONG_PAUSE_MS);
    expect(wanted()).toEqual([]);
    answer(last, '.el-A { color: rgb(99, 0, 0); }');
    expect([sheet(), overrides()]).toEqual([SHEET, edits.length]);
    expect(getComputedStyle(document.querySelector('.el-A')!).color).toBe('rgb(99, 0, 0)');
  });

  it('folds the appended rules in with the whole sheet an edit brings', () => {
    appendEdit('blue');
    appendEdit('green');
    vi.advanceTimersByTime(LONG_PAUSE_MS);
    expect(overrides()).toBe(2);
    // Taking a declaration away cannot be appended: the edit brings the whole sheet.
    requestId += 1;
    deliver({ kind: 'restyle', requestId, css: '.el-A { }' });
    expect([sheet(), overrides(), answered(requestId)]).toEqual([
      '.el-A { }',
      0,
      [{ channel: BRIDGE_CHANNEL, kind: 'restyled', requestId, ok: true }],
    ]);
    // An edit that brings its sheet with its rules is appended while it may be.
    requestId += 1;
    deliver({ kind: 'restyle', requestId, css: '.el-A { color: red; }', append: '.el-A { color: red; }', later: '', ids: ['A'] });
    expect([sheet(), overrides()]).toEqual(['.el-A { }', 1]);
  });

  it('past the limit takes the sheet an edit brings at once', () => {
    for (let i = 0; i < OVERRIDE_LIMIT; i += 1) appendEdit(`rgb(${i}, 0, 0)`);
    requestId += 1;
    const css = '.el-A { color: blue; }';
    deliver({ kind: 'restyle', requestId, css, append: css, later: '', ids: ['A'] });
    expect([sheet(), overrides(), wanted()]).toEqual([css, 0, []]);
    expect(answered(requestId)).toMatchObject([{ ok: true }]);
    // Appended again from there.
    appendEdit('green');
    expect(overrides()).toBe(1);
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
