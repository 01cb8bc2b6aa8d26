// The cascade resolver: for one element and one property, the effective value, where it came from and the
// chain behind it. An element passes a non-inherited property down by publishing it: the value travels as the
// custom property "--mx-inh-<name>", which inherits natively and nearest-wins, so the nearest publisher wins
// without a specificity contest. The compiler writes exactly the references this module says exist.

import type { ElementId, ElementType } from '../ids';
import { hasOwn, ownValue } from '../own';
import { PUBLISHED_NAME_PREFIX, tokenIdFromRef } from '../tokens';
import type { CssValue, DesignToken, Element, ElementKind, ElementState, ElementTree, StyleMap } from '../types';
import { compareCodePoints, findElement, walkTree } from '../walk';
import { propertyAvailability, propertyEntry, STYLE_CATALOGUE } from './catalogue';

/** The custom-property namespace of published values; the same text as the site model's prefix. */
export const PUBLISHED_PREFIX = PUBLISHED_NAME_PREFIX;

export type ResolutionSource = 'own' | 'scope' | 'token' | 'initial';

export interface ResolvedValue {
  property: string;
  value: string | null;
  source: ResolutionSource;
  /** The element the value came from; null for the initial value. */
  origin: ElementId | null;
  tokenId?: string;
}

export interface ResolutionChainEntry {
  source: ResolutionSource;
  value: string | null;
  origin: ElementId | null;
  tokenId?: string;
  /** For a scope entry, the elements strictly between the publisher and the asked element, nearest first. */
  between: ElementId[];
}

export interface StyleResolution extends ResolvedValue {
  state?: ElementState;
  /** What the element itself declares in the asked state's map (or its base map); null when nothing. */
  declared: string | null;
  /** The catalogue's initial value; empty for a property the catalogue does not name. */
  initial: string;
  /** Nearest first; always ends with the initial entry. */
  chain: ResolutionChainEntry[];
}

export type PublishRefusal = 'unknown-property' | 'inherited' | 'not-applicable' | 'model-owned';

export function publishedPropertyName(property: string): string {
  return `${PUBLISHED_PREFIX}${property}`;
}

export function isReservedPublishedName(name: string): boolean {
  return name.startsWith(PUBLISHED_PREFIX);
}

function scopeOf(element: Element): string[] {
  return Array.isArray(element.scope) ? element.scope.filter((name): name is string => typeof name === 'string') : [];
}

/** The union of every element's scope, each name once, in the order names first appear in document order. */
export function publishedProperties(tree: ElementTree): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const element of walkTree(tree)) {
    for (const name of scopeOf(element)) {
      if (seen.has(name)) continue;
      seen.add(name);
      out.push(name);
    }
  }
  return out;
}

/** Only a catalogued property the browser does not inherit. */
export function isPublishableProperty(property: string): boolean {
  const entry = propertyEntry(property);
  return entry !== undefined && !entry.inherited;
}

/** Why an element of this type and kind may not publish the property, or null when it may. */
export function publishRefusal(property: string, type: ElementType, kind: ElementKind): PublishRefusal | null {
  const entry = propertyEntry(property);
  if (entry === undefined) return 'unknown-property';
  // Publishing an inherited property would be a second mechanism for what the browser already does.
  if (entry.inherited) return 'inherited';
  const availability = propertyAvailability(entry, type, kind);
  if (!availability.applicable) return 'not-applicable';
  // The model's value is not in the style map, and a reference in the same rule would beat the model's own
  // declaration (a published display would take a flex container apart).
  if (availability.modelOwned) return 'model-owned';
  return null;
}

export function isPublishableFor(property: string, type: ElementType, kind: ElementKind): boolean {
  return publishRefusal(property, type, kind) === null;
}

export function publishes(element: Element, property: string): boolean {
  return scopeOf(element).includes(property);
}

/** Whether an ancestor of the element is a placed snippet. A broken or looping parent chain answers false. */
export function insideSnippet(tree: ElementTree, id: string): boolean {
  const seen = new Set<string>([id]);
  let parentId = findElement(tree, id)?.parent;
  while (parentId !== undefined && !seen.has(parentId)) {
    seen.add(parentId);
    const parent = findElement(tree, parentId);
    if (parent === null) return false;
    if (parent.type === 'snippet') return true;
    parentId = parent.parent;
  }
  return false;
}

/**
 * A snippet's interior does not take part: its own rules are scoped more tightly, so a reference written
 * there would look effective and not be. The snippet element's own box does take part.
 */
export function takesPartInScope(tree: ElementTree, id: string): boolean {
  return !insideSnippet(tree, id);
}

/** The ancestors that publish the property to this element, nearest first. */
export function publishingAncestors(tree: ElementTree, id: string, property: string): ElementId[] {
  const element = findElement(tree, id);
  if (element === null) return [];
  if (!isPublishableFor(property, element.type, element.kind)) return [];
  if (!takesPartInScope(tree, id)) return [];
  const out: ElementId[] = [];
  const seen = new Set<string>([id]);
  let parentId = element.parent;
  while (parentId !== undefined && !seen.has(parentId)) {
    seen.add(parentId);
    const parent = findElement(tree, parentId);
    if (parent === null) break;
    if (publishes(parent, property) && isPublishableFor(property, parent.type, parent.kind)) out.push(parent.id);
    parentId = parent.parent;
  }
  return out;
}

function declaredText(map: StyleMap | undefined, property: string): string | null {
  if (map === undefined || map === null || typeof map !== 'object') return null;
  const value: CssValue | undefined = ownValue(map, property);
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return String(value);
  return null;
}

/**
 * The nearest publisher that declares a value. One that declares none publishes nothing of its own: the
 * custom property then carries what it inherited from further up.
 */
export function publishingAncestor(tree: ElementTree, id: string, property: string): ElementId | null {
  for (const ancestor of publishingAncestors(tree, id, property)) {
    if (declaredText(findElement(tree, ancestor)?.style, property) !== null) return ancestor;
  }
  return null;
}

interface ReadValue {
  value: string;
  tokenId?: string;
}

function readThroughTokens(value: string, tokens: readonly DesignToken[] | undefined): ReadValue {
  const tokenId = tokenIdFromRef(value);
  if (tokenId === null) return { value };
  const token = tokens?.find((candidate) => candidate.id === tokenId);
  return { value: token !== undefined && typeof token.value === 'string' ? token.value : value, tokenId };
}

function chainEntry(
  source: ResolutionSource,
  read: ReadValue | null,
  origin: ElementId | null,
  between: ElementId[],
): ResolutionChainEntry {
  const entry: ResolutionChainEntry = { source, value: read === null ? null : read.value, origin, between };
  if (read?.tokenId !== undefined) entry.tokenId = read.tokenId;
  return entry;
}

/** The ids on the parent chain from `id` (exclusive) up to `ancestor` (exclusive), nearest first. */
function elementsBetween(tree: ElementTree, id: string, ancestor: string): ElementId[] {
  const out: ElementId[] = [];
  const seen = new Set<string>([id]);
  let parentId = findElement(tree, id)?.parent;
  while (parentId !== undefined && parentId !== ancestor && !seen.has(parentId)) {
    seen.add(parentId);
    const parent = findElement(tree, parentId);
    if (parent === null) break;
    out.push(parent.id);
    parentId = parent.parent;
  }
  return out;
}

function stateMap(element: Element | null, state: ElementState | undefined): StyleMap | undefined {
  if (element === null || state === undefined) return undefined;
  const states = element.states;
  if (states === undefined || states === null || typeof states !== 'object') return undefined;
  return ownValue(states as Record<string, StyleMap>, state);
}

export function resolveStyle(
  tree: ElementTree,
  id: string,
  property: string,
  tokens?: readonly DesignToken[],
  state?: ElementState,
): StyleResolution {
  const initial = propertyEntry(property)?.initial ?? '';
  const element = findElement(tree, id);
  const base = declaredText(element?.style, property);
  const inState = state === undefined ? null : declaredText(stateMap(element, state), property);
  const declared = state === undefined ? base : inState;
  const chain: ResolutionChainEntry[] = [];
  let result: ResolvedValue | null = null;

  const own = state === undefined ? base : (inState ?? base);
  if (element !== null && own !== null) {
    const read = readThroughTokens(own, tokens);
    const source: ResolutionSource = read.tokenId === undefined ? 'own' : 'token';
    chain.push(chainEntry(source, read, element.id, []));
    result = { property, value: read.value, source, origin: element.id };
    if (read.tokenId !== undefined) result.tokenId = read.tokenId;
  }

  for (const ancestorId of publishingAncestors(tree, id, property)) {
    const text = declaredText(findElement(tree, ancestorId)?.style, property);
    const read = text === null ? null : readThroughTokens(text, tokens);
    const source: ResolutionSource = read?.tokenId !== undefined ? 'token' : 'scope';
    chain.push(chainEntry(source, read, ancestorId, elementsBetween(tree, id, ancestorId)));
    if (result === null && read !== null) {
      result = { property, value: read.value, source, origin: ancestorId };
      if (read.tokenId !== undefined) result.tokenId = read.tokenId;
    }
  }

  chain.push({ source: 'initial', value: initial, origin: null, between: [] });
  const resolved: ResolvedValue = result ?? { property, value: initial, source: 'initial', origin: null };
  const answer: StyleResolution = { ...resolved, declared, initial, chain };
  if (state !== undefined) answer.state = state;
  return answer;
}

function styleNames(map: StyleMap | undefined): string[] {
  if (map === undefined || map === null || typeof map !== 'object') return [];
  return Object.keys(map).filter((name) => hasOwn(map, name) && map[name] !== undefined);
}

/**
 * One resolution per property the element declares (in its base map, and in the asked state's map), per
 * property the page publishes and per catalogue property that applies to it, in code-point order.
 * Empty for a missing element.
 */
export function resolveElementStyles(
  tree: ElementTree,
  id: string,
  tokens?: readonly DesignToken[],
  state?: ElementState,
): StyleResolution[] {
  const element = findElement(tree, id);
  if (element === null) return [];
  const names = new Set<string>([
    ...styleNames(element.style),
    ...styleNames(stateMap(element, state)),
    ...publishedProperties(tree),
  ]);
  for (const entry of STYLE_CATALOGUE) {
    if (propertyAvailability(entry, element.type, element.kind).applicable) names.add(entry.name);
  }
  return [...names].sort(compareCodePoints).map((name) => resolveStyle(tree, id, name, tokens, state));
}
