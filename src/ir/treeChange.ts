// A change to one page's tree, as history keeps it: the elements that differ (each before and after, by
// reference, so a step holds only what it touched) and, when they moved, the tree's own fields. Computed from
// two trees by walking only what their element maps do not share, and applied in either direction.

import type { ElementId } from './ids';
import type { Element, ElementTree } from './types';

export interface ElementChange {
  id: ElementId;
  /** Absent when the step created the element. */
  before: Element | undefined;
  /** Absent when the step removed the element. */
  after: Element | undefined;
  /** The element's places in the saved order before and after (-1 where it is absent). */
  beforeOrder: number;
  afterOrder: number;
}

/** A tree's fields other than its elements, in the tree's own key order (elements held as null). */
export type TreeShell = Omit<ElementTree, 'elements'> & { elements: null };

export interface TreeChange {
  elements: ElementChange[];
  /** The tree's other fields before and after, or null when none of them changed. */
  shell: { before: TreeShell; after: TreeShell } | null;
}

export type Direction = 'undo' | 'redo';

function shellOf(tree: ElementTree): TreeShell {
  return { ...tree, elements: null };
}

function sameShell(a: ElementTree, b: ElementTree): boolean {
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  for (let i = 0; i < keysA.length; i += 1) {
    const key = keysA[i];
    if (key !== keysB[i]) return false;
    if (
      key !== 'elements' &&
      (a as unknown as Record<string, unknown>)[key] !== (b as unknown as Record<string, unknown>)[key]
    )
      return false;
  }
  return true;
}

/** The change that turns `before` into `after`. */
export function treeChange(before: ElementTree, after: ElementTree): TreeChange {
  const elements: ElementChange[] = [];
  if (before.elements !== after.elements) {
    before.elements.diff(after.elements, (id, was, is, beforeOrder, afterOrder) =>
      elements.push({ id: id as ElementId, before: was, after: is, beforeOrder, afterOrder }),
    );
  }
  return { elements, shell: sameShell(before, after) ? null : { before: shellOf(before), after: shellOf(after) } };
}

export function isEmptyChange(change: TreeChange): boolean {
  return change.elements.length === 0 && change.shell === null;
}

/**
 * The tree with the change applied: "undo" takes it from after to before, "redo" from before to after. Applied
 * to the tree the change left (or started from), the answer is that tree's counterpart exactly.
 */
export function applyChange(tree: ElementTree, change: TreeChange, direction: Direction): ElementTree {
  let elements = tree.elements;
  for (const each of change.elements) {
    const [target, order] = direction === 'undo' ? [each.before, each.beforeOrder] : [each.after, each.afterOrder];
    elements = target === undefined ? elements.delete(each.id) : elements.restore(each.id, target, order);
  }
  if (change.shell !== null) return { ...(direction === 'undo' ? change.shell.before : change.shell.after), elements };
  return elements === tree.elements ? tree : { ...tree, elements };
}

/**
 * The change applied only where the tree still holds what the step left: an element changed again since keeps
 * its newer value. For a step that touched element values alone (a token sweep), on a page that has moved on.
 */
export function applyChangeWhereUnchanged(tree: ElementTree, change: TreeChange, direction: Direction): ElementTree {
  let elements = tree.elements;
  for (const each of change.elements) {
    const [from, to, order] =
      direction === 'undo' ? [each.after, each.before, each.beforeOrder] : [each.before, each.after, each.afterOrder];
    if (elements.get(each.id) !== from) continue;
    elements = to === undefined ? elements.delete(each.id) : elements.restore(each.id, to, order);
  }
  return elements === tree.elements ? tree : { ...tree, elements };
}
