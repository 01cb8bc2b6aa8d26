// Removing an element and its subtree. The removed ids are retired so they are never minted again. Bindings
// are not touched here: every removal path of the store goes through the binding cascade, which also
// retires the binding ids that named the subtree.

import { withElements, withoutElements } from './insert';
import type { Element, ElementTree } from './types';
import { findElement, subtreeOrder } from './walk';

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

  const removed = subtreeOrder(tree, id).map((each) => each.id);
  const pruned = withoutElements(tree, removed);
  // In a sound tree the parent's list is the only one that names the element.
  const parent = findElement(pruned, element.parent) as Element;
  const changed = { ...parent, children: parent.children.filter((child) => child !== id) } as Element;
  return { ...withElements(pruned, [changed]), retired: [...(tree.retired ?? []), ...removed] };
}
