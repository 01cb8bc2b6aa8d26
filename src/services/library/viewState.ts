// The library panel's view: what the user typed, ticked, chose and opened. It is a workspace of this machine,
// kept in the web view's storage across restarts, never in the project. Whatever is read back is narrowed field
// by field; anything unreadable gives the defaults.

import { openStorage } from '../../store/storage';
import type { LibraryFilters } from '../../ipc/types';

export const STORAGE_KEY = 'quindel.library-view';
export const SEARCH_DEBOUNCE_MS = 150;
export const BROWSE_LIMIT = 1000;
export const PAGE_SIZE = 100;

export const FACETS = [
  'origin',
  'hooks',
  'dependencies',
  'parameterTypes',
  'mobileStates',
  'validationStates',
] as const;
export type Facet = (typeof FACETS)[number];

export const FACET_LABELS: Readonly<Record<Facet, string>> = {
  origin: 'Origin',
  hooks: 'Hooks',
  dependencies: 'Dependencies',
  parameterTypes: 'Parameter types',
  mobileStates: 'Mobile state',
  validationStates: 'Validation state',
};

export type LibraryViewFilters = Record<Facet, string[]>;

export interface LibraryViewState {
  query: string;
  filters: LibraryViewFilters;
  category: string | null;
  subcategory: string | null;
  expandedCategories: string[];
  selectedSnippetId: string | null;
  categoriesOpen: boolean;
  filtersOpen: boolean;
}

export function emptyFilters(): LibraryViewFilters {
  return { origin: [], hooks: [], dependencies: [], parameterTypes: [], mobileStates: [], validationStates: [] };
}

export function defaultViewState(): LibraryViewState {
  return {
    query: '',
    filters: emptyFilters(),
    category: null,
    subcategory: null,
    expandedCategories: [],
    selectedSnippetId: null,
    categoriesOpen: false,
    filtersOpen: false,
  };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
const nonEmptyText = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export function narrowViewState(value: unknown): LibraryViewState {
  if (!isObject(value)) return defaultViewState();
  if ('version' in value && value.version !== 1) return defaultViewState();
  const filters = emptyFilters();
  const stored = isObject(value.filters) ? value.filters : {};
  for (const facet of FACETS) filters[facet] = texts(stored[facet]);
  return {
    query: typeof value.query === 'string' ? value.query : '',
    filters,
    category: nonEmptyText(value.category),
    subcategory: nonEmptyText(value.subcategory),
    expandedCategories: texts(value.expandedCategories),
    selectedSnippetId: nonEmptyText(value.selectedSnippetId),
    categoriesOpen: value.categoriesOpen === true,
    filtersOpen: value.filtersOpen === true,
  };
}

export function readViewState(): LibraryViewState {
  const storage = openStorage();
  if (storage === null) return defaultViewState();
  try {
    const text = storage.getItem(STORAGE_KEY);
    if (text === null) return defaultViewState();
    return narrowViewState(JSON.parse(text));
  } catch {
    return defaultViewState();
  }
}

export function writeViewState(state: LibraryViewState): void {
  const storage = openStorage();
  if (storage === null) return;
  try {
    storage.setItem(STORAGE_KEY, JSON.stringify({ version: 1, ...state }));
  } catch {
    // A full or refused storage only loses the view; the panel works on.
  }
}

export function activeFacetCount(filters: LibraryViewFilters): number {
  return FACETS.filter((facet) => filters[facet].length > 0).length;
}

export function isNarrowed(view: LibraryViewState): boolean {
  return view.query.trim() !== '' || activeFacetCount(view.filters) > 0 || view.category !== null;
}

function joinCauses(causes: string[]): string {
  if (causes.length <= 2) return causes.join(' and ');
  return `${causes.slice(0, -1).join(', ')} and ${causes[causes.length - 1]}`;
}

export const EMPTY_LIBRARY =
  'Nothing is narrowing the list and the library holds no snippets. Write one with New element, or open the desktop application to browse the curated library.';

export function zeroResultsReason(view: LibraryViewState): string {
  const causes: string[] = [];
  if (view.query.trim() !== '') causes.push(`the search “${view.query}”`);
  const active = activeFacetCount(view.filters);
  if (active === 1) causes.push('the active filter');
  else if (active > 1) causes.push(`the ${active} active filters`);
  if (view.category !== null) {
    causes.push(
      view.subcategory !== null
        ? `the category “${view.category} / ${view.subcategory}”`
        : `the category “${view.category}”`,
    );
  }
  if (causes.length === 0) return EMPTY_LIBRARY;
  return `No snippets match ${joinCauses(causes)}.`;
}

/** Only the facets travel to the index; an empty facet is left out. */
export function backendFilters(filters: LibraryViewFilters): LibraryFilters {
  const out: LibraryFilters = {};
  for (const facet of FACETS) if (filters[facet].length > 0) out[facet] = [...filters[facet]];
  return out;
}

/** Removes the value when present, else appends it. */
export function toggled(list: readonly string[], value: string): string[] {
  return list.includes(value) ? list.filter((v) => v !== value) : [...list, value];
}
