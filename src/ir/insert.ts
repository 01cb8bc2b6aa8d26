// Creating trees and elements, and the nesting rule every insertion and move obeys. Ids are minted once,
// from the position an element is born at, and never handed out twice: retired ids count as taken.

import { ELEMENT_PREFIX, makeElementId, type ElementId, type ElementType, type SnippetId } from './ids';
import { PersistentMap } from './elementMap';
import { copyRecord } from './own';
import { isRefused, NOT_REFUSED, type Refusable } from './refusal';
import type { Element, ElementTree, JsonObject, PropsByType, StyleMap } from './types';
import { clampIndex, elementDepth, findElement, isContainer, isInside, MAX_NESTING_DEPTH, subtreeHeight } from './walk';

export interface ElementOverrides {
  name?: string;
  style?: StyleMap;
  params?: JsonObject;
  snippetId?: SnippetId;
  region?: string;
}

export interface CreateOutcome extends Refusable {
  tree: ElementTree;
  /** The id the element took, or would have taken when refused (it stays free). */
  id: ElementId;
}

/** The props every element the operations create starts with. */
export function defaultProps<T extends ElementType>(type: T): PropsByType[T] {
  const props: { [K in ElementType]: () => PropsByType[K] } = {
    div: () => ({}),
    section: () => ({}),
    nav: () => ({}),
    header: () => ({}),
    footer: () => ({}),
    main: () => ({}),
    text: () => ({ content: 'Text' }),
    button: () => ({ label: 'Button', buttonType: 'button' }),
    image: () => ({ src: '', alt: '' }),
    list: () => ({ items: ['First item', 'Second item'], ordered: false }),
    form: () => ({ action: '', method: 'post' }),
    snippet: () => ({}),
    divider: () => ({}),
    icon: () => ({ name: '', variant: 'outline' }),
    video: () => ({ src: '', poster: '', controls: true, autoplay: false, loop: false, muted: false }),
    link: () => ({ label: 'Link', href: '', targetPageId: '' }),
  };
  return props[type]();
}

/** The type with its first letter in upper case: "Div", "Section", "Text". */
export function defaultName(type: ElementType): string {
  return type.charAt(0).toUpperCase() + type.slice(1);
}

function leafRefusal(type: string): string {
  const article = /^[aeiou]/.test(type) ? 'An' : 'A';
  return `${article} ${type} cannot hold children, so nothing was added inside it.`;
}

/**
 * Whether a new leaf (no child given) or an existing subtree may sit under `parentId` without passing the
 * nesting limit. Does not look at container types.
 */
export function canNest(tree: ElementTree, parentId: string, childId?: string): Refusable {
  if (findElement(tree, parentId) === null) return { refused: `${parentId} is not in the tree.` };
  if (childId !== undefined) {
    if (findElement(tree, childId) === null) return { refused: `${childId} is not in the tree.` };
    if (isInside(tree, parentId, childId)) return { refused: `${childId} cannot be moved inside itself.` };
  }
  const deepest = elementDepth(tree, parentId) + (childId === undefined ? 1 : subtreeHeight(tree, childId));
  if (deepest > MAX_NESTING_DEPTH) {
    return {
      refused: `Nesting here would put an element ${deepest} levels deep, past the limit of ${MAX_NESTING_DEPTH}.`,
    };
  }
  return { refused: NOT_REFUSED };
}

/** A one-element tree whose root is "Page", with the type's prefix and ordinal 1. */
export function createTree(rootType: ElementType = 'div'): ElementTree {
  const id = makeElementId(ELEMENT_PREFIX[rootType], null, 1);
  const root = {
    id,
    name: 'Page',
    type: rootType,
    kind: 'flow',
    props: defaultProps(rootType),
    style: {},
    params: {},
    children: [],
    bindings: [],
    requires: [],
  } as unknown as Element;
  return { root: id, elements: PersistentMap.empty<Element>().set(id, root), version: 1 };
}

/** The lowest free id for a new element of `type` under `parentId`; retired ids count as taken. */
export function nextElementId(tree: ElementTree, parentId: ElementId, type: ElementType): ElementId {
  const retired = new Set<string>(tree.retired ?? []);
  for (let ordinal = 1; ; ordinal += 1) {
    const id = makeElementId(ELEMENT_PREFIX[type], parentId, ordinal);
    if (findElement(tree, id) === null && !retired.has(id)) return id;
  }
}

/** The tree with `changed` written over its elements; every other element is shared with `tree`. */
export function withElements(tree: ElementTree, changed: readonly Element[]): ElementTree {
  let elements = tree.elements;
  for (const element of changed) elements = elements.set(element.id, element);
  return elements === tree.elements ? tree : { ...tree, elements };
}

/** The tree without the elements under `ids`; nothing else changes. */
export function withoutElements(tree: ElementTree, ids: Iterable<string>): ElementTree {
  let elements = tree.elements;
  for (const id of ids) elements = elements.delete(id);
  return elements === tree.elements ? tree : { ...tree, elements };
}

/**
 * Inserts a new element under `parentId` at `index` (clamped; appended when absent). Raises only for a
 * parent the tree does not hold, which is a caller's mistake; a leaf parent or the nesting limit refuse
 * with a sentence and answer the very same tree.
 */
export function createElement(
  tree: ElementTree,
  parentId: ElementId,
  type: ElementType,
  index?: number,
  overrides: ElementOverrides = {},
): CreateOutcome {
  const parent = findElement(tree, parentId);
  if (parent === null) throw new Error(`Cannot insert into missing parent ${parentId}`);
  const id = nextElementId(tree, parentId, type);
  if (!isContainer(parent.type)) return { tree, id, refused: leafRefusal(parent.type) };
  const nest = canNest(tree, parentId);
  if (isRefused(nest)) return { tree, id, refused: nest.refused };

  const element: Record<string, unknown> = {
    id,
    name: overrides.name ?? defaultName(type),
    type,
    kind: 'flow',
    parent: parentId,
    props: defaultProps(type),
    style: overrides.style === undefined ? {} : copyRecord(overrides.style),
    params: overrides.params === undefined ? {} : copyRecord(overrides.params),
    children: [],
    bindings: [],
    requires: [],
  };
  if (overrides.snippetId !== undefined) element.snippetId = overrides.snippetId;
  if (overrides.region !== undefined && overrides.region !== '') element.region = overrides.region;

  const children = [...parent.children];
  children.splice(clampIndex(index, children.length), 0, id);
  const nextParent = { ...parent, children } as Element;
  return { tree: withElements(tree, [nextParent, element as unknown as Element]), id, refused: NOT_REFUSED };
}
