// The walks and the one comparison of the interface, and the small lookups every tree operation reads.
// Every walk here is iterative, so a deep tree cannot overflow the stack. A tree past the door (`readTree`)
// and every tree the model's operations make is sound by construction: each child listed once, by the
// element it names as parent, no circle. The walks the model's operations use (`treeOrder`, `subtreeOrder`,
// the depth, height and ancestry measures) trust that and re-check nothing; the tests assert it of every
// tree they make. `walkTree` and `walkFrom` keep a visited set for a tree that may be damaged (the
// compiler's tolerant entry reads trees no door checked).

import type { ElementId, ElementType } from './ids';
import type { AnchorStrategy, Element, ElementTree } from './types';

/** The deepest an element may sit below the root (the root is depth 0). */
export const MAX_NESTING_DEPTH = 8;

export const CONTAINER_TYPES: readonly ElementType[] = [
  'div',
  'section',
  'nav',
  'header',
  'footer',
  'main',
  'form',
  'snippet',
];
const CONTAINERS: ReadonlySet<string> = new Set(CONTAINER_TYPES);

export function isContainer(type: ElementType | string): boolean {
  return CONTAINERS.has(type);
}

/** The generated CSS class of an element. */
export function classNameFor(id: ElementId): string {
  return `el-${id}`;
}

/**
 * Orders two strings by their UTF-16 code units, a proper prefix first. The one comparison for every
 * stored or deciding order: never the locale's.
 */
export function compareCodePoints(left: string, right: string): -1 | 0 | 1 {
  const length = Math.min(left.length, right.length);
  for (let i = 0; i < length; i += 1) {
    const a = left.charCodeAt(i);
    const b = right.charCodeAt(i);
    if (a !== b) return a < b ? -1 : 1;
  }
  if (left.length === right.length) return 0;
  return left.length < right.length ? -1 : 1;
}

export function findElement(tree: ElementTree, id: string): Element | null {
  return tree.elements.get(id) ?? null;
}

export function hasElement(tree: ElementTree, id: string): boolean {
  return tree.elements.has(id);
}

/** How many elements the tree holds, reachable or not. */
export function elementCount(tree: ElementTree): number {
  return tree.elements.size;
}

/** Every element id the tree holds, in the order the saved page lists them. */
export function elementIds(tree: ElementTree): ElementId[] {
  return tree.elements.keys() as ElementId[];
}

/** Every element the tree holds, in the order the saved page lists them. */
export function allElements(tree: ElementTree): Element[] {
  return tree.elements.values();
}

/** Visits every element the tree holds in no promised order: the cheapest full visit. */
export function forEachElement(tree: ElementTree, each: (element: Element) => void): void {
  tree.elements.forEach((element) => each(element));
}

/**
 * Every element reachable from the root in document order: the root, then each child's subtree before the
 * next sibling. Stops at an id already seen or one the map does not hold.
 */
export function walkTree(tree: ElementTree): Element[] {
  return walkFrom(tree, tree.root);
}

/** The subtree under `id` in document order, `id` first; empty for an id the tree does not hold. */
export function walkFrom(tree: ElementTree, id: string): Element[] {
  return listedOnceWalk(tree, id) ?? visitedWalk(tree, id);
}

function listsAChildTwice(children: readonly unknown[]): boolean {
  if (children.length < 2) return false;
  if (children.length <= 16) {
    for (let i = 1; i < children.length; i += 1) if (children.indexOf(children[i]) !== i) return true;
    return false;
  }
  return new Set(children).size !== children.length;
}

/**
 * `walkFrom`'s answer without a visited set, for a subtree whose children lists agree with the parents the
 * children name, list no child twice and never list `id` itself: then nothing can be reached twice (an
 * element listed by two elements, or a loop, breaks the agreement), and the plain depth-first walk is the
 * same walk. Null for any other subtree, and for an id the tree does not hold. A visited set of thousands of
 * ids cost more than the walk itself on a large page.
 */
export function listedOnceWalk(tree: ElementTree, id: string): Element[] | null {
  if (id === tree.root) tree.elements.prepareFullRead();
  const start = findElement(tree, id);
  if (start === null) return null;
  const out: Element[] = [];
  // Each element beside the key it was reached under: a parent link names a key.
  const stack: Array<[string, Element]> = [[id, start]];
  while (stack.length > 0) {
    const [key, element] = stack.pop() as [string, Element];
    out.push(element);
    const children: unknown = element.children;
    if (!Array.isArray(children)) continue;
    if (listsAChildTwice(children)) return null;
    for (let i = children.length - 1; i >= 0; i -= 1) {
      const childId: unknown = children[i];
      if (typeof childId !== 'string' || childId === id) return null;
      const child = findElement(tree, childId);
      if (child === null) continue;
      if (child.parent !== key) return null;
      stack.push([childId, child]);
    }
  }
  return out;
}

/** The walk that keeps a visited set: any tree, however its lists repeat or loop. */
function visitedWalk(tree: ElementTree, id: string): Element[] {
  const out: Element[] = [];
  const seen = new Set<string>();
  const stack: string[] = [id];
  while (stack.length > 0) {
    const next = stack.pop() as string;
    if (seen.has(next)) continue;
    const element = findElement(tree, next);
    if (element === null) continue;
    seen.add(next);
    out.push(element);
    const children = Array.isArray(element.children) ? element.children : [];
    for (let i = children.length - 1; i >= 0; i -= 1) stack.push(children[i]);
  }
  return out;
}

// ---- Walks of a sound tree ---------------------------------------------------------------------------------
// A sound tree holds no path longer than its element count: a walk that gets past it was handed a tree no door
// checked, and raises rather than spin.

function unsound(tree: ElementTree): Error {
  return new Error(
    `The page tree rooted at ${tree.root} runs in a circle; only a tree read through the door can be walked.`,
  );
}

/** Every element reachable from the root of a sound tree, in document order. */
export function treeOrder(tree: ElementTree): Element[] {
  return subtreeOrder(tree, tree.root);
}

/** The subtree under `id` of a sound tree in document order, `id` first; empty for an id the tree does not hold. */
export function subtreeOrder(tree: ElementTree, id: string): Element[] {
  if (id === tree.root) tree.elements.prepareFullRead();
  const start = tree.elements.get(id);
  if (start === undefined) return [];
  const limit = tree.elements.size;
  const out: Element[] = [];
  const stack: Element[] = [start];
  while (stack.length > 0) {
    const element = stack.pop() as Element;
    out.push(element);
    if (out.length > limit) throw unsound(tree);
    const children = element.children;
    for (let i = children.length - 1; i >= 0; i -= 1) {
      const child = tree.elements.get(children[i]);
      if (child !== undefined) stack.push(child);
    }
  }
  return out;
}

/** The number of ancestors of an element of a sound tree (the root is 0). */
export function elementDepth(tree: ElementTree, id: string): number {
  const limit = tree.elements.size;
  let depth = 0;
  let current = tree.elements.get(id);
  while (current !== undefined && current.parent !== undefined) {
    current = tree.elements.get(current.parent);
    if (current === undefined) break;
    depth += 1;
    if (depth > limit) throw unsound(tree);
  }
  return depth;
}

/** 1 for a childless element of a sound tree, else 1 + the greatest height among its children; 0 for a missing id. */
export function subtreeHeight(tree: ElementTree, id: string): number {
  const start = tree.elements.get(id);
  if (start === undefined) return 0;
  const limit = tree.elements.size;
  let deepest = 0;
  let visited = 0;
  const stack: Array<[Element, number]> = [[start, 1]];
  while (stack.length > 0) {
    const [element, height] = stack.pop() as [Element, number];
    if (height > deepest) deepest = height;
    visited += 1;
    if (visited > limit) throw unsound(tree);
    for (const childId of element.children) {
      const child = tree.elements.get(childId);
      if (child !== undefined) stack.push([child, height + 1]);
    }
  }
  return deepest;
}

/** True when `candidate` is `ancestor` or lies beneath it in a sound tree, following parent links upwards. */
export function isInside(tree: ElementTree, candidate: string, ancestor: string): boolean {
  const limit = tree.elements.size;
  let current: string | undefined = candidate;
  for (let steps = 0; current !== undefined; steps += 1) {
    if (current === ancestor) return true;
    if (steps > limit) throw unsound(tree);
    current = tree.elements.get(current)?.parent;
  }
  return false;
}

export function effectiveMobileEnabled(tree: ElementTree): boolean {
  return tree.mobileEnabled ?? true;
}

/** "hidden" when the page is not built for mobile, else the element's strategy, else "reflow". */
export function effectiveAnchorStrategy(tree: ElementTree, element: Element): AnchorStrategy {
  if (!effectiveMobileEnabled(tree)) return 'hidden';
  return element.anchor?.strategy ?? 'reflow';
}

/** An index clamped to 0 through `count`; absent (or NaN) appends. */
export function clampIndex(index: number | undefined, count: number): number {
  if (index === undefined || Number.isNaN(index)) return count;
  return Math.min(count, Math.max(0, Math.trunc(index)));
}
