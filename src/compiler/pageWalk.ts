// The page's elements in document order, walked once per compile. A dozen passes each read every element;
// walking the tree for each of them cost more than the work they do on a large page. The compile registers
// the tree it made for itself (nothing writes to it while the passes run); any other tree is walked afresh.

import type { Element, ElementTree } from '../ir/types';
import { findElement, walkTree } from '../ir/walk';

interface PageWalk {
  elements: readonly Element[];
  /** Every element is listed once, by the element its `parent` names, and the root by nobody. */
  sound: boolean;
}

const walks = new WeakMap<ElementTree, PageWalk>();

function listsAChildTwice(children: readonly string[]): boolean {
  if (children.length < 2) return false;
  if (children.length <= 16) {
    for (let i = 1; i < children.length; i += 1) if (children.indexOf(children[i]) !== i) return true;
    return false;
  }
  return new Set(children).size !== children.length;
}

/**
 * `walkTree`'s answer without its visited set, for a tree whose children lists agree with the parents the
 * children name and list no child twice: then no element can be reached twice (an element named by two
 * lists, or a loop, breaks the agreement), and the plain depth-first walk is the same walk. Null for any
 * other tree. A visited set of thousands of ids is what made the walk slow on a large page.
 */
function soundWalk(tree: ElementTree): Element[] | null {
  const root = findElement(tree, tree.root);
  if (root === null) return null;
  const out: Element[] = [];
  const stack: Element[] = [root];
  while (stack.length > 0) {
    const element = stack.pop() as Element;
    out.push(element);
    const children: unknown = element.children;
    if (!Array.isArray(children)) continue;
    if (listsAChildTwice(children)) return null;
    for (let i = children.length - 1; i >= 0; i -= 1) {
      const id: unknown = children[i];
      if (typeof id !== 'string' || id === tree.root) return null;
      const child = findElement(tree, id);
      if (child === null) continue;
      if (child.parent !== element.id) return null;
      stack.push(child);
    }
  }
  return out;
}

/** Walks the compile's own tree once and keeps the answer for the passes. */
export function rememberWalk(tree: ElementTree): void {
  const sound = soundWalk(tree);
  walks.set(tree, { elements: Object.freeze(sound ?? walkTree(tree)), sound: sound !== null });
}

/** Every element reachable from the root in document order (`walkTree`), from the compile's walk when kept. */
export function pageElements(tree: ElementTree): readonly Element[] {
  return walks.get(tree)?.elements ?? walkTree(tree);
}

/** Whether the compile's walk found every element listed once, so no pass need watch for repeats. */
export function isSoundPage(tree: ElementTree): boolean {
  return walks.get(tree)?.sound === true;
}
