// Client functions of the snippet library: search, filter lists, whole
// records, the user's captured snippets and the isolation render.

import { callBackend } from './backend';
import { FILTER_OPTION_KEYS, NO_FILTER_OPTIONS, type LibraryFilterOptions } from './filterOptions';
import { isPlainObject, stringEntries } from './narrow';
import { isSnippetRecord, type SnippetRecord } from './snippetRecordGuard';
import { COMMANDS, type LibraryFilters, type LibraryHit, type RenderSnippetReport } from './types';

/** Ranked hits for the query words, or a filtered listing when there are none. */
export function searchLibrary(query: string, filters: LibraryFilters = {}, limit = 50): Promise<LibraryHit[]> {
  return callBackend<LibraryHit[]>(
    COMMANDS.searchLibrary,
    { query, filtersJson: JSON.stringify(filters ?? {}), limit },
    () => [],
  );
}

/** Every value each filter can take; an answer of the wrong shape is read member by member. */
export async function fetchLibraryFilters(): Promise<LibraryFilterOptions> {
  const answer = await callBackend<unknown>(COMMANDS.libraryFilters, {}, () => NO_FILTER_OPTIONS);
  return narrowFilterOptions(answer);
}

export function narrowFilterOptions(answer: unknown): LibraryFilterOptions {
  if (answer === NO_FILTER_OPTIONS || !isPlainObject(answer)) return NO_FILTER_OPTIONS;
  const options = {} as Required<LibraryFilterOptions>;
  for (const key of FILTER_OPTION_KEYS) options[key] = stringEntries(answer[key]);
  return options;
}

/**
 * One whole snippet record, or null. A refusal (unknown id, unreadable
 * record) and an answer that is not a record read alike, so this never rejects.
 */
export async function loadSnippet(id: string): Promise<SnippetRecord | null> {
  try {
    const answer = await callBackend<unknown>(COMMANDS.loadSnippet, { id }, () => null);
    return isSnippetRecord(answer) ? answer : null;
  } catch {
    return null;
  }
}

/** Hands the user's whole set of captured snippets to the host; answers how many it now holds. */
export function syncUserSnippets(records: readonly unknown[]): Promise<number> {
  return callBackend(COMMANDS.syncUserSnippets, { recordsJson: JSON.stringify(records) }, () => 0);
}

export function renderSnippet(snippet: SnippetRecord): Promise<RenderSnippetReport> {
  return callBackend<RenderSnippetReport>(COMMANDS.renderSnippet, { request: { snippet } }, () => ({
    status: 'failed',
    findings: [],
    skipped: [],
    viewports: [],
    passedAllViewports: false,
    screenshotPath: null,
    detail: 'No desktop backend is running, so the element could not be rendered.',
  }));
}
