// A preview frame's channel: the port its guard hands over first is the only way in for reports that change the
// editor and the only way out for requests; a second hand-over from the same window is a document the editor
// did not load.

import { afterEach, describe, expect, it } from 'vitest';

import { BRIDGE_CHANNEL } from './bridgeMessages';
import { handOver, linkedPorts } from './portTestSupport';
import { listenToPreviewFrames, registerPreviewFrame, type PreviewFrameHandle } from './previewFrames';
import { clearPreviewStorage, installPreviewStorageHost, previewStorageSnapshot } from './previewStorage';

const storageSet = (key: string) =>
  JSON.stringify({ channel: BRIDGE_CHANNEL, kind: 'storage', op: 'set', key, value: 'v' });

const cleanups: (() => void)[] = [];
afterEach(() => {
  while (cleanups.length > 0) cleanups.pop()!();
  clearPreviewStorage();
});

function frame(win: () => Window | null, shared = true) {
  const reports: unknown[] = [];
  let foreign = 0;
  const handle: PreviewFrameHandle = registerPreviewFrame(win, {
    shared,
    onReport: (data) => reports.push(data),
    onForeign: () => (foreign += 1),
  });
  cleanups.push(() => handle.unregister());
  return { handle, reports, foreignCount: () => foreign };
}

describe("a preview frame's channel", () => {
  it('takes reports only from the port its window handed over, never from the window', () => {
    const frameWindow = {} as Window;
    const stranger = {} as Window;
    cleanups.push(installPreviewStorageHost());
    const { handle, reports } = frame(() => frameWindow);
    const [guardEnd, editorEnd] = linkedPorts();
    const [strangerGuard, strangerEnd] = linkedPorts();

    // Before any hand-over, and to the window after it, the same text is nothing but a message.
    window.dispatchEvent(new MessageEvent('message', { data: storageSet('before'), source: frameWindow }));
    handOver(stranger, strangerEnd);
    expect(strangerEnd.closed).toBe(true);
    strangerGuard.postMessage(storageSet('stranger'));
    handOver(frameWindow, editorEnd);
    expect(handle.connected).toBe(true);
    guardEnd.postMessage(storageSet('guard'));
    window.dispatchEvent(new MessageEvent('message', { data: storageSet('window'), source: frameWindow }));

    expect(previewStorageSnapshot()).toEqual({ guard: 'v' });
    expect(reports).toEqual([storageSet('guard')]);
  });

  it('sends requests only over the port, keeping those asked before the hand-over for it', () => {
    const frameWindow = {} as Window;
    const posted: unknown[] = [];
    frameWindow.postMessage = ((m: unknown) => posted.push(m)) as Window['postMessage'];
    const { handle } = frame(() => frameWindow);
    const [guardEnd, editorEnd] = linkedPorts();
    const heard: string[] = [];
    guardEnd.onmessage = (e) => heard.push(e.data as string);
    handle.post('first');
    handOver(frameWindow, editorEnd);
    handle.post('second');
    expect(heard).toEqual(['first', 'second']);
    expect(posted).toEqual([]);
  });

  it('treats a second hand-over from the same window as a document it did not load', () => {
    const frameWindow = {} as Window;
    cleanups.push(installPreviewStorageHost());
    const { handle, reports, foreignCount } = frame(() => frameWindow);
    const [guardEnd, editorEnd] = linkedPorts();
    handOver(frameWindow, editorEnd);
    guardEnd.postMessage(storageSet('loaded'));

    // The page navigated its frame, or wrote a document that hands over a port of its own.
    const [otherGuard, otherEnd] = linkedPorts();
    const heard: string[] = [];
    otherGuard.onmessage = (e) => heard.push(e.data as string);
    handOver(frameWindow, otherEnd);
    expect(foreignCount()).toBe(1);
    expect(otherEnd.closed).toBe(true);
    expect(editorEnd.closed).toBe(true);
    expect(handle.connected).toBe(false);
    otherGuard.postMessage(storageSet('foreign'));
    guardEnd.postMessage(storageSet('old-port'));
    handle.post('a request');
    expect(heard).toEqual([]);
    expect(previewStorageSnapshot()).toEqual({ loaded: 'v' });
    expect(reports).toEqual([storageSet('loaded')]);

    // A third hand-over changes nothing more.
    handOver(frameWindow, linkedPorts()[1]);
    expect(foreignCount()).toBe(1);
  });

  it("takes a new frame element's first hand-over, and no report of the window it replaced", () => {
    const first = {} as Window;
    const second = {} as Window;
    let current = first;
    cleanups.push(installPreviewStorageHost());
    const { foreignCount } = frame(() => current);
    const [firstGuard, firstEnd] = linkedPorts();
    handOver(first, firstEnd);
    current = second;
    // The replaced window's late hand-over and reports count for nothing.
    handOver(first, linkedPorts()[1]);
    firstGuard.postMessage(storageSet('replaced'));
    const [secondGuard, secondEnd] = linkedPorts();
    handOver(second, secondEnd);
    secondGuard.postMessage(storageSet('new'));
    expect(foreignCount()).toBe(0);
    expect(previewStorageSnapshot()).toEqual({ new: 'v' });
  });

  it("keeps a device view's storage writes and keys to itself", () => {
    const frameWindow = {} as Window;
    const shared: unknown[] = [];
    cleanups.push(listenToPreviewFrames((data) => shared.push(data)));
    const { reports } = frame(() => frameWindow, false);
    const [guardEnd, editorEnd] = linkedPorts();
    handOver(frameWindow, editorEnd);
    guardEnd.postMessage(storageSet('device'));
    expect(shared).toEqual([]);
    expect(reports).toEqual([storageSet('device')]);
  });
});
