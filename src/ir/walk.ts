// The one walk and the one comparison of the interface, and the small lookups every tree operation reads.
// Every walk here is iterative and keeps a visited set: a tree read from disk may be deep or may loop, and
// neither may overflow the stack or spin.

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

/** The number of ancestors (the root is 0). The chain stops at a missing parent or a repeat. */
export function elementDepth(tree: ElementTree, id: string): number {
  const seen = new Set<string>([id]);
  let depth = 0;
  let current = findElement(tree, id);
  while (current !== null && current.parent !== undefined) {
    const parentId = current.parent;
    if (seen.has(parentId)) break;
    const parent = findElement(tree, parentId);
    if (parent === null) break;
    seen.add(parentId);
    depth += 1;
    current = parent;
  }
  return depth;
}

/** 1 for a childless element, else 1 + the greatest height among its children; 0 for a missing id. */
export function subtreeHeight(tree: ElementTree, id: string): number {
  if (findElement(tree, id) === null) return 0;
  const heights = new Map<string, number>();
  const onPath = new Set<string>([id]);
  const stack: Array<{ id: string; next: number; best: number }> = [{ id, next: 0, best: 0 }];
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    const children = findElement(tree, top.id)?.children ?? [];
    if (top.next < children.length) {
      const child = children[top.next];
      top.next += 1;
      if (onPath.has(child) || findElement(tree, child) === null) continue;
      const known = heights.get(child);
      if (known !== undefined) {
        top.best = Math.max(top.best, known);
        continue;
      }
      onPath.add(child);
      stack.push({ id: child, next: 0, best: 0 });
    } else {
      stack.pop();
      onPath.delete(top.id);
      const height = 1 + top.best;
      heights.set(top.id, height);
      if (stack.length > 0) stack[stack.length - 1].best = Math.max(stack[stack.length - 1].best, height);
    }
  }
  return heights.get(id) ?? 0;
}

/** True when `candidate` is `ancestor` or lies beneath it, following parent links upwards. */
export function isInside(tree: ElementTree, candidate: string, ancestor: string): boolean {
  const seen = new Set<string>();
  let current: string | undefined = candidate;
  while (current !== undefined && !seen.has(current)) {
    if (current === ancestor) return true;
    seen.add(current);
    current = findElement(tree, current)?.parent;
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
