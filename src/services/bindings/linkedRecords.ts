// The library's linked-action records, read through the command client. Without a backend both calls answer
// empty, so the menus honestly have nothing in them.

import { CANDIDATE_FETCH } from '../../bindings';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import { loadSnippet, searchLibrary } from '../../ipc/client';

export async function fetchLinkedActionRecords(): Promise<SnippetV2[]> {
  const hits = await searchLibrary('', { hooks: ['linked.trigger', 'linked.target'] }, CANDIDATE_FETCH);
  const loaded = await Promise.all(hits.slice(0, CANDIDATE_FETCH).map((hit) => loadSnippet(hit.id)));
  return loaded.filter((record): record is NonNullable<typeof record> => record !== null) as unknown as SnippetV2[];
}
