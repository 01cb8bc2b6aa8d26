// The cross-page consistency report as data: literal values that equal a token, references and shadows
// naming a token the site does not define, the shadows themselves, and where each token is used. It walks
// every page's tree; the sweeps' equality rule (trimmed text) is the one used here.

import { tokenIdFromRef } from '../../ir/tokens';
import type { DesignToken, ElementId, ElementTree, PageId, PageMeta, StyleMap } from '../../ir/types';
import { findElement, walkTree } from '../../ir/walk';
import {
  allTokenShadows,
  tokenReferenceLocations,
  type PagesRecord,
  type TokenRefLocation,
  type TokenShadowLocation,
} from '../../theme/sweeps';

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

function shadowValue(pages: PagesRecord, shadow: TokenShadowLocation): string {
  const element = findElement(pages[shadow.pageId], shadow.elementId);
  for (const bag of [element?.style, element?.mobile?.style]) {
    const value = bag?.[shadow.property];
    if (typeof value === 'string' || typeof value === 'number') return String(value);
  }
  return '';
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

function walkPage(pageId: string, tree: ElementTree, tokens: readonly DesignToken[]): PageRows {
  const byValue = new Map<string, DesignToken[]>();
  for (const token of tokens) {
    const key = String(token.value).trim();
    byValue.set(key, [...(byValue.get(key) ?? []), token]);
  }
  const known = new Set(tokens.map((token) => token.id));
  const candidates: CandidateRow[] = [];
  const errors: ErrorRow[] = [];
  const single = { [pageId]: tree };
  {
    for (const element of walkTree(tree)) {
      const bags: Array<StyleMap | undefined> = [element.style, element.mobile?.style];
      for (const bag of bags) {
        if (bag === undefined || bag === null) continue;
        for (const property of Object.keys(bag)) {
          if (property.startsWith('--')) continue;
          const raw: unknown = bag[property];
          if (typeof raw !== 'string' && typeof raw !== 'number') continue;
          const text = String(raw);
          const place = { pageId: pageId as PageId, elementId: element.id, property };
          const referenced = tokenIdFromRef(text);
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
    }
  }
  const shadows = allTokenShadows(single);
  const shadowErrors: ErrorRow[] = [];
  for (const shadow of shadows) {
    if (!known.has(shadow.tokenId))
      shadowErrors.push({
        pageId: shadow.pageId,
        elementId: shadow.elementId,
        property: shadow.property,
        detail: `shadows missing token "${shadow.tokenId}"`,
      });
  }
  return {
    candidates,
    errors: [...errors, ...shadowErrors],
    shadows: shadows.map((shadow) => ({ ...shadow, value: shadowValue(single, shadow) })),
    references: new Map(tokens.map((token) => [token.id, tokenReferenceLocations(single, token.id)])),
  };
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
