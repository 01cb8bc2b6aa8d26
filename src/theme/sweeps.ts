// The token sweeps: finding every reference to a token, inlining its value, renaming it across every page,
// applying it to the literals that equal its value, and finding local shadows. Pure: they take the pages
// record {pageId: tree} and answer a new one in which every untouched page, element and bag is the very
// same object, so the store can compare pages by reference.

import { withElements } from '../ir/insert';
import { copyRecord, hasOwn, setOwn } from '../ir/own';
import { isTokenRef, tokenCssName, tokenIdFromCssName, tokenRefFor } from '../ir/tokens';
import type { DesignToken, Element, ElementTree, JsonObject, MobileOverride, PageId, StyleMap } from '../ir/types';
import { walkTree } from '../ir/walk';

export type PagesRecord = Readonly<Record<string, ElementTree>>;

export interface TokenRefLocation {
  pageId: PageId;
  elementId: Element['id'];
  /** The style property, or the parameter name. */
  property: string;
  source: 'style' | 'parameter';
}

export interface TokenShadowLocation {
  pageId: PageId;
  elementId: Element['id'];
  /** The custom property name, "--mx-" and the token id. */
  property: string;
  tokenId: string;
}

export interface SweepOutcome {
  nextPages: Record<string, ElementTree>;
  changedPageIds: PageId[];
  pages: number;
  elements: number;
  replacements: number;
}

/** A rewrite of one offered text value: the replacement, or null to keep it. */
type Rewrite = (value: string, source: 'style' | 'parameter') => string | null;

interface SweepRules {
  rewrite: Rewrite;
  /** Whether style bags are offered at all, and parameter bags. */
  styles: boolean;
  parameters: boolean;
  /** A shadow declaration to move: from this name to that one. */
  renameShadow?: { from: string; to: string };
}

interface BagResult<T> {
  bag: T;
  count: number;
}

function sweepStyleBag(bag: StyleMap, rules: SweepRules): BagResult<StyleMap> {
  let count = 0;
  let changed = false;
  const next: StyleMap = {};
  for (const property of Object.keys(bag)) {
    const value = bag[property];
    if (property.startsWith('--')) {
      // A shadow's value is never rewritten: it would come to refer to itself. Only its name may move.
      if (rules.renameShadow !== undefined && property === rules.renameShadow.from) {
        setOwn(next, rules.renameShadow.to, value);
        count += 1;
        changed = true;
      } else if (!hasOwn(next, property)) {
        setOwn(next, property, value);
      }
      continue;
    }
    const replacement = rules.styles && typeof value === 'string' ? rules.rewrite(value, 'style') : null;
    if (replacement !== null && replacement !== value) {
      setOwn(next, property, replacement);
      count += 1;
      changed = true;
    } else {
      setOwn(next, property, value);
    }
  }
  return { bag: changed ? next : bag, count };
}

function sweepParamBag(bag: JsonObject, rules: SweepRules): BagResult<JsonObject> {
  if (!rules.parameters) return { bag, count: 0 };
  let count = 0;
  let next: JsonObject | null = null;
  for (const name of Object.keys(bag)) {
    const value = bag[name];
    if (typeof value !== 'string') continue;
    const replacement = rules.rewrite(value, 'parameter');
    if (replacement === null || replacement === value) continue;
    next ??= copyRecord(bag);
    setOwn(next, name, replacement);
    count += 1;
  }
  return { bag: next ?? bag, count };
}

function sweepElement(element: Element, rules: SweepRules): BagResult<Element> {
  let count = 0;
  let next: Element = element;
  const change = (patch: Partial<Element>) => {
    next = { ...next, ...patch } as Element;
  };
  if (element.style !== undefined) {
    const style = sweepStyleBag(element.style, rules);
    if (style.bag !== element.style) change({ style: style.bag });
    count += style.count;
  }
  const params = sweepParamBag(element.params ?? {}, rules);
  if (element.params !== undefined && params.bag !== element.params) change({ params: params.bag });
  count += params.count;
  const mobile = element.mobile;
  if (mobile !== undefined && mobile !== null) {
    let nextMobile: MobileOverride = mobile;
    if (mobile.style !== undefined && mobile.style !== null) {
      const style = sweepStyleBag(mobile.style, rules);
      if (style.bag !== mobile.style) nextMobile = { ...nextMobile, style: style.bag };
      count += style.count;
    }
    if (mobile.params !== undefined && mobile.params !== null) {
      const mobileParams = sweepParamBag(mobile.params, rules);
      if (mobileParams.bag !== mobile.params) nextMobile = { ...nextMobile, params: mobileParams.bag };
      count += mobileParams.count;
    }
    if (nextMobile !== mobile) change({ mobile: nextMobile });
  }
  return { bag: next, count };
}

function sweep(pages: PagesRecord, pageIds: readonly string[] | null, rules: SweepRules): SweepOutcome {
  const changedPageIds: PageId[] = [];
  let elements = 0;
  let replacements = 0;
  let nextPages: Record<string, ElementTree> | null = null;
  const scope = pageIds === null ? null : new Set(pageIds);
  for (const pageId of Object.keys(pages)) {
    if (scope !== null && !scope.has(pageId)) continue;
    const tree = pages[pageId];
    const changed: Element[] = [];
    for (const element of walkTree(tree)) {
      const result = sweepElement(element, rules);
      if (result.count === 0) continue;
      changed.push(result.bag);
      elements += 1;
      replacements += result.count;
    }
    if (changed.length === 0) continue;
    nextPages ??= copyRecord(pages);
    setOwn(nextPages, pageId, withElements(tree, changed));
    changedPageIds.push(pageId as PageId);
  }
  return {
    nextPages: nextPages ?? (pages as Record<string, ElementTree>),
    changedPageIds,
    pages: changedPageIds.length,
    elements,
    replacements,
  };
}

/** Every style or parameter value that is exactly the token's reference, in page, element and bag order. */
export function tokenReferenceLocations(pages: PagesRecord, tokenId: string): TokenRefLocation[] {
  const reference = tokenRefFor(tokenId);
  const found: TokenRefLocation[] = [];
  for (const pageId of Object.keys(pages)) {
    for (const element of walkTree(pages[pageId])) {
      const visit = (bag: Record<string, unknown> | undefined | null, source: 'style' | 'parameter') => {
        if (bag === undefined || bag === null) return;
        for (const property of Object.keys(bag)) {
          if (source === 'style' && property.startsWith('--')) continue;
          if (bag[property] === reference && isTokenRef(reference))
            found.push({ pageId: pageId as PageId, elementId: element.id, property, source });
        }
      };
      visit(element.style, 'style');
      visit(element.params, 'parameter');
      visit(element.mobile?.style, 'style');
      visit(element.mobile?.params, 'parameter');
    }
  }
  return found;
}

/** Every shadow declaration of any token, in page and element order (base bag, then mobile bag). */
export function allTokenShadows(pages: PagesRecord): TokenShadowLocation[] {
  const found: TokenShadowLocation[] = [];
  for (const pageId of Object.keys(pages)) {
    for (const element of walkTree(pages[pageId])) {
      const seen = new Set<string>();
      for (const bag of [element.style, element.mobile?.style]) {
        if (bag === undefined || bag === null) continue;
        for (const property of Object.keys(bag)) {
          const tokenId = tokenIdFromCssName(property);
          if (tokenId === null || seen.has(property)) continue;
          seen.add(property);
          found.push({ pageId: pageId as PageId, elementId: element.id, property, tokenId });
        }
      }
    }
  }
  return found;
}

export function tokenShadowLocations(pages: PagesRecord, tokenId: string): TokenShadowLocation[] {
  return allTokenShadows(pages).filter((location) => location.tokenId === tokenId);
}

/** Every value equal to the token's reference becomes the literal. */
export function inlineTokenInPages(pages: PagesRecord, tokenId: string, literal: string): SweepOutcome {
  const reference = tokenRefFor(tokenId);
  return sweep(pages, null, {
    styles: true,
    parameters: true,
    rewrite: (value) => (value === reference && isTokenRef(value) ? literal : null),
  });
}

/** References to the old id become references to the new one, and shadows named after it move. */
export function renameTokenInPages(pages: PagesRecord, oldId: string, newId: string): SweepOutcome {
  const from = tokenRefFor(oldId);
  const to = tokenRefFor(newId);
  if (oldId === newId) return sweep(pages, [], { styles: false, parameters: false, rewrite: () => null });
  return sweep(pages, null, {
    styles: true,
    parameters: true,
    rewrite: (value) => (value === from && isTokenRef(value) ? to : null),
    renameShadow: { from: tokenCssName(oldId), to: tokenCssName(newId) },
  });
}

/**
 * Within the listed pages, every style value (never a parameter) that is not a token reference and whose
 * trimmed text equals the token's trimmed value becomes the token's reference.
 */
export function applyTokenToPages(pages: PagesRecord, pageIds: readonly string[], token: DesignToken): SweepOutcome {
  const literal = token.value.trim();
  const reference = tokenRefFor(token.id);
  return sweep(pages, pageIds, {
    styles: true,
    parameters: false,
    rewrite: (value) => (!isTokenRef(value) && value.trim() === literal ? reference : null),
  });
}
