// The guard keeps its channel to the editor from a hostile page, before the agent runs and after the page has
// erased every listener of its document, and keeps the preview's storage within a browser's quota.

import { afterEach, describe, expect, it } from 'vitest';

import { startAgent, type AgentHarness } from './agentHarness';
import { applyPreviewStorageMessage, clearPreviewStorage, previewStorageSnapshot } from './previewStorage';
import { BRIDGE_CHANNEL } from './bridgeMessages';
import { PREVIEW_STORAGE_QUOTA_BYTES } from './agentGuard';

interface Sent {
  kind: string;
  [field: string]: unknown;
}

// Names whose setters and getters see what the agent writes and reads (a getter on every index would break the
// test runner itself; the end-to-end test puts them on the real engine's prototypes).
const HOSTILE_NAMES = ['toJSON', 'requestId'];
const seen: string[] = [];

/** Everything a hostile page script can do before the agent runs, each noting what it gets to see. */
function hostilePage(): void {
  saved = { bind: Function.prototype.bind, stringify: JSON.stringify, parse: JSON.parse };
  let noting = false;
  const note = (what: unknown) => {
    if (noting) return;
    noting = true;
    try {
      seen.push(typeof what === 'string' ? what : (saved?.stringify(what) ?? String(what)));
    } catch {
      seen.push(String(what));
    } finally {
      noting = false;
    }
  };
  for (const proto of [Object.prototype, Array.prototype] as object[]) {
    for (const name of HOSTILE_NAMES) {
      Object.defineProperty(proto, name, {
        configurable: true,
        get() {
          note(this);
          return undefined;
        },
        set(v: unknown) {
          note(this);
          note(v);
        },
      });
    }
  }
  Function.prototype.bind = function (this: (...a: unknown[]) => unknown, ...args: unknown[]) {
    note(args);
    return bind.apply(this, args as [unknown]);
  } as typeof Function.prototype.bind;
  const { stringify, parse, bind } = saved!;
  Object.defineProperty(window, 'JSON', {
    configurable: true,
    value: {
      stringify: (v: unknown) => {
        const text = stringify(v);
        note(text);
        return text;
      },
      parse: (t: string) => {
        note(t);
        return parse(t);
      },
    },
  });
  const postMessage = window.postMessage;
  window.postMessage = ((m: unknown) => {
    note(m);
    (postMessage as (m: unknown) => void)(m);
  }) as typeof window.postMessage;
  window.addEventListener('message', (e) => note(e.data), true);
}
let saved: { bind: typeof Function.prototype.bind; stringify: typeof JSON.stringify; parse: typeof JSON.parse } | null =
  null;

function undoHostilePage(): void {
  for (const proto of [Object.prototype, Array.prototype] as object[]) {
    for (const name of HOSTILE_NAMES) delete (proto as Record<string, unknown>)[name];
  }
  if (saved) {
    Function.prototype.bind = saved.bind;
    Object.defineProperty(window, 'JSON', {
      configurable: true,
      writable: true,
      value: Object.assign(Object.create(Object.prototype) as object, JSON, {
        stringify: saved.stringify,
        parse: saved.parse,
      }),
    });
  }
  saved = null;
}

// The editor's side lives in another realm the page cannot touch: here its text is written out by hand, since
// the test's objects share the page's prototypes.
const requestText = (kind: string, requestId = 1) =>
  `{"channel":"${BRIDGE_CHANNEL}","requestId":${requestId},"kind":"${kind}","ids":[]}`;

/** The shell's start-up ping, posted to the frame's window: the one request that does not come on the channel. */
function pingToWindow(): void {
  window.dispatchEvent(new MessageEvent('message', { data: requestText('ping'), source: window }));
}

describe("a page script never reaches the guard's channel", () => {
  let agent: AgentHarness<Sent> | null = null;
  afterEach(() => {
    undoHostilePage();
    agent?.stop();
    agent = null;
    seen.length = 0;
  });

  it('through setters, a replaced bind, JSON or postMessage, or a listener of its own', () => {
    agent = startAgent<Sent>('', '<div data-el-id="a"><img data-el-id="i" src="x.png"></div>', { page: hostilePage });
    expect(agent.port).not.toBeNull();
    agent.request(requestText('geometry', 7));
    pingToWindow();
    window.localStorage.setItem('k', 'v');
    window.localStorage.removeItem('k');
    // The storage writes go on the channel alone; the requests came on it, so no listener of the page heard them.
    expect(agent.onChannel.filter((m) => m.kind === 'storage').map((m) => [m.op, m.key])).toEqual([
      ['set', 'k'],
      ['remove', 'k'],
    ]);
    expect(agent.sent.filter((m) => m.kind === 'storage')).toHaveLength(2);
    expect(agent.sent.find((m) => m.kind === 'geometry')).toMatchObject({ requestId: 7 });
    // (The agent's own reply is built with the page's JSON: the page may see its own geometry, never a request.)
    expect(seen.filter((text) => text.includes('"storage"') || text.includes('"ids"'))).toEqual([]);
  });

  it('after the page erased every listener of its document (document.open()), the channel still works', () => {
    agent = startAgent<Sent>('', '<div data-el-id="a">a</div>');
    agent.eraseListeners();
    const heard: unknown[] = [];
    const listener = (e: MessageEvent) => heard.push(e.data);
    window.addEventListener('message', listener);
    agent.sent.length = 0;
    agent.onChannel.length = 0;
    agent.request(requestText('geometry', 9));
    agent.request(requestText('ping', 10));
    window.removeEventListener('message', listener);
    // The page's own listener hears none of the editor's requests, and the guard still answers them.
    expect(heard).toEqual([]);
    expect(agent.onChannel.map((m) => m.kind)).toEqual(['ready']);
    expect(agent.sent.find((m) => m.kind === 'geometry')).toMatchObject({ requestId: 9 });
    // A report the page makes up goes to the window, never on the channel.
    window.parent.postMessage(JSON.stringify({ channel: BRIDGE_CHANNEL, kind: 'select', id: 'a', path: ['a'] }), '*');
    expect(agent.onChannel.filter((m) => m.kind === 'select')).toEqual([]);
  });

  it('a click or drop the page makes up selects nothing and drops nothing', () => {
    agent = startAgent<Sent>('', '<div data-el-id="a">a</div>');
    pingToWindow();
    document.querySelector<HTMLElement>('[data-el-id=a]')!.click();
    document.body.dispatchEvent(new Event('drop', { bubbles: true }));
    expect(agent.sent.filter((m) => m.kind === 'select' || m.kind === 'drop')).toEqual([]);
  });

  it('a key press the page makes up hands nothing on, and the page still hears it', () => {
    agent = startAgent<Sent>('', '<div data-el-id="a">a</div>');
    pingToWindow();
    const heard: string[] = [];
    window.addEventListener('keydown', (e) => heard.push(e.key));
    for (const init of [
      { key: 'z', ctrlKey: true },
      { key: 'Escape' },
      { key: 'ArrowLeft' },
      { key: 's', ctrlKey: true },
    ]) {
      const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(false);
    }
    expect(agent.sent.filter((m) => m.kind === 'key')).toEqual([]);
    expect(heard).toEqual(['z', 'Escape', 'ArrowLeft', 's']);
  });
});

describe('the preview storage quota', () => {
  let agent: AgentHarness<Sent> | null = null;
  afterEach(() => {
    agent?.stop();
    agent = null;
    clearPreviewStorage();
  });

  const MIB = 1024 * 1024;

  it('in the frame: past 5 MiB setItem throws the browser exception and keeps what was stored', () => {
    agent = startAgent<Sent>('', '<p>x</p>');
    const storage = window.localStorage;
    storage.setItem('a', 'x'.repeat(MIB));
    let thrown: unknown = null;
    try {
      storage.setItem('big', 'y'.repeat(20 * MIB));
    } catch (e) {
      thrown = e;
    }
    expect(thrown).toBeInstanceOf(DOMException);
    expect((thrown as DOMException).name).toBe('QuotaExceededError');
    expect(storage.getItem('big')).toBeNull();
    expect(storage.getItem('a')).toHaveLength(MIB);
    // Replacing a value counts only the difference; the quota to the byte is allowed.
    storage.setItem('a', 'z'.repeat(PREVIEW_STORAGE_QUOTA_BYTES / 2 - 1));
    expect(() => storage.setItem('b', '')).toThrow();
    storage.removeItem('a');
    expect(() => storage.setItem('b', 'w'.repeat(100))).not.toThrow();
    expect(agent.sent.filter((m) => m.kind === 'storage' && m.key === 'big')).toEqual([]);
  });

  it('in the editor: a write past the quota is refused and never seeded', () => {
    const set = (key: string, value: string) =>
      applyPreviewStorageMessage({ channel: BRIDGE_CHANNEL, kind: 'storage', op: 'set', key, value });
    expect(set('a', 'x'.repeat(2 * MIB))).toBe(true);
    expect(set('b', 'y'.repeat(MIB))).toBe(false);
    expect(Object.keys(previewStorageSnapshot())).toEqual(['a']);
    // Replacing and removing give the room back.
    expect(set('a', 'x')).toBe(true);
    expect(set('b', 'y'.repeat(2 * MIB))).toBe(true);
    expect(
      applyPreviewStorageMessage({ channel: BRIDGE_CHANNEL, kind: 'storage', op: 'remove', key: 'b', value: null }),
    ).toBe(true);
    expect(set('c', 'z'.repeat(2 * MIB))).toBe(true);
  });

  it('a seed past the quota (an older editor) is taken only up to it', () => {
    agent = startAgent<Sent>('', '<p>x</p>', { seed: { a: 'x'.repeat(2 * MIB), b: 'y'.repeat(2 * MIB), c: 'z' } });
    expect(window.localStorage.getItem('a')).toHaveLength(2 * MIB);
    expect(window.localStorage.getItem('b')).toBeNull();
    expect(window.localStorage.getItem('c')).toBe('z');
  });
});
