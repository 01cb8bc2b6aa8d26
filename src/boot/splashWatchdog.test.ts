import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { REDUCE, fakeWindow, loadBootPageBody, type FakeWindowOptions } from './bootFixtures';
import { handOverSplash } from './splashHandover';
import {
  BOOT_FAILURE_TEXT,
  BOOT_WATCHDOG_MS,
  applySplashMotion,
  armSplashWatchdog,
  coinShouldBeStill,
} from './splashWatchdog';

const timers = {
  setTimeout: (callback: () => void, ms: number) => setTimeout(callback, ms),
  clearTimeout: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

function splash(): HTMLElement | null {
  return document.getElementById('splash');
}

describe('motion choice of the boot page', () => {
  const asks = { matching: [REDUCE] };
  const allows = { matching: [] };
  it.each<[string, FakeWindowOptions, boolean]>([
    ['nothing stored, the system allows motion', allows, false],
    ['nothing stored, the system asks to reduce it', asks, true],
    ['"reduced" while the system allows motion', { ...allows, stored: '{"reducedMotion":"reduced"}' }, true],
    ['"full" while the system asks to reduce it', { ...asks, stored: '{"version":1,"reducedMotion":"full"}' }, false],
    ['"system" while the system asks to reduce it', { ...asks, stored: '{"reducedMotion":"system"}' }, true],
    ['"system" while the system allows motion', { ...allows, stored: '{"reducedMotion":"system"}' }, false],
    ['an unknown value reads as "system"', { ...asks, stored: '{"reducedMotion":"sometimes"}' }, true],
    ['version 2 is not readable', { ...allows, stored: '{"version":2,"reducedMotion":"reduced"}' }, false],
    ['unreadable JSON falls back to the system', { ...asks, stored: '{"reducedMotion":' }, true],
    ['storage throws, the system allows motion', { ...allows, storageThrows: true }, false],
    ['storage blocked, the system asks to reduce it', { ...asks, storageBlocked: true }, true],
    ['"system" without matchMedia', { matching: null, stored: '{"reducedMotion":"system"}' }, false],
    ['matchMedia throws', { matching: 'throws' }, false],
    ['"reduced" needs no matchMedia', { matching: null, stored: '{"reducedMotion":"reduced"}' }, true],
  ])('%s: still %s', (_name, options, still) => {
    expect(coinShouldBeStill(fakeWindow(options))).toBe(still);
  });

  it('marks the splash coin still, and only when asked', () => {
    loadBootPageBody(document);
    const coin = document.querySelector('#splash .ui-splash-coin')!;
    expect(applySplashMotion(fakeWindow({ matching: [] }), document)).toBe(false);
    expect(coin.classList.contains('ui-splash-still')).toBe(false);
    expect(applySplashMotion(fakeWindow({ stored: '{"reducedMotion":"reduced"}' }), document)).toBe(true);
    expect(coin.classList.contains('ui-splash-still')).toBe(true);
  });
});

describe('boot watchdog', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    loadBootPageBody(document);
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('replaces the splash with the failure notice at 30,000 ms, and Retry reloads', () => {
    const reload = vi.fn();
    armSplashWatchdog(document, timers, reload);
    vi.advanceTimersByTime(BOOT_WATCHDOG_MS - 1);
    expect(splash()!.querySelector('.ui-splash-coin')).not.toBeNull();
    expect(splash()!.hasAttribute('data-done')).toBe(false);

    vi.advanceTimersByTime(1);
    const el = splash()!;
    expect(el.getAttribute('data-done')).toBe('true');
    expect(el.children).toHaveLength(2);
    const [notice, retry] = Array.from(el.children);
    expect(notice.tagName).toBe('P');
    expect(notice.getAttribute('role')).toBe('alert');
    expect(notice.textContent).toBe(
      'The application did not finish starting. A load failed before the interface could appear.',
    );
    expect(BOOT_FAILURE_TEXT).toBe(notice.textContent);
    expect(retry.tagName).toBe('BUTTON');
    expect(retry.textContent).toBe('Retry');
    expect(el.querySelector('[role="status"]')).toBeNull();

    expect(reload).not.toHaveBeenCalled();
    (retry as HTMLButtonElement).click();
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('leaves a hand-over begun at 29,999 ms alone, and the splash is removed after its fade', () => {
    armSplashWatchdog(document, timers, vi.fn());
    vi.advanceTimersByTime(29_999);
    handOverSplash(document, timers);
    vi.advanceTimersByTime(1);
    const el = splash()!;
    expect(el.classList.contains('ui-splash-leaving')).toBe(true);
    expect(el.querySelector('.ui-splash-coin')).not.toBeNull();
    expect(el.querySelector('[role="alert"]')).toBeNull();
    vi.advanceTimersByTime(318);
    expect(splash()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(splash()).toBeNull();
  });

  it('does nothing when the splash is already gone', () => {
    splash()!.remove();
    armSplashWatchdog(document, timers, vi.fn());
    expect(() => vi.advanceTimersByTime(BOOT_WATCHDOG_MS)).not.toThrow();
    expect(document.querySelector('[role="alert"]')).toBeNull();
  });
});
