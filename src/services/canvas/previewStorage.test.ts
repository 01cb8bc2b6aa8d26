import { afterEach, describe, expect, it } from 'vitest';

import {
  applyPreviewStorageMessage,
  clearPreviewStorage,
  installPreviewStorageHost,
  previewStorageSnapshot,
} from './previewStorage';
import { BRIDGE_CHANNEL } from './bridgeMessages';
import { registerPreviewFrame } from './previewFrames';

const C = BRIDGE_CHANNEL;

afterEach(() => clearPreviewStorage());
describe('preview storage', () => {
  it('applies well-formed reports and refuses the rest', () => {
    const rows: Array<[unknown, boolean]> = [
      [{ channel: C, kind: 'storage', op: 'set', key: 'a', value: '1' }, true],
      [{ channel: C, kind: 'storage', op: 'set', key: 'b', value: 2 }, false],
      [{ channel: C, kind: 'storage', op: 'set', key: 3, value: '2' }, false],
      [{ channel: C, kind: 'storage', op: 'rename', key: 'a', value: 'x' }, false],
      [{ channel: 'x', kind: 'storage', op: 'set', key: 'c', value: '1' }, false],
      [JSON.stringify({ channel: C, kind: 'storage', op: 'set', key: 'c', value: '3' }), true],
      [{ channel: C, kind: 'storage', op: 'remove', key: 'c', value: null }, true],
    ];
    for (const [raw, applied] of rows) expect(applyPreviewStorageMessage(raw), JSON.stringify(raw)).toBe(applied);
    expect(previewStorageSnapshot()).toEqual({ a: '1' });
    expect(applyPreviewStorageMessage({ channel: C, kind: 'storage', op: 'clear', key: null, value: null })).toBe(true);
    expect(previewStorageSnapshot()).toEqual({});
  });

  it('takes reports only from a registered frame carrying its current token', () => {
    const frameWindow = {} as Window;
    const stranger = {} as Window;
    const handle = registerPreviewFrame(() => frameWindow);
    const off = installPreviewStorageHost(window);
    const send = (source: Window | null, token: unknown, key: string) =>
      window.dispatchEvent(
        new MessageEvent('message', {
          data: JSON.stringify({ channel: C, kind: 'storage', op: 'set', key, value: 'v', token }),
          source: source as MessageEventSource | null,
        }),
      );
    send(frameWindow, handle.token, 'good');
    send(frameWindow, 'guess', 'wrong-token');
    send(frameWindow, undefined, 'no-token');
    send(stranger, handle.token, 'other-window');
    send(window, handle.token, 'own-window');
    send(null, handle.token, 'no-source');
    const old = handle.token;
    handle.rotate();
    send(frameWindow, old, 'old-token');
    handle.unregister();
    send(frameWindow, handle.token, 'unregistered');
    off();
    expect(previewStorageSnapshot()).toEqual({ good: 'v' });
  });
});
