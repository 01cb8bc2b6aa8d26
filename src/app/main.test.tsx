import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadBootPageBody } from '../boot/bootFixtures';

// The first import transforms the whole shell (the project store, persistence and the command client),
// which on a busy machine takes longer than the default time limit.
const FIRST_IMPORT_MS = 30_000;

describe('the entry module', () => {
  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    vi.resetModules();
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it(
    'refuses to start without a #root element',
    async () => {
      document.body.innerHTML = '<div id="splash"></div>';
      await expect(import('./main')).rejects.toThrow('The page has no #root element to mount into.');
      expect(document.getElementById('splash')!.hasAttribute('data-done')).toBe(false);
    },
    FIRST_IMPORT_MS,
  );

  it(
    'mounts the shell into #root',
    async () => {
      // The splash leaves 320 ms after the hand-over: on a loaded machine the mount alone can take longer.
      vi.useFakeTimers();
      loadBootPageBody(document);
      await act(async () => {
        const { shellMounted } = await import('./main');
        await shellMounted;
      });
      expect(document.querySelector('#root h1')?.textContent).toBe('Marlix!');
      expect(document.querySelectorAll('#root [role=tablist]')).toHaveLength(2);
    },
    FIRST_IMPORT_MS,
  );
});
