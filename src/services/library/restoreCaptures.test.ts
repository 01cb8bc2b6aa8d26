import { beforeEach, describe, expect, it } from 'vitest';
import type { LibraryHit } from '../../ipc/types';
import { capturedRecord } from '../../store/testing/snippetFixture';
import {
  USER_SNIPPETS_ASIDE_KEY,
  USER_SNIPPETS_KEY,
  removeUserSnippet,
  saveUserSnippet,
  userSnippetsForSync,
} from '../../store/userSnippets';
import { restoreFromMirror, type MirrorReader } from './restoreCaptures';

// The host mirror as the library answers it: the captured records last synced, by id.
function mirrorOf(ids: string[], unloadable: string[] = []): MirrorReader & { searches: number } {
  const reader = {
    searches: 0,
    async searchLibrary(_query: string, filters: { origin?: string[] }): Promise<LibraryHit[]> {
      reader.searches += 1;
      expect(filters.origin).toEqual(['user']);
      return ids.map((id) => ({ id, name: id }) as LibraryHit);
    },
    async loadSnippet(id: string): Promise<unknown> {
      return unloadable.includes(id) ? null : capturedRecord(id);
    },
  };
  return reader;
}

const syncedIds = () => userSnippetsForSync()?.map((record) => record.id) ?? null;

describe('captures kept aside and the mirror', () => {
  beforeEach(() => window.localStorage.clear());

  it('brings every mirrored capture back before the first sync after a damaged store was saved over', async () => {
    window.localStorage.setItem(USER_SNIPPETS_KEY, '{"version": 1, "snippets": "damaged"');
    // Before any save nothing is synced, so the mirror is untouched.
    expect(syncedIds()).toBeNull();
    expect(saveUserSnippet(capturedRecord('fresh')).saved).toBe(true);
    const mirror = mirrorOf(['old-a', 'old-b', 'fresh']);
    expect(await restoreFromMirror(mirror)).toBe(true);
    // The set the sync sends holds every mirrored record, so the host deletes none of their files.
    expect(syncedIds()).toEqual(['fresh', 'old-a', 'old-b']);
    expect(window.localStorage.getItem(USER_SNIPPETS_ASIDE_KEY)).toBe('{"version": 1, "snippets": "damaged"');
    // Restored once: a capture the user deletes afterwards stays deleted.
    removeUserSnippet('old-b');
    expect(await restoreFromMirror(mirror)).toBe(true);
    expect(mirror.searches).toBe(1);
    expect(syncedIds()).toEqual(['fresh', 'old-a']);
  });

  it('holds the sync back while a mirrored capture cannot be loaded', async () => {
    window.localStorage.setItem(USER_SNIPPETS_KEY, 'garbage');
    saveUserSnippet(capturedRecord('fresh'));
    expect(await restoreFromMirror(mirrorOf(['old-a', 'old-b'], ['old-b']))).toBe(false);
    expect(await restoreFromMirror(mirrorOf(['old-a', 'old-b']))).toBe(true);
    expect(syncedIds()).toEqual(['fresh', 'old-a', 'old-b']);
  });

  it('does nothing when no text was kept aside', async () => {
    saveUserSnippet(capturedRecord('fresh'));
    const mirror = mirrorOf(['stale']);
    expect(await restoreFromMirror(mirror)).toBe(true);
    expect(mirror.searches).toBe(0);
    expect(syncedIds()).toEqual(['fresh']);
  });
});
