// The Library tab: search, categories, facets, the matching snippets as cards and the selected one's detail.
// Curated snippets and the user's captures are one list, answered by one index.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';

import { hasApplicationShell } from '../../ipc/backend';
import { ThinkingIndicator } from '../marks/ThinkingIndicator';
import { newAuthorSeed } from '../../services/library/authorElement';
import { CategoryTree } from './CategoryTree';
import { buildTree } from '../../services/library/categoryTree';
import { FilterPanel } from './FilterPanel';
import { SnippetCard } from './SnippetCard';
import { SnippetDetail } from './SnippetDetail';
import { mark, useLibraryBrowse } from './useLibraryBrowse';
import { useAuthoring } from './useAuthoring';
import {
  BROWSE_LIMIT,
  PAGE_SIZE,
  activeFacetCount,
  isNarrowed,
  zeroResultsReason,
} from '../../services/library/viewState';
import './libraryPanel.css';

export const NO_SHELL_SENTENCE =
  'No desktop backend is running, so the snippet index is unavailable. Every other part of the app works.';
export const UNREACHABLE_SENTENCE = 'The library could not be reached.';
export const NARROWED_HINT = 'Clear the search, the filters or the category to see every snippet again.';

/**
 * Keeps the search box below the rail's own sticky tab strip, whose height changes as its tabs wrap, and tells the
 * cards and the detail how tall the search is, so a card or detail brought into view is not beneath it (the rail's
 * scroll padding keeps it clear of the strip).
 */
function useStickyOffset(panel: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = panel.current;
    const strip = element?.closest('.rail-tabs')?.querySelector<HTMLElement>('.rail-tab-strip') ?? null;
    const search = element?.querySelector<HTMLElement>('.library-search') ?? null;
    if (element === null || strip === null || typeof ResizeObserver === 'undefined') return undefined;
    const apply = () => {
      element.style.setProperty('--library-sticky-top', `${strip.offsetHeight}px`);
      if (search !== null) element.style.setProperty('--library-search-height', `${search.offsetHeight}px`);
    };
    apply();
    const observer = new ResizeObserver(apply);
    observer.observe(strip);
    if (search !== null) observer.observe(search);
    return () => observer.disconnect();
  }, [panel]);
}

/** At most this many cards are laid out with a new answer's first frame. The rest of the page of cards follows in
 * the next task, after that frame is painted, so the answer shows without waiting for the cards below the fold. */
export const FIRST_FRAME_ROWS = 16;

/** The rows that fill a view of that height with rows at least that tall, one more partly shown; at most the
 * first frame's cap, and the cap itself while nothing has been measured. */
export function rowsToFill(viewHeight: number, shortestRow: number): number {
  if (!(viewHeight > 0) || !(shortestRow > 0)) return FIRST_FRAME_ROWS;
  return Math.min(FIRST_FRAME_ROWS, Math.ceil(viewHeight / shortestRow) + 1);
}

/** Runs `work` after the next frame is painted: a message posted from the frame's callback is taken after its
 * paint, in the order posted. Answers the cancel function. */
function afterNextPaint(work: () => void): () => void {
  const after = new MessageChannel();
  after.port1.onmessage = work;
  const frame = requestAnimationFrame(() => after.port2.postMessage(null));
  return () => {
    cancelAnimationFrame(frame);
    after.port1.onmessage = null;
    after.port1.close();
    after.port2.close();
  };
}

/** The rows to draw now: the first frame's share of a list not yet drawn whole, else every row. */
export function useRowsInTurns<T>(rows: readonly T[], list: unknown, first: number = FIRST_FRAME_ROWS): readonly T[] {
  const [wholeFor, setWholeFor] = useState<unknown>(null);
  const whole = wholeFor === list || rows.length <= first;
  useEffect(() => (whole ? undefined : afterNextPaint(() => setWholeFor(list))), [whole, list]);
  return whole ? rows : rows.slice(0, first);
}

function scrollerOf(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at !== null; at = at.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(at).overflowY)) return at;
  }
  return null;
}

/**
 * Measures how many cards a new answer's first frame draws: those that fill the scrolling view, however far down the list
 * starts, going by the shortest card drawn so far. Measured after a paint that drew every card of the page, when
 * the layout is clean, so the reading costs no layout of its own.
 */
function useRowsThatShow(
  list: RefObject<HTMLUListElement | null>,
  drawnWhole: boolean,
  rows: unknown,
  setFill: (rows: number) => void,
): void {
  useEffect(() => {
    const element = list.current;
    if (!drawnWhole || element === null) return undefined;
    return afterNextPaint(() => {
      const view = scrollerOf(element)?.clientHeight ?? window.innerHeight;
      let shortest = Infinity;
      for (const card of Array.from(element.children).slice(0, FIRST_FRAME_ROWS)) {
        const height = (card as HTMLElement).offsetHeight;
        if (height > 0) shortest = Math.min(shortest, height);
      }
      if (shortest !== Infinity) setFill(rowsToFill(view, shortest));
    });
  }, [list, drawnWhole, rows, setFill]);
}

export function LibraryPanel() {
  const browse = useLibraryBrowse();
  const authoring = useAuthoring();
  const panel = useRef<HTMLElement | null>(null);
  useStickyOffset(panel);
  const { view, visible, hits, status } = browse;
  // The category tree walks every hit: only worth it while the tree is open.
  const tree = useMemo(() => (view.categoriesOpen ? buildTree(hits) : []), [hits, view.categoriesOpen]);
  useLayoutEffect(() => mark('library:committed'), [hits]);
  const [shown, setShown] = useState(PAGE_SIZE);
  const pageKey = JSON.stringify([browse.searchedQuery, view.category, view.subcategory, view.filters]);
  useEffect(() => setShown(PAGE_SIZE), [pageKey]);

  // Stable across renders, so the memoised cards are not all rendered again on every keystroke.
  const selectedRef = useRef(view.selectedSnippetId);
  selectedRef.current = view.selectedSnippetId;
  const selectRef = useRef(browse.select);
  selectRef.current = browse.select;
  const onSelect = useCallback((id: string) => selectRef.current(selectedRef.current === id ? null : id), []);

  const facets = activeFacetCount(view.filters);
  const source = view.filters.validationStates.includes('quarantined') ? 'inspection' : 'main-list';
  const rows = visible.slice(0, shown);
  const more = Math.min(PAGE_SIZE, visible.length - rows.length);
  const list = useRef<HTMLUListElement | null>(null);
  const [fill, setFill] = useState(FIRST_FRAME_ROWS);
  const drawn = useRowsInTurns(rows, visible, fill);
  useRowsThatShow(list, drawn.length === rows.length && rows.length > 0, visible, setFill);

  return (
    <section
      ref={panel}
      className="library-panel"
      aria-label="Snippet library"
      data-testid="library-panel"
      data-status={status}
      data-answered={browse.answeredQuery ?? undefined}
    >
      <header className="library-head">
        <h2>Library</h2>
        <button type="button" onClick={() => authoring.open(newAuthorSeed())}>
          New element
        </button>
        <span className="library-count" role="status" data-testid="library-count">
          {/* Until the library has answered, an empty list is not a lack of matches. */}
          {visible.length > 0
            ? `${visible.length} shown`
            : status === 'ready'
              ? 'No matches — clear the search or the filters'
              : ''}
        </span>
      </header>
      <div className="library-search">
        <label>
          <span className="visually-hidden">Search snippets</span>
          <input
            type="search"
            aria-label="Search snippets"
            placeholder="name, description, tag"
            value={view.query}
            onChange={(e) => browse.setQuery(e.target.value)}
          />
        </label>
      </div>
      <div className="library-toggles">
        <button
          type="button"
          aria-pressed={view.categoriesOpen}
          onClick={() => browse.setCategoriesOpen(!view.categoriesOpen)}
        >
          Categories
        </button>
        <button type="button" aria-pressed={view.filtersOpen} onClick={() => browse.setFiltersOpen(!view.filtersOpen)}>
          {facets > 0 ? `Filters (${facets})` : 'Filters'}
        </button>
        {view.category !== null && (
          <button type="button" onClick={() => browse.chooseCategory(null, null)}>
            Clear category
          </button>
        )}
      </div>
      {view.categoriesOpen && (
        <CategoryTree
          nodes={tree}
          selection={{ category: view.category, subcategory: view.subcategory }}
          expanded={view.expandedCategories}
          onChoose={browse.chooseCategory}
          onToggle={browse.toggleExpanded}
        />
      )}
      {view.filtersOpen && (
        <FilterPanel
          options={browse.options}
          selected={view.filters}
          onToggle={browse.toggleFacet}
          onClear={browse.clearFacets}
        />
      )}
      {!hasApplicationShell() && <p className="notice">{NO_SHELL_SENTENCE}</p>}
      {status === 'loading' && <ThinkingIndicator label="Reading the snippet library…" />}
      {status === 'failed' && (
        <p className="library-alert" role="alert">
          {UNREACHABLE_SENTENCE}
        </p>
      )}
      {status === 'ready' && visible.length === 0 && (
        <div className="library-empty" data-testid="library-empty">
          <p>{zeroResultsReason(view)}</p>
          {isNarrowed(view) && <p>{NARROWED_HINT}</p>}
        </div>
      )}
      {hits.length >= BROWSE_LIMIT && (
        <p className="notice">Showing the first 1000 records. Narrow the search or the filters to see the rest.</p>
      )}
      {rows.length > 0 && (
        <ul ref={list} className="library-cards" aria-label="Snippets">
          {drawn.map((hit) => (
            <SnippetCard
              key={hit.id}
              hit={hit}
              selected={view.selectedSnippetId === hit.id}
              source={source}
              onSelect={onSelect}
            />
          ))}
        </ul>
      )}
      {more > 0 && (
        <button type="button" className="library-more" onClick={() => setShown((n) => n + PAGE_SIZE)}>
          Show {more} more of {visible.length}
        </button>
      )}
      {view.selectedSnippetId !== null && (
        <SnippetDetail
          key={view.selectedSnippetId}
          snippetId={view.selectedSnippetId}
          onClose={() => browse.select(null)}
          onMissing={browse.reportMissingSelection}
          onAuthor={authoring.open}
        />
      )}
      {authoring.dialog}
    </section>
  );
}
