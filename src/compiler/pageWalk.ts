// The page's elements in document order, walked once per compile. A dozen passes each read every element;
// walking the tree for each of them cost more than the work they do on a large page. The compile registers
// the tree it made for itself (nothing writes to it while the passes run); any other tree is walked afresh.

import type { Element, ElementTree } from '../ir/types';
import { listedOnceWalk, walkTree } from '../ir/walk';

interface PageWalk {
  elements: readonly Element[];
  /** Every element is listed once, by the element its `parent` names, and the root by nobody. */
  sound: boolean;
}

const walks = new WeakMap<ElementTree, PageWalk>();

/** Walks the compile's own tree once and keeps the answer for the passes. */
export function rememberWalk(tree: ElementTree): void {
  const sound = listedOnceWalk(tree, tree.root);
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
