import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadBootPageBody } from './bootFixtures';
import { SPLASH_FADE_MS, handOverSplash } from './splashHandover';

const timers = {
  setTimeout: (callback: () => void, ms: number) => setTimeout(callback, ms),
  clearTimeout: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

describe('handOverSplash', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    loadBootPageBody(document);
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('marks the splash done, fades it and removes it 320 ms later', () => {
    handOverSplash(document, timers);
    const splash = document.getElementById('splash')!;
    expect(splash.getAttribute('data-done')).toBe('true');
    expect(splash.classList.contains('ui-splash-leaving')).toBe(true);
    vi.advanceTimersByTime(SPLASH_FADE_MS - 1);
    expect(splash.isConnected).toBe(true);
    vi.advanceTimersByTime(1);
    expect(splash.isConnected).toBe(false);
    expect(document.getElementById('root')).not.toBeNull();
  });

  it('keeps the splash when cancelled, and a second hand-over removes it', () => {
    const cancel = handOverSplash(document, timers);
    vi.advanceTimersByTime(100);
    cancel();
    vi.advanceTimersByTime(1000);
    expect(document.getElementById('splash')).not.toBeNull();
    handOverSplash(document, timers);
    vi.advanceTimersByTime(SPLASH_FADE_MS);
    expect(document.getElementById('splash')).toBeNull();
  });

  it('does nothing without a splash', () => {
    document.getElementById('splash')!.remove();
    const cancel = handOverSplash(document, timers);
    expect(() => cancel()).not.toThrow();
    expect(vi.getTimerCount()).toBe(0);
  });
});
