// The cross-page consistency report as data: literal values that equal a token, references and shadows
// naming a token the site does not define, the shadows themselves, and where each token is used. It walks
// every page's tree; the sweeps' equality rule (trimmed text) is the one used here. A placed snippet's stylesheet
// reads tokens too, without any reference in the tree: those readers are listed beside a token's references,
// which stay the sweeps' alone (delete, inline and rename rewrite only the tree).

import { isTokenRef, tokenIdFromCssName, tokenIdFromRef, tokenRefFor } from '../../ir/tokens';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import type { DesignToken, Element, ElementId, ElementTree, PageId, PageMeta } from '../../ir/types';
import { walkTree } from '../../ir/walk';
import type { PagesRecord, TokenRefLocation, TokenShadowLocation } from '../../theme/sweeps';

/** "{n} {singular}" for exactly one, else "{n} {plural}". */
export function counted(n: number, singular: string, plural: string): string {
  return `${n} ${n === 1 ? singular : plural}`;
}

export interface ReportPlace {
  pageId: PageId;
  elementId: ElementId;
  property: string;
}

export interface CandidateRow extends ReportPlace {
  tokenId: string;
  detail: string;
}

export interface ErrorRow extends ReportPlace {
  detail: string;
}

export interface ShadowRow extends TokenShadowLocation {
  value: string;
}

/** A placed snippet whose record's stylesheet reads a token. */
export interface SnippetReader {
  pageId: PageId;
  elementId: ElementId;
  snippetName: string;
}

export interface UsageRow {
  token: DesignToken;
  references: TokenRefLocation[];
  snippetReaders: SnippetReader[];
}

export interface ConsistencyRows {
  candidates: CandidateRow[];
  errors: ErrorRow[];
  shadows: ShadowRow[];
  usage: UsageRow[];
}

/** The site's trees keyed in the site's page order (pages the record lists but the store lacks are left out). */
export function pagesInOrder(
  meta: readonly PageMeta[],
  pages: Readonly<Record<string, ElementTree>>,
): Record<string, ElementTree> {
  const out: Record<string, ElementTree> = {};
  for (const page of meta) {
    if (Object.prototype.hasOwnProperty.call(pages, page.id) && !Object.prototype.hasOwnProperty.call(out, page.id))
      out[page.id] = pages[page.id];
  }
  return out;
}

interface PageRows {
  candidates: CandidateRow[];
  errors: ErrorRow[];
  shadows: ShadowRow[];
  references: Map<string, TokenRefLocation[]>;
  placedSnippets: { elementId: ElementId; snippetId: string }[];
}

// One page's rows, kept per tree object and token list: an edit replaces one page's tree, so a report over
// many pages walks only the page that changed (the panel renders on every store change, shown or not).
const pageCache = new WeakMap<ElementTree, { tokens: readonly DesignToken[]; pageId: string; rows: PageRows }>();

function rowsOfPage(pageId: string, tree: ElementTree, tokens: readonly DesignToken[]): PageRows {
  const cached = pageCache.get(tree);
  if (cached !== undefined && cached.tokens === tokens && cached.pageId === pageId) return cached.rows;
  const rows = walkPage(pageId, tree, tokens);
  pageCache.set(tree, { tokens, pageId, rows });
  return rows;
}

type Bag = Readonly<Record<string, unknown>> | undefined | null;

/** The value a shadow declares: the base bag's when it has one, else the mobile bag's; '' when neither. */
function shadowValue(element: Element, property: string): string {
  for (const bag of [element.style, element.mobile?.style]) {
    const value = bag?.[property];
    if (typeof value === 'string' || typeof value === 'number') return String(value);
  }
  return '';
}

/** The lists one page's walk fills, with what it looks values up in. */
interface PageWalk {
  page: PageId;
  byValue: Map<string, DesignToken[]>;
  known: Set<string>;
  usersOf: Map<string, TokenRefLocation[]>;
  candidates: CandidateRow[];
  errors: ErrorRow[];
  shadows: ShadowRow[];
  shadowErrors: ErrorRow[];
}

/** One style bag: its literals, references, shadows and token places; the shadows already listed are skipped. */
function readStyleBag(walk: PageWalk, element: Element, bag: Bag, shadowed: Set<string> | null): Set<string> | null {
  if (bag === undefined || bag === null) return shadowed;
  const page = walk.page;
  const elementId = element.id;
  for (const property of Object.keys(bag)) {
    const raw: unknown = bag[property];
    if (property.startsWith('--')) {
      const tokenId = tokenIdFromCssName(property);
      if (tokenId === null || shadowed?.has(property)) continue;
      (shadowed ??= new Set()).add(property);
      walk.shadows.push({ pageId: page, elementId, property, tokenId, value: shadowValue(element, property) });
      if (!walk.known.has(tokenId))
        walk.shadowErrors.push({ pageId: page, elementId, property, detail: `shadows missing token "${tokenId}"` });
      continue;
    }
    if (typeof raw !== 'string' && typeof raw !== 'number') continue;
    const text = typeof raw === 'string' ? raw : String(raw);
    // Most values are plain literals: the reference pattern is only tried on what could be one.
    if (text.startsWith('var(')) {
      const places = typeof raw === 'string' ? walk.usersOf.get(raw) : undefined;
      // A token's own reference text: a place of that token, which the site defines.
      if (places !== undefined) {
        places.push({ pageId: page, elementId, property, source: 'style' });
        continue;
      }
      const referenced = tokenIdFromRef(text);
      if (referenced !== null) {
        if (!walk.known.has(referenced))
          walk.errors.push({ pageId: page, elementId, property, detail: `references missing token "${referenced}"` });
        continue;
      }
    }
    const trimmed = text.trim();
    if (trimmed === '') continue;
    const matching = walk.byValue.get(trimmed);
    if (matching === undefined) continue;
    for (const token of matching) {
      const others = matching.filter((each) => each !== token).map((each) => each.id);
      const also = others.length > 0 ? ` (also ${others.join(', ')})` : '';
      walk.candidates.push({
        pageId: page,
        elementId,
        property,
        tokenId: token.id,
        detail: `equals ${trimmed} — token ${token.id}${also}`,
      });
    }
  }
  return shadowed;
}

/** One parameter bag's token places. */
function readParamBag(walk: PageWalk, element: Element, bag: Bag): void {
  if (bag === undefined || bag === null) return;
  for (const property of Object.keys(bag)) {
    const value = bag[property];
    const places = typeof value === 'string' ? walk.usersOf.get(value) : undefined;
    if (places !== undefined) places.push({ pageId: walk.page, elementId: element.id, property, source: 'parameter' });
  }
}

interface WalkedOrder {
  tree: ElementTree;
  order: Element[];
  /** Each reachable element's place in `order`, by id. */
  places: Map<string, number>;
}

// The last document order found for each page. A rename or a style edit gives the page a new tree whose
// elements hang together as before: the order is then read off the old one, each element put where its
// previous version stood, instead of walking the new tree from its root.
const lastOrder = new Map<string, WalkedOrder>();

/** The page's elements reachable from its root, in document order (`walkTree`'s order). */
function documentOrder(pageId: string, tree: ElementTree): Element[] {
  const before = lastOrder.get(pageId);
  if (before !== undefined && before.tree === tree) return before.order;
  const kept = before === undefined ? null : sameShapeOrder(before, tree);
  // The same shape puts every id where it stood: the places found before still hold.
  if (before !== undefined && kept !== null) {
    lastOrder.set(pageId, { tree, order: kept, places: before.places });
    return kept;
  }
  const order = walkTree(tree);
  const places = new Map<string, number>();
  for (let at = 0; at < order.length; at += 1) places.set(order[at].id, at);
  lastOrder.set(pageId, { tree, order, places });
  return order;
}

/**
 * The new tree's order when it holds the same ids as the old, under the same root, and every element still
 * names the same children list and parent as its previous version: then a walk would visit the same ids in
 * the same order. Null when anything about the shape may have changed.
 */
function sameShapeOrder(before: WalkedOrder, tree: ElementTree): Element[] | null {
  if (tree.root !== before.tree.root || tree.elements.size !== before.tree.elements.size) return null;
  const order: Element[] = new Array<Element>(before.order.length);
  let same = true;
  let changed = false;
  let placed = 0;
  tree.elements.forEach((element, id) => {
    if (!same) return;
    const at = before.places.get(id);
    // An element no walk reached before: kept out only if it is the very same one, left where it was.
    if (at === undefined) {
      if (before.tree.elements.get(id) !== element) same = false;
      return;
    }
    const previous = before.order[at];
    if (previous !== element) {
      if (previous.id !== id || previous.children !== element.children || previous.parent !== element.parent)
        same = false;
      changed = true;
    }
    order[at] = element;
    placed += 1;
  });
  if (!same || placed !== order.length) return null;
  return changed ? order : before.order;
}

// One walk of the page gathers every list, and each bag is read once: a rename changes every page's rows at
// once, and the report's walk runs in the window between the rename and its paint.
function walkPage(pageId: string, tree: ElementTree, tokens: readonly DesignToken[]): PageRows {
  const byValue = new Map<string, DesignToken[]>();
  for (const token of tokens) {
    const key = String(token.value).trim();
    byValue.set(key, [...(byValue.get(key) ?? []), token]);
  }
  // Each token's list of places, found by the exact reference text the sweeps look for.
  const references = new Map<string, TokenRefLocation[]>();
  const usersOf = new Map<string, TokenRefLocation[]>();
  for (const token of tokens) {
    const places: TokenRefLocation[] = [];
    references.set(token.id, places);
    const reference = tokenRefFor(token.id);
    if (isTokenRef(reference)) usersOf.set(reference, places);
  }
  const walk: PageWalk = {
    page: pageId as PageId,
    byValue,
    known: new Set(tokens.map((token) => token.id)),
    usersOf,
    candidates: [],
    errors: [],
    shadows: [],
    shadowErrors: [],
  };
  const placedSnippets: PageRows['placedSnippets'] = [];
  // The places in the sweeps' order: style, parameters, then the mobile style and parameters.
  for (const element of documentOrder(pageId, tree)) {
    if (element.type === 'snippet' && typeof element.snippetId === 'string')
      placedSnippets.push({ elementId: element.id, snippetId: element.snippetId });
    const shadowed = readStyleBag(walk, element, element.style, null);
    readParamBag(walk, element, element.params);
    const mobile = element.mobile;
    if (mobile === undefined || mobile === null) continue;
    readStyleBag(walk, element, mobile.style, shadowed);
    readParamBag(walk, element, mobile.params);
  }
  return {
    candidates: walk.candidates,
    errors: [...walk.errors, ...walk.shadowErrors],
    shadows: walk.shadows,
    references,
    placedSnippets,
  };
}

// The token ids a record's stylesheet reads, kept per record object: records change only when the library does.
const readsOfRecord = new WeakMap<SnippetV2, ReadonlySet<string>>();

/** The ids of the site tokens a record's stylesheet reads through var(--mx-{id}), published properties left out. */
export function tokensReadByStylesheet(record: SnippetV2): ReadonlySet<string> {
  const known = readsOfRecord.get(record);
  if (known !== undefined) return known;
  const ids = new Set<string>();
  for (const match of (record.code_blocks.css_code ?? '').matchAll(/var\(\s*(--mx-[a-z][a-z0-9-]*)\s*[,)]/g)) {
    const id = tokenIdFromCssName(match[1]);
    if (id !== null) ids.add(id);
  }
  readsOfRecord.set(record, ids);
  return ids;
}

export function collectRows(
  pages: PagesRecord,
  tokens: readonly DesignToken[],
  snippets: Readonly<Record<string, SnippetV2>> = {},
): ConsistencyRows {
  const all = Object.keys(pages).map((pageId) => rowsOfPage(pageId, pages[pageId], tokens));
  // Style errors of every page first, then the shadow errors, as one walk over the site would list them.
  const styleErrors = all.flatMap((rows) => rows.errors.filter((row) => !row.detail.startsWith('shadows ')));
  const shadowErrors = all.flatMap((rows) => rows.errors.filter((row) => row.detail.startsWith('shadows ')));
  return {
    candidates: all.flatMap((rows) => rows.candidates),
    errors: [...styleErrors, ...shadowErrors],
    shadows: all.flatMap((rows) => rows.shadows),
    usage: tokens.map((token) => ({
      token,
      references: all.flatMap((rows) => rows.references.get(token.id) ?? []),
      snippetReaders: snippetReaders(pages, all, snippets, token.id),
    })),
  };
}

/** The placed snippets, in page and document order, whose record's stylesheet reads the token. */
function snippetReaders(
  pages: PagesRecord,
  all: readonly PageRows[],
  snippets: Readonly<Record<string, SnippetV2>>,
  tokenId: string,
): SnippetReader[] {
  const pageIds = Object.keys(pages);
  const readers: SnippetReader[] = [];
  all.forEach((rows, index) => {
    for (const placed of rows.placedSnippets) {
      const record = Object.prototype.hasOwnProperty.call(snippets, placed.snippetId)
        ? snippets[placed.snippetId]
        : undefined;
      if (record === undefined || !tokensReadByStylesheet(record).has(tokenId)) continue;
      readers.push({ pageId: pageIds[index] as PageId, elementId: placed.elementId, snippetName: record.name });
    }
  });
  return readers;
}
