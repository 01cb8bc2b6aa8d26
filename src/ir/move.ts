// Moving an element to another place in its tree, and resolving where a pointer over the canvas or the
// layers panel would drop. A move never renumbers: the element keeps its id, its descendants' ids and its
// region.

import { asElementId, type ElementId } from './ids';
import { canNest, withElements } from './insert';
import { isRefused } from './refusal';
import type { Element, ElementTree } from './types';
import { clampIndex, findElement, isContainer, isInside } from './walk';

export type PointerZone = 'body' | 'edge-before' | 'edge-after' | 'none';

/** The top and bottom quarter of a box are its insertion edges. */
export const EDGE_BAND_FRACTION = 0.25;

export interface DropTarget {
  parentId: ElementId;
  index: number;
  /** "nest": inside the target; "reorder": beside it. */
  disposition: 'nest' | 'reorder';
}

function sameList(left: readonly string[], right: readonly string[]): boolean {
  return left.length === right.length && left.every((value, i) => value === right[i]);
}

/**
 * Lifts the element out and inserts it under `newParentId` at `index`, counted among the children that
 * remain once it is lifted out (appended when absent). Answers the very same tree when the move cannot
 * apply or would change nothing; callers learn the reason of a refusal from `canNest`.
 */
export function moveElement(tree: ElementTree, id: string, newParentId: string, index?: number): ElementTree {
  const element = findElement(tree, id);
  const newParent = findElement(tree, newParentId);
  if (element === null || newParent === null || id === tree.root) return tree;
  if (isInside(tree, newParentId, id) || !isContainer(newParent.type)) return tree;
  if (isRefused(canNest(tree, newParentId, id))) return tree;
  if (element.parent === undefined) return tree;
  const oldParent = findElement(tree, element.parent);
  if (oldParent === null) return tree;

  const remaining = newParent.children.filter((child) => child !== id);
  const children = [...remaining];
  children.splice(clampIndex(index, remaining.length), 0, element.id);

  if (oldParent.id === newParent.id) {
    if (sameList(children, newParent.children)) return tree;
    return withElements(tree, [{ ...newParent, children } as Element]);
  }
  const lifted = { ...oldParent, children: oldParent.children.filter((child) => child !== id) } as Element;
  const placed = { ...newParent, children } as Element;
  const moved = { ...element, parent: newParent.id } as Element;
  return withElements(tree, [lifted, placed, moved]);
}

/** Where a drop lands for a hit element (or none) and the zone of the pointer over it. */
export function dropTargetFor(tree: ElementTree, hitId: string | null, zone: PointerZone): DropTarget {
  const root = findElement(tree, tree.root);
  const rootAppend: DropTarget = {
    parentId: tree.root,
    index: root === null ? 0 : root.children.length,
    disposition: 'reorder',
  };
  const hit = asElementId(hitId);
  const element = hit === null ? null : findElement(tree, hit);
  if (element === null || zone === 'none') return rootAppend;
  if (zone === 'body' && isContainer(element.type)) {
    return { parentId: element.id, index: element.children.length, disposition: 'nest' };
  }
  // A leaf's body means its trailing edge.
  const offset = zone === 'edge-before' ? 0 : 1;
  if (element.parent === undefined) return rootAppend;
  const parent = findElement(tree, element.parent);
  if (parent === null) return rootAppend;
  const position = parent.children.indexOf(element.id);
  if (position < 0) return { parentId: parent.id, index: parent.children.length, disposition: 'reorder' };
  return {
    parentId: parent.id,
    index: Math.min(position + offset, parent.children.length),
    disposition: 'reorder',
  };
}
