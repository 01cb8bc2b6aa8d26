import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearToasts, pushToast, removeToast, TOAST_TTL_MS, toastStore } from './toasts';

const ids = () => toastStore.getState().toasts.map((t) => `${t.id}:${t.message}`);

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    clearToasts();
    vi.useRealTimers();
  });

  it('replaces a toast with the same id, at the end, with a fresh eight seconds', () => {
    pushToast({ id: 'a', message: 'first', mark: 'info' });
    pushToast({ id: 'b', message: 'other', mark: 'info' });
    vi.advanceTimersByTime(6000);
    pushToast({ id: 'a', message: 'second', mark: 'exclamation' });
    expect(ids()).toEqual(['b:other', 'a:second']);
    vi.advanceTimersByTime(TOAST_TTL_MS - 6000);
    expect(ids()).toEqual(['a:second']);
    vi.advanceTimersByTime(5999);
    expect(ids()).toEqual(['a:second']);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual([]);
  });

  it('removes at once, and a removed toast never comes back through its old timer', () => {
    pushToast({ id: 'a', message: 'x', mark: 'info' });
    removeToast('a');
    expect(ids()).toEqual([]);
    pushToast({ id: 'a', message: 'y', mark: 'info' });
    vi.advanceTimersByTime(TOAST_TTL_MS - 1);
    expect(ids()).toEqual(['a:y']);
    clearToasts();
    vi.advanceTimersByTime(TOAST_TTL_MS);
    expect(ids()).toEqual([]);
  });
});
