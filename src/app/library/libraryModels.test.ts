import { afterEach, describe, expect, it } from 'vitest';

import {
  badgeLabel,
  dependencyWarningText,
  mobileWarningText,
  validatedTitle,
  validationBadge,
} from '../../services/library/badges';
import { buildTree, inCategory, showCategory } from '../../services/library/categoryTree';
import {
  encodeDragPayload,
  isDraggableFromMainList,
  readDragPayload,
  validationStateOf,
} from '../../services/library/dragPayload';
import { facetValueText, facetValues } from './FilterPanel';
import { capturesFingerprint } from './useLibraryBrowse';
import {
  STORAGE_KEY,
  backendFilters,
  defaultViewState,
  emptyFilters,
  readViewState,
  writeViewState,
  zeroResultsReason,
  type LibraryViewState,
} from '../../services/library/viewState';
import { participationSentence, rangeText } from './SnippetDetail';

afterEach(() => localStorage.clear());

const view = (over: Partial<LibraryViewState>): LibraryViewState => ({ ...defaultViewState(), ...over });

describe('the stored library view', () => {
  it.each<[string, string | null, Partial<LibraryViewState>]>([
    ['no entry', null, {}],
    ['text that is not JSON', '{', {}],
    ['an array', '[1]', {}],
    ['version 2', '{"version":2,"query":"hero"}', {}],
    [
      'no version, read field by field',
      '{"query":"hero","categoriesOpen":true}',
      { query: 'hero', categoriesOpen: true },
    ],
    [
      'wrong types narrowed',
      '{"version":1,"query":5,"filters":{"hooks":["a",3,null],"origin":"user"},"category":"","subcategory":7,' +
        '"expandedCategories":["x",1],"selectedSnippetId":"card","filtersOpen":"yes"}',
      { filters: { ...emptyFilters(), hooks: ['a'] }, expandedCategories: ['x'], selectedSnippetId: 'card' },
    ],
  ])('reads %s', (_what, text, expected) => {
    if (text !== null) localStorage.setItem(STORAGE_KEY, text);
    expect(readViewState()).toEqual(view(expected));
  });

  it('writes what it reads back, with its version', () => {
    const state = view({ query: 'nav', category: 'navigation', filters: { ...emptyFilters(), origin: ['user'] } });
    writeViewState(state);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!).version).toBe(1);
    expect(readViewState()).toEqual(state);
  });
});

describe('the zero-result sentence', () => {
  const two = { ...emptyFilters(), hooks: ['dom.event'], origin: ['user'] };
  it.each<[Partial<LibraryViewState>, string]>([
    [
      {},
      'Nothing is narrowing the list and the library holds no snippets. Write one with New element, or open the desktop application to browse the curated library.',
    ],
    [{ query: ' hero ' }, 'No snippets match the search “ hero ”.'],
    [{ filters: { ...emptyFilters(), hooks: ['x'] } }, 'No snippets match the active filter.'],
    [{ query: 'x', category: 'forms' }, 'No snippets match the search “x” and the category “forms”.'],
    [
      { query: 'x', filters: two, category: 'forms', subcategory: 'contact' },
      'No snippets match the search “x”, the 2 active filters and the category “forms / contact”.',
    ],
  ])('%j', (over, sentence) => {
    expect(zeroResultsReason(view(over))).toBe(sentence);
  });

  it('sends only the facets that carry a selection', () => {
    expect(backendFilters({ ...emptyFilters(), hooks: ['a'], origin: [] })).toEqual({ hooks: ['a'] });
  });
});

describe('the category tree', () => {
  const hits = [
    { category: 'forms', subcategory: 'contact' },
    { category: 'forms', subcategory: ' contact ' },
    { category: 'forms', subcategory: '' },
    { category: 'heroes', subcategory: 'split' },
    { category: 'heroes', subcategory: 'centred' },
    { category: 'about', subcategory: 'team' },
    { category: 'about', subcategory: 'team' },
  ];

  it('counts by category and trimmed subcategory, biggest first, then by name', () => {
    expect(buildTree(hits)).toEqual([
      { name: 'forms', count: 3, children: [{ name: 'contact', count: 2 }] },
      { name: 'about', count: 2, children: [{ name: 'team', count: 2 }] },
      {
        name: 'heroes',
        count: 2,
        children: [
          { name: 'centred', count: 1 },
          { name: 'split', count: 1 },
        ],
      },
    ]);
    expect(inCategory(hits[1], 'forms', 'contact')).toBe(true);
    expect(inCategory(hits[2], 'forms', 'contact')).toBe(false);
    expect(inCategory(hits[3], 'forms', null)).toBe(false);
  });

  it('clears a choice made twice', () => {
    const none = { category: null, subcategory: null };
    expect(showCategory(none, 'forms', null)).toEqual({ category: 'forms', subcategory: null });
    expect(showCategory({ category: 'forms', subcategory: null }, 'forms', null)).toEqual(none);
    expect(showCategory({ category: 'forms', subcategory: 'contact' }, 'forms', null)).toEqual({
      category: 'forms',
      subcategory: null,
    });
    expect(showCategory({ category: 'forms', subcategory: 'contact' }, 'forms', 'contact')).toEqual(none);
  });
});

describe('badges and drag rules', () => {
  it.each<[Record<string, unknown>, string]>([
    [{ validationState: 'validated', verdict: 'quarantine' }, 'validated'],
    [{ verdict: 'pass' }, 'unverified'],
    [{ verdict: 'quarantine' }, 'quarantined'],
    [{ verdict: 'quarantine', origin: 'user' }, 'unverified'],
    [{ verdict: 'gold' }, 'unverified'],
    [{ verdict: 'toString' }, 'unverified'],
    [{ review: { review: { verdict: 'quarantine' }, origin: 'curated' } }, 'quarantined'],
    [{}, 'unverified'],
  ])('badges %j as %s', (row, state) => {
    expect(validationBadge(row)).toBe(state);
  });

  it('keeps quarantined rows out of the main list and writes the state from a review', () => {
    expect(isDraggableFromMainList({ review: { verdict: 'quarantine' } })).toBe(false);
    expect(isDraggableFromMainList({ review: { verdict: 'pass' } })).toBe(true);
    expect(validationStateOf({ validationState: 'validated', review: { verdict: 'quarantine' } })).toBe('validated');
    expect(
      JSON.parse(encodeDragPayload({ id: 'a', name: 'A' }, { review: { verdict: 'quarantine' } })).validationState,
    ).toBe('quarantined');
    const data = new Map([['application/x-quindel-library-snippet', '{"snippetId":"a","name":"A"}']]);
    const event = { dataTransfer: { getData: (t: string) => data.get(t) ?? '' } as unknown as DataTransfer };
    expect(readDragPayload(event)).toEqual({ snippetId: 'a', name: 'A', category: '' });
    expect(readDragPayload({ dataTransfer: null })).toBeNull();
  });

  it('words warnings, facet values and ranges', () => {
    expect(dependencyWarningText({ name: 'x', dependencies: ['tom-select', 'chart.js'] })).toBe(
      'Requires chart.js, tom-select',
    );
    expect(mobileWarningText({ name: 'Map' })).toBe(
      'Map does not reflow: the corpus records it as a fixed layout at every width.',
    );
    expect(badgeLabel('quarantined')).toBe('Quarantined');
    expect(validatedTitle({ verifiedAt: '2026-12-15T08:23:47Z', viewports: ['375x667', '768x1024', '1280x800'] })).toBe(
      'Validated. This snippet cleared the library review, and on 2026-12-15 the isolation render ran it in a headless browser at 375x667, 768x1024 and 1280x800 without a script error, a failed resource or sideways scrolling.',
    );
    expect(
      ['string', 'textarea', 'number', 'range', 'color', 'boolean', 'enum', 'url', 'asset', 'odd'].map((t) =>
        facetValueText('parameterTypes', t),
      ),
    ).toEqual([
      'Text',
      'Long text',
      'Number',
      'Range',
      'Colour',
      'Yes or no',
      'Choice',
      'Web address',
      'Project file',
      'odd',
    ]);
    expect(facetValueText('origin', 'user')).toBe('Yours');
    expect(facetValueText('origin', 'curated')).toBe('Curated');
    expect(facetValueText('mobileStates', 'fixed')).toBe('Mobile fixed layout');
    expect(facetValues(['a', 'b'], ['c', 'a'])).toEqual(['a', 'b', 'c']);
    expect(rangeText(0, null)).toBe('0 … ∞');
    expect(rangeText(null, null)).toBe('');
    expect(rangeText(null, 4)).toBe('−∞ … 4');
    expect(participationSentence(['color', 'font', 'gap'])).toContain('published color, font and gap.');
  });

  it('fingerprints the captures by count and a 32-bit hash', () => {
    expect(capturesFingerprint([])).toBe('0:2914');
    const a = capturesFingerprint([{ id: 'a', code: 'x' }]);
    expect(a).not.toBe(capturesFingerprint([{ id: 'a', code: 'y' }]));
    expect(a).toMatch(/^1:-?\d+$/);
  });
});
