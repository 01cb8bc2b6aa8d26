// A key handed on by a preview frame is pressed once on that frame's element, and only when the frame's guard
// sent it on the channel it handed over.

import { afterEach, describe, expect, it } from 'vitest';

import { BRIDGE_CHANNEL } from '../canvas/bridgeMessages';
import { handOver, linkedPorts } from '../canvas/portTestSupport';
import { registerPreviewFrame } from '../canvas/previewFrames';
import { installFrameKeys } from './frameKeys';

describe('keys handed on by a preview frame', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('are pressed once on the frame element when they come on its channel, and never otherwise', () => {
    const frame = document.createElement('iframe');
    document.body.append(frame);
    // The test's document loads nothing into the frame: its window is one the test names.
    const frameWindow = {} as Window;
    Object.defineProperty(frame, 'contentWindow', { configurable: true, value: frameWindow });
    const handle = registerPreviewFrame(() => frameWindow, { shared: true, onReport: () => {} });
    const [guardEnd, editorEnd] = linkedPorts();
    handOver(frameWindow, editorEnd);
    const off = installFrameKeys(window);
    const pressed: string[] = [];
    const listener = (e: KeyboardEvent) => {
      pressed.push(`${e.target === frame ? 'frame' : 'elsewhere'} ${e.ctrlKey ? 'ctrl+' : ''}${e.key}`);
    };
    window.addEventListener('keydown', listener);
    const key = (fields: Record<string, unknown>) =>
      JSON.stringify({ channel: BRIDGE_CHANNEL, kind: 'key', ...fields });
    guardEnd.postMessage(key({ key: 'z', ctrl: true }));
    guardEnd.postMessage(key({ key: 'Escape' }));
    // To the window, from the frame or the editor itself: not the guard's.
    window.dispatchEvent(new MessageEvent('message', { data: key({ key: 'z', ctrl: true }), source: frameWindow }));
    window.dispatchEvent(new MessageEvent('message', { data: key({ key: 'z', ctrl: true }), source: window }));
    // Not a key the editor answers.
    guardEnd.postMessage(key({ key: 'a' }));
    off();
    guardEnd.postMessage(key({ key: 'y', ctrl: true }));
    window.removeEventListener('keydown', listener);
    handle.unregister();
    expect(pressed).toEqual(['frame ctrl+z', 'frame Escape']);
  });
});
