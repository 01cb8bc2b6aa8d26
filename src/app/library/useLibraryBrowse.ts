// The panel's state and searches. A typed query is searched after a pause; facets search at once. Every search
// takes a sequence number and only the newest one's answer is applied, so a slow earlier answer never replaces
// a later one. The user's captures are handed to the host before each search, unless they have not changed.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { fetchLibraryFilters, loadSnippet, searchLibrary, syncUserSnippets } from '../../ipc/libraryCommands';
import { NO_FILTER_OPTIONS, type LibraryFilterOptions } from '../../ipc/filterOptions';
import type { LibraryHit } from '../../ipc/types';
import { onUserSnippetsChanged, userSnippetsForSync } from '../../store/userSnippets';
import { restoreFromMirror } from './restoreCaptures';
import { inCategory, showCategory } from './categoryTree';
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
} from './viewState';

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

  // The typed query is searched after a pause without keystrokes.
  useEffect(() => {
    if (view.query === searchedQuery) return undefined;
    const timer = setTimeout(() => setSearchedQuery(view.query), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [view.query, searchedQuery]);

  const filtersKey = JSON.stringify(backendFilters(view.filters));
  useEffect(() => {
    const mine = ++sequence.current;
    const filters = JSON.parse(filtersKey) as ReturnType<typeof backendFilters>;
    void (async () => {
      try {
        await sync();
        const answer = await searchLibrary(searchedQuery, filters, BROWSE_LIMIT);
        if (!mounted.current || mine !== sequence.current) return;
        setHits(Array.isArray(answer) ? answer : []);
        setAnsweredQuery(searchedQuery);
        setStatus('ready');
      } catch {
        if (!mounted.current || mine !== sequence.current) return;
        setHits([]);
        setAnsweredQuery(searchedQuery);
        setStatus('failed');
      }
    })();
  }, [searchedQuery, filtersKey, changes, sync]);

  useEffect(() => {
    writeViewState(missingId !== null && view.selectedSnippetId === missingId ? { ...view, selectedSnippetId: null } : view);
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
    setQuery: (query) => update((v) => ({ ...v, query })),
    chooseCategory: (category, subcategory) =>
      update((v) => {
        if (category === null) return { ...v, category: null, subcategory: null };
        return { ...v, ...showCategory(v, category, subcategory) };
      }),
    toggleExpanded: (category) => update((v) => ({ ...v, expandedCategories: toggled(v.expandedCategories, category) })),
    select: (id) => {
      setMissingId(null);
      update((v) => ({ ...v, selectedSnippetId: id }));
    },
    reportMissingSelection: (id) => setMissingId(id),
    setCategoriesOpen: (open) => update((v) => ({ ...v, categoriesOpen: open })),
    setFiltersOpen: (open) => update((v) => ({ ...v, filtersOpen: open })),
  };
}
