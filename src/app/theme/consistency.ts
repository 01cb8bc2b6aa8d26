// The cross-page consistency report as data: literal values that equal a token, references and shadows
// naming a token the site does not define, the shadows themselves, and where each token is used. It walks
// every page's tree; the sweeps' equality rule (trimmed text) is the one used here.

import { isTokenRef, tokenIdFromCssName, tokenIdFromRef, tokenRefFor } from '../../ir/tokens';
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

export interface UsageRow {
  token: DesignToken;
  references: TokenRefLocation[];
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

// One walk of the page gathers every list: a rename changes every page's rows at once, and the separate walks
// for the references and the shadows cost twice the walk for the values.
function walkPage(pageId: string, tree: ElementTree, tokens: readonly DesignToken[]): PageRows {
  const byValue = new Map<string, DesignToken[]>();
  for (const token of tokens) {
    const key = String(token.value).trim();
    byValue.set(key, [...(byValue.get(key) ?? []), token]);
  }
  const known = new Set(tokens.map((token) => token.id));
  // Each token's list of places, found by the exact reference text the sweeps look for.
  const references = new Map<string, TokenRefLocation[]>();
  const usersOf = new Map<string, TokenRefLocation[]>();
  for (const token of tokens) {
    const places: TokenRefLocation[] = [];
    references.set(token.id, places);
    const reference = tokenRefFor(token.id);
    if (isTokenRef(reference)) usersOf.set(reference, places);
  }
  const page = pageId as PageId;
  const candidates: CandidateRow[] = [];
  const errors: ErrorRow[] = [];
  const shadows: ShadowRow[] = [];
  const shadowErrors: ErrorRow[] = [];
  for (const element of walkTree(tree)) {
    const styleBags: Bag[] = [element.style, element.mobile?.style];
    let shadowed: Set<string> | null = null;
    for (const bag of styleBags) {
      if (bag === undefined || bag === null) continue;
      for (const property of Object.keys(bag)) {
        if (property.startsWith('--')) {
          const tokenId = tokenIdFromCssName(property);
          if (tokenId === null || shadowed?.has(property)) continue;
          (shadowed ??= new Set()).add(property);
          shadows.push({
            pageId: page,
            elementId: element.id,
            property,
            tokenId,
            value: shadowValue(element, property),
          });
          if (!known.has(tokenId))
            shadowErrors.push({
              pageId: page,
              elementId: element.id,
              property,
              detail: `shadows missing token "${tokenId}"`,
            });
          continue;
        }
        const raw: unknown = bag[property];
        if (typeof raw !== 'string' && typeof raw !== 'number') continue;
        const text = String(raw);
        const place = { pageId: page, elementId: element.id, property };
        // Most values are plain literals: the reference pattern is only tried on what could be one.
        const referenced = text.startsWith('var(') ? tokenIdFromRef(text) : null;
        if (referenced !== null) {
          if (!known.has(referenced)) errors.push({ ...place, detail: `references missing token "${referenced}"` });
          continue;
        }
        const trimmed = text.trim();
        if (trimmed === '') continue;
        const matching = byValue.get(trimmed) ?? [];
        for (const token of matching) {
          const others = matching.filter((each) => each !== token).map((each) => each.id);
          const also = others.length > 0 ? ` (also ${others.join(', ')})` : '';
          candidates.push({ ...place, tokenId: token.id, detail: `equals ${trimmed} — token ${token.id}${also}` });
        }
      }
    }
    if (usersOf.size === 0) continue;
    // The places in the sweeps' order: style, parameters, then the mobile style and parameters.
    const usageBags: Array<[Bag, 'style' | 'parameter']> = [
      [element.style, 'style'],
      [element.params, 'parameter'],
      [element.mobile?.style, 'style'],
      [element.mobile?.params, 'parameter'],
    ];
    for (const [bag, source] of usageBags) {
      if (bag === undefined || bag === null) continue;
      for (const property of Object.keys(bag)) {
        if (source === 'style' && property.startsWith('--')) continue;
        const value = bag[property];
        const places = typeof value === 'string' ? usersOf.get(value) : undefined;
        if (places !== undefined) places.push({ pageId: page, elementId: element.id, property, source });
      }
    }
  }
  return { candidates, errors: [...errors, ...shadowErrors], shadows, references };
}

export function collectRows(pages: PagesRecord, tokens: readonly DesignToken[]): ConsistencyRows {
  const all = Object.keys(pages).map((pageId) => rowsOfPage(pageId, pages[pageId], tokens));
  // Style errors of every page first, then the shadow errors, as one walk over the site would list them.
  const styleErrors = all.flatMap((rows) => rows.errors.filter((row) => !row.detail.startsWith('shadows ')));
  const shadowErrors = all.flatMap((rows) => rows.errors.filter((row) => row.detail.startsWith('shadows ')));
  return {
    candidates: all.flatMap((rows) => rows.candidates),
    errors: [...styleErrors, ...shadowErrors],
    shadows: all.flatMap((rows) => rows.shadows),
    usage: tokens.map((token) => ({ token, references: all.flatMap((rows) => rows.references.get(token.id) ?? []) })),
  };
}
