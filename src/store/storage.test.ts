import { afterEach, describe, expect, it, vi } from 'vitest';
import { openStorage } from './storage';

describe('openStorage', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("answers the window's local storage", () => {
    expect(openStorage()).toBe(window.localStorage);
  });

  it('answers null where reading the storage throws (blocked for the origin)', () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('blocked', 'SecurityError');
    });
    expect(openStorage()).toBeNull();
  });
});
