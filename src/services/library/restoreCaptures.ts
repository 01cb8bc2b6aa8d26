// Copies the host mirror's captured records back into the user's store after stored text that could not be
// read was kept aside. Until that has happened the store lacks those captures, and a sync would delete them.
import type { LibraryFilters, LibraryHit } from '../../ipc/types';
import { isSnippetRecord } from '../../store/userSnippetRecord';
import { needsRestoreFromMirror, readUserSnippets, restoreUserSnippets } from '../../store/userSnippets';

export interface MirrorReader {
  searchLibrary(query: string, filters: LibraryFilters, limit: number): Promise<LibraryHit[]>;
  loadSnippet(id: string): Promise<unknown>;
}

// The host answers at most this many hits; a full answer may have left records out.
const MIRROR_LISTING_LIMIT = 1000;

/** True when the store may be synced: nothing needed restoring, or every mirrored record is back. */
export async function restoreFromMirror(reader: MirrorReader): Promise<boolean> {
  if (!needsRestoreFromMirror()) return true;
  try {
    const hits = await reader.searchLibrary('', { origin: ['user'] }, MIRROR_LISTING_LIMIT);
    if (hits.length >= MIRROR_LISTING_LIMIT) return false;
    const held = new Set<string>(readUserSnippets().snippets.map((record) => record.id));
    const records: unknown[] = [];
    for (const hit of hits) {
      if (held.has(hit.id)) continue;
      const record = await reader.loadSnippet(hit.id);
      // A mirrored record that cannot be loaded whole would be deleted by the sync: wait rather than lose it.
      if (!isSnippetRecord(record)) return false;
      records.push(record);
    }
    return restoreUserSnippets(records).saved;
  } catch {
    return false;
  }
}
