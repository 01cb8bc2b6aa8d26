// A key handed on by a preview frame is pressed once on that frame's element, and only when the frame's guard
// sent it with the frame's current token.

import { afterEach, describe, expect, it } from 'vitest';

import { BRIDGE_CHANNEL } from '../../services/canvas/bridgeMessages';
import { registerPreviewFrame } from '../../services/canvas/previewFrames';
import { installFrameKeys } from './frameKeys';

describe('keys handed on by a preview frame', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('are pressed once on the frame element with the token, and never otherwise', () => {
    const frame = document.createElement('iframe');
    document.body.append(frame);
    // The test's document loads nothing into the frame: its window is one the test names.
    const frameWindow = {} as Window;
    Object.defineProperty(frame, 'contentWindow', { configurable: true, value: frameWindow });
    const handle = registerPreviewFrame(() => frameWindow);
    const off = installFrameKeys(window);
    const pressed: string[] = [];
    const listener = (e: KeyboardEvent) => {
      pressed.push(`${e.target === frame ? 'frame' : 'elsewhere'} ${e.ctrlKey ? 'ctrl+' : ''}${e.key}`);
    };
    window.addEventListener('keydown', listener);
    const send = (source: Window | null, fields: Record<string, unknown>) =>
      window.dispatchEvent(
        new MessageEvent('message', {
          data: JSON.stringify({ channel: BRIDGE_CHANNEL, kind: 'key', ...fields }),
          source: source as MessageEventSource | null,
        }),
      );
    send(frameWindow, { key: 'z', ctrl: true, token: handle.token });
    send(frameWindow, { key: 'Escape', token: handle.token });
    send(frameWindow, { key: 'z', ctrl: true, token: 'guess' });
    send(frameWindow, { key: 'z', ctrl: true });
    send(window, { key: 'z', ctrl: true, token: handle.token });
    send(frameWindow, { key: 'a', token: handle.token });
    off();
    send(frameWindow, { key: 'y', ctrl: true, token: handle.token });
    window.removeEventListener('keydown', listener);
    handle.unregister();
    expect(pressed).toEqual(['frame ctrl+z', 'frame Escape']);
  });
});
