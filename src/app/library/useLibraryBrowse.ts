// The panel's state and searches. A typed query is searched after a pause; facets search at once. Every search
// takes a sequence number and only the newest one's answer is applied, so a slow earlier answer never replaces
// a later one. The user's captures are handed to the host before each search, unless they have not changed.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';

import { fetchLibraryFilters, loadSnippet, searchLibrary, syncUserSnippets } from '../../ipc/libraryCommands';
import { NO_FILTER_OPTIONS, type LibraryFilterOptions } from '../../ipc/filterOptions';
import type { LibraryHit } from '../../ipc/types';
import { onUserSnippetsChanged, userSnippetsForSync } from '../../store/userSnippets';
import { restoreFromMirror } from '../../services/library/restoreCaptures';
import { inCategory, showCategory } from '../../services/library/categoryTree';
import {
  BROWSE_LIMIT,
  SEARCH_DEBOUNCE_MS,
  backendFilters,
  emptyFilters,
  readViewState,
  toggled,
  writeViewState,
  type Facet,
  type LibraryViewFilters,
  type LibraryViewState,
} from '../../services/library/viewState';

export type BrowseStatus = 'loading' | 'ready' | 'failed';

export interface BrowseState {
  hits: LibraryHit[];
  visible: LibraryHit[];
  options: LibraryFilterOptions;
  status: BrowseStatus;
  view: LibraryViewState;
  /** The query searched (the typed one after its pause). */
  searchedQuery: string;
  /** The query whose answer the hits are, once one has come. */
  answeredQuery: string | null;
  toggleFacet: (facet: Facet, value: string) => void;
  clearFacets: () => void;
  setQuery: (query: string) => void;
  chooseCategory: (category: string | null, subcategory: string | null) => void;
  toggleExpanded: (category: string) => void;
  select: (id: string | null) => void;
  reportMissingSelection: (id: string) => void;
  setCategoriesOpen: (open: boolean) => void;
  setFiltersOpen: (open: boolean) => void;
}

/** The records as JSON text, hashed over every UTF-16 code unit in 32-bit signed arithmetic. */
export function capturesFingerprint(records: readonly unknown[]): string {
  const text = JSON.stringify(records);
  let hash = 0;
  for (let i = 0; i < text.length; i += 1) hash = (Math.imul(hash, 31) + text.charCodeAt(i)) | 0;
  return `${records.length}:${hash}`;
}

/** A named moment of a search, for the panel's benchmark to read back from the real window. */
export function mark(name: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') {
    performance.clearMarks(name);
    performance.mark(name);
  }
}

export function useLibraryBrowse(): BrowseState {
  const [view, setView] = useState<LibraryViewState>(readViewState);
  const [missingId, setMissingId] = useState<string | null>(null);
  const [searchedQuery, setSearchedQuery] = useState(view.query);
  const [hits, setHits] = useState<LibraryHit[]>([]);
  const [answeredQuery, setAnsweredQuery] = useState<string | null>(null);
  const [options, setOptions] = useState<LibraryFilterOptions>(NO_FILTER_OPTIONS);
  const [status, setStatus] = useState<BrowseStatus>('loading');
  const [changes, setChanges] = useState(0);
  const mounted = useRef(true);
  const sequence = useRef(0);
  const synced = useRef<string | null>(null);
  const inflight = useRef<{ fingerprint: string; done: Promise<void> } | null>(null);

  const sync = useCallback(async () => {
    // After unreadable text was kept aside, the mirror holds the earlier captures: copy them back first, or
    // the sync would delete them. A store that cannot be read in full is never sent either.
    if (!(await restoreFromMirror({ searchLibrary, loadSnippet }))) return;
    const records = userSnippetsForSync();
    if (records === null) return;
    const fingerprint = capturesFingerprint(records);
    if (fingerprint === synced.current) return;
    // The mount's sync and the first search's share one call.
    if (inflight.current !== null && inflight.current.fingerprint === fingerprint) return inflight.current.done;
    const done = syncUserSnippets(records).then(() => {
      synced.current = fingerprint;
    });
    const entry = { fingerprint, done };
    inflight.current = entry;
    try {
      await done;
    } finally {
      if (inflight.current === entry) inflight.current = null;
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void (async () => {
      try {
        await sync();
      } catch {
        // The next search retries the sync.
      }
      try {
        const answer = await fetchLibraryFilters();
        if (mounted.current) setOptions(answer);
      } catch {
        // The empty options stand; the filter panel says there is no index.
      }
    })();
    const unsubscribe = onUserSnippetsChanged(() => setChanges((n) => n + 1));
    return () => {
      mounted.current = false;
      unsubscribe();
    };
  }, [sync]);

  // One search, latest wins. The key of the last one sent lets the effect below skip a search the pause's
  // timer already sent, so typing still runs exactly one search.
  const sent = useRef<string | null>(null);
  const search = useCallback(
    (query: string, filtersJson: string, changeCount: number) => {
      sent.current = JSON.stringify([query, filtersJson, changeCount]);
      const mine = ++sequence.current;
      const filters = JSON.parse(filtersJson) as ReturnType<typeof backendFilters>;
      const settle = (apply: () => void) => {
        if (!mounted.current || mine !== sequence.current) return;
        // Committed at once rather than on React's next task: the answer is what the user waits for.
        flushSync(apply);
      };
      void (async () => {
        try {
          await sync();
          mark('library:search-sent');
          const answer = await searchLibrary(query, filters, BROWSE_LIMIT);
          mark('library:search-answered');
          settle(() => {
            setHits(Array.isArray(answer) ? answer : []);
            setAnsweredQuery(query);
            setStatus('ready');
          });
        } catch {
          settle(() => {
            setHits([]);
            setAnsweredQuery(query);
            setStatus('failed');
          });
        }
      })();
    },
    [sync],
  );

  const filtersKey = JSON.stringify(backendFilters(view.filters));
  const latest = useRef({ filtersKey, changes, searchedQuery });
  latest.current = { filtersKey, changes, searchedQuery };

  // The typed query is searched after a pause without keystrokes, timed from the keystroke itself; the timer
  // sends the search before React renders anything for it.
  const pause = useRef<ReturnType<typeof setTimeout> | null>(null);
  const schedule = useCallback(
    (query: string) => {
      if (pause.current !== null) clearTimeout(pause.current);
      pause.current = null;
      if (query === latest.current.searchedQuery) return;
      pause.current = setTimeout(() => {
        pause.current = null;
        mark('library:debounced');
        search(query, latest.current.filtersKey, latest.current.changes);
        setSearchedQuery(query);
      }, SEARCH_DEBOUNCE_MS);
    },
    [search],
  );
  useEffect(
    () => () => {
      if (pause.current !== null) clearTimeout(pause.current);
    },
    [],
  );

  useEffect(() => {
    if (sent.current === JSON.stringify([searchedQuery, filtersKey, changes])) return;
    search(searchedQuery, filtersKey, changes);
  }, [searchedQuery, filtersKey, changes, search]);

  useEffect(() => {
    writeViewState(
      missingId !== null && view.selectedSnippetId === missingId ? { ...view, selectedSnippetId: null } : view,
    );
  }, [view, missingId]);

  const visible = useMemo(
    () => hits.filter((hit) => inCategory(hit, view.category, view.subcategory)),
    [hits, view.category, view.subcategory],
  );

  const update = useCallback((change: (v: LibraryViewState) => LibraryViewState) => setView((v) => change(v)), []);
  const setFilters = (change: (f: LibraryViewFilters) => LibraryViewFilters) =>
    update((v) => ({ ...v, filters: change(v.filters) }));

  return {
    hits,
    visible,
    options,
    status,
    view,
    searchedQuery,
    answeredQuery,
    toggleFacet: (facet, value) => setFilters((f) => ({ ...f, [facet]: toggled(f[facet], value) })),
    clearFacets: () => setFilters(() => emptyFilters()),
    setQuery: (query) => {
      update((v) => ({ ...v, query }));
      schedule(query);
    },
    chooseCategory: (category, subcategory) =>
      update((v) => {
        if (category === null) return { ...v, category: null, subcategory: null };
        return { ...v, ...showCategory(v, category, subcategory) };
      }),
    toggleExpanded: (category) =>
      update((v) => ({ ...v, expandedCategories: toggled(v.expandedCategories, category) })),
    select: (id) => {
      setMissingId(null);
      update((v) => ({ ...v, selectedSnippetId: id }));
    },
    reportMissingSelection: (id) => setMissingId(id),
    setCategoriesOpen: (open) => update((v) => ({ ...v, categoriesOpen: open })),
    setFiltersOpen: (open) => update((v) => ({ ...v, filtersOpen: open })),
  };
}
