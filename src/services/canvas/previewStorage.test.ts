import { afterEach, describe, expect, it } from 'vitest';

import {
  applyPreviewStorageMessage,
  clearPreviewStorage,
  installPreviewStorageHost,
  previewStorageSnapshot,
} from './previewStorage';
import { BRIDGE_CHANNEL } from './bridgeMessages';
import { handOver, linkedPorts } from './portTestSupport';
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

  it('takes reports only on the channel a registered frame handed over', () => {
    const frameWindow = {} as Window;
    const handle = registerPreviewFrame(() => frameWindow, { shared: true, onReport: () => {} });
    const off = installPreviewStorageHost();
    const [guardEnd, editorEnd] = linkedPorts();
    handOver(frameWindow, editorEnd);
    const set = (key: string) => JSON.stringify({ channel: C, kind: 'storage', op: 'set', key, value: 'v' });
    guardEnd.postMessage(set('good'));
    window.dispatchEvent(new MessageEvent('message', { data: set('to-the-window'), source: frameWindow }));
    off();
    guardEnd.postMessage(set('after-uninstall'));
    handle.unregister();
    expect(previewStorageSnapshot()).toEqual({ good: 'v' });
  });
});
