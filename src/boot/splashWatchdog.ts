// The boot page's second inline script, run at the end of the body: still the splash coin when
// motion should be reduced, and arm the watchdog that turns a boot that never hands over into a
// failure notice with a way out, instead of a coin that turns for ever.

import { mediaMatches, readChromeRecord, readReducedMotion, type BootWindow } from './chromeRecord';

export const SPLASH_ELEMENT_ID = 'splash';
export const SPLASH_COIN_CLASS = 'ui-splash-coin';
export const SPLASH_STILL_CLASS = 'ui-splash-still';
export const BOOT_WATCHDOG_MS = 30000;
export const BOOT_FAILURE_TEXT =
  'The application did not finish starting. A load failed before the interface could appear.';
export const BOOT_RETRY_LABEL = 'Retry';

export interface WatchdogTimers {
  setTimeout(callback: () => void, ms: number): unknown;
}

/** Whether the splash coin must hold still, from the stored choice and the system preference. */
export function coinShouldBeStill(win: BootWindow): boolean {
  const choice = readReducedMotion(readChromeRecord(win));
  if (choice === 'reduced') return true;
  if (choice === 'full') return false;
  return mediaMatches(win, '(prefers-reduced-motion: reduce)');
}

/** Marks every coin of the splash still; answers whether it did. */
export function applySplashMotion(win: BootWindow, doc: Document): boolean {
  if (!coinShouldBeStill(win)) return false;
  const splash = doc.getElementById(SPLASH_ELEMENT_ID);
  if (!splash) return false;
  const coins = splash.getElementsByClassName(SPLASH_COIN_CLASS);
  for (let i = 0; i < coins.length; i++) coins[i].classList.add(SPLASH_STILL_CLASS);
  return true;
}

/** Replaces the splash's content with the failure notice, unless the application took over. */
export function showBootFailure(doc: Document, reload: () => void): boolean {
  const splash = doc.getElementById(SPLASH_ELEMENT_ID);
  if (!splash || splash.getAttribute('data-done') === 'true') return false;
  splash.setAttribute('data-done', 'true');
  const notice = doc.createElement('p');
  notice.className = 'ui-splash-failure';
  notice.setAttribute('role', 'alert');
  notice.textContent = BOOT_FAILURE_TEXT;
  const retry = doc.createElement('button');
  retry.type = 'button';
  retry.className = 'ui-splash-retry';
  retry.textContent = BOOT_RETRY_LABEL;
  retry.addEventListener('click', () => reload());
  while (splash.firstChild) splash.removeChild(splash.firstChild);
  splash.appendChild(notice);
  splash.appendChild(retry);
  retry.focus();
  return true;
}

/** Arms the one watchdog timer; the splash is looked up when it fires, since the app may remove it. */
export function armSplashWatchdog(doc: Document, timers: WatchdogTimers, reload: () => void): void {
  timers.setTimeout(() => {
    showBootFailure(doc, reload);
  }, BOOT_WATCHDOG_MS);
}

/** Everything the second inline script does. */
export function startSplash(win: BootWindow, doc: Document, timers: WatchdogTimers, reload: () => void): void {
  applySplashMotion(win, doc);
  armSplashWatchdog(doc, timers, reload);
}
