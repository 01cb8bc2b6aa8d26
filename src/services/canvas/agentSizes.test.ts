// The agent's image size reports, run in a document of its own: each size once, a burst of loads in one report.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { editorWindowPost, withGuard } from './agentHarness';
import { AGENT_SOURCE } from './agentSource';

interface Sent {
  kind: string;
  sizes?: Array<{ id: string; naturalWidth: number; naturalHeight: number }>;
}

// The engine's own size getters, as the guard finds them when it starts (it reads no page-made override).
const decoded = new WeakMap<object, [number, number]>();
function setSize(img: HTMLImageElement, width: number, height: number): void {
  decoded.set(img, [width, height]);
}
const engineGetters = {
  naturalWidth: Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'naturalWidth'),
  naturalHeight: Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'naturalHeight'),
};

describe('the agent reports image sizes', () => {
  let sent: Sent[];
  const post = window.postMessage;

  beforeEach(() => {
    vi.useFakeTimers();
    Object.defineProperty(HTMLImageElement.prototype, 'naturalWidth', {
      configurable: true,
      get(this: object) {
        return decoded.get(this)?.[0] ?? 0;
      },
    });
    Object.defineProperty(HTMLImageElement.prototype, 'naturalHeight', {
      configurable: true,
      get(this: object) {
        return decoded.get(this)?.[1] ?? 0;
      },
    });
    sent = [];
    // The agent keeps the parent's postMessage as it starts; in a top document the parent is the window.
    window.postMessage = editorWindowPost(sent).postMessage;
    document.body.innerHTML = ['a', 'b', 'c'].map((id) => `<img data-el-id="${id}" src="${id}.png">`).join('');
  });

  let undo = () => {};
  afterEach(() => {
    undo();
    for (const [name, d] of Object.entries(engineGetters)) {
      if (d) Object.defineProperty(HTMLImageElement.prototype, name, d);
      else delete (HTMLImageElement.prototype as unknown as Record<string, unknown>)[name];
    }
    window.postMessage = post;
    vi.useRealTimers();
  });

  const images = () => Array.from(document.querySelectorAll('img'));
  const reports = () => sent.filter((m) => m.kind === 'natural-size').map((m) => m.sizes);
  const load = (img: HTMLImageElement) => img.dispatchEvent(new Event('load'));

  it('once per image and size, the loads of a burst together', () => {
    const [a, b, c] = images();
    setSize(a, 10, 20);
    setSize(b, 0, 0);
    setSize(c, 0, 0);
    undo = withGuard(() => new Function(AGENT_SOURCE)());
    expect(reports()).toEqual([[{ id: 'a', naturalWidth: 10, naturalHeight: 20 }]]);

    setSize(b, 30, 40);
    setSize(c, 50, 60);
    load(b);
    load(c);
    load(a);
    expect(reports()).toHaveLength(1);
    vi.advanceTimersByTime(60);
    expect(reports()).toEqual([
      [{ id: 'a', naturalWidth: 10, naturalHeight: 20 }],
      [
        { id: 'b', naturalWidth: 30, naturalHeight: 40 },
        { id: 'c', naturalWidth: 50, naturalHeight: 60 },
      ],
    ]);

    // A load that changes nothing reports nothing; a new size is reported.
    load(b);
    vi.advanceTimersByTime(60);
    expect(reports()).toHaveLength(2);
    setSize(a, 11, 22);
    load(a);
    vi.advanceTimersByTime(60);
    expect(reports()[2]).toEqual([{ id: 'a', naturalWidth: 11, naturalHeight: 22 }]);
  });
});
