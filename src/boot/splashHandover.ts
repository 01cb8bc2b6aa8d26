// The application's side of the boot page contract: once the interface stands, mark the splash
// done (which stands the boot watchdog down), fade it, and remove it when the fade has run.

import { SPLASH_ELEMENT_ID } from './splashWatchdog';

export const SPLASH_FADE_MS = 320;
/** How long the shell waits for the canvas before handing over regardless. */
export const SPLASH_FALLBACK_MS = 3000;
export const SPLASH_LEAVING_CLASS = 'ui-splash-leaving';

export interface HandoverTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/**
 * Begins the hand-over and answers a function that cancels the pending removal (for an unmount).
 * Calling it again, as a remounted component does, schedules the removal anew; without a splash
 * it does nothing.
 */
export function handOverSplash(doc: Document, timers: HandoverTimers): () => void {
  const splash = doc.getElementById(SPLASH_ELEMENT_ID);
  if (!splash) return () => {};
  splash.setAttribute('data-done', 'true');
  splash.classList.add(SPLASH_LEAVING_CLASS);
  const handle = timers.setTimeout(() => splash.remove(), SPLASH_FADE_MS);
  return () => timers.clearTimeout(handle);
}
