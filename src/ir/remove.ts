// Removing an element and its subtree. The removed ids are retired so they are never minted again. Bindings
// are not touched here: every removal path of the store goes through the binding cascade, which also
// retires the binding ids that named the subtree.

import { withElements, withoutElements } from './insert';
import type { Element, ElementTree } from './types';
import { findElement, forEachElement, walkFrom } from './walk';

/**
 * The element and its whole subtree leave the map and the parent's list; `retired` gains the removed ids,
 * the element first, then its descendants in document order. The root, an id the tree does not hold, or
 * an element whose parent is missing leave the tree unchanged.
 */
export function removeElement(tree: ElementTree, id: string): ElementTree {
  if (id === tree.root) return tree;
  const element = findElement(tree, id);
  if (element === null || element.parent === undefined) return tree;
  if (findElement(tree, element.parent) === null) return tree;

  const removed = walkFrom(tree, id).map((each) => each.id);
  const gone = new Set<string>(removed);
  const pruned = withoutElements(tree, removed);

  // Every surviving list that names a removed id loses it: the parent always, and any other element a
  // damaged file listed it under as well, so no dangling child is left behind.
  const changed: Element[] = [];
  forEachElement(pruned, (survivor) => {
    if (survivor.children.some((child) => gone.has(child))) {
      changed.push({ ...survivor, children: survivor.children.filter((child) => !gone.has(child)) } as Element);
    }
  });
  return { ...withElements(pruned, changed), retired: [...(tree.retired ?? []), ...removed] };
}
