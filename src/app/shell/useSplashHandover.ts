// The splash hands over to the drawn canvas: when the canvas frame answers "ready" (its answer to the ping
// the shell sends at mount covers a frame that announced itself before the shell listened), or after 3,000 ms
// whatever happens.

import { useEffect, useState } from 'react';
import { handOverSplash, SPLASH_FALLBACK_MS } from '../../boot/splashHandover';
import { CANVAS_FRAME_TEST_ID } from './CanvasSlot';

export const CANVAS_CHANNEL = 'quindel-canvas';

/** Whether a window message is the canvas frame's "ready"; the text form and an already parsed object. */
export function isReadyMessage(data: unknown): boolean {
  let value = data;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return false;
    }
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  return record.channel === CANVAS_CHANNEL && record.kind === 'ready';
}

export const PING_MESSAGE = JSON.stringify({ channel: CANVAS_CHANNEL, kind: 'ping', requestId: 0 });

/** Answers whether the shell is ready; hands the splash over once it is. */
export function useSplashHandover(isReady: (data: unknown) => boolean = isReadyMessage): boolean {
  const [ready, setReady] = useState(false);

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      if (event.source === window) return;
      if (isReady(event.data)) setReady(true);
    };
    window.addEventListener('message', onMessage);
    const frame = document.querySelector<HTMLIFrameElement>(`[data-testid="${CANVAS_FRAME_TEST_ID}"]`);
    try {
      frame?.contentWindow?.postMessage(PING_MESSAGE, '*');
    } catch {
      // A frame that cannot take the ping still answers "ready" when its agent runs, or the fallback hands over.
    }
    const fallback = setTimeout(() => setReady(true), SPLASH_FALLBACK_MS);
    return () => {
      window.removeEventListener('message', onMessage);
      clearTimeout(fallback);
    };
  }, [isReady]);

  useEffect(() => {
    if (!ready) return;
    return handOverSplash(document, window);
  }, [ready]);

  return ready;
}
