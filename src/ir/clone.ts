// The cross-tree cloner: a whole page, or one subtree into another tree (or beside itself), with fresh ids
// and re-issued bindings. Ids are minted against every id the source and the target have ever used, so a
// source and its clone never share one; a binding that would point outside the clone is dropped and
// reported instead of being carried with a dangling reference.

import { nextBindingId, takenBindingIds } from './bindingTree';
import type { Binding } from './types';
import { makeElementId, prefixForType, type BindingId, type ElementId } from './ids';
import { withElements } from './insert';
import { PersistentMap } from './elementMap';
import { deepCopy, setOwn } from './own';
import type { Element, ElementTree } from './types';
import { clampIndex, elementIds, findElement } from './walk';

export interface CloneOutcome {
  /** The target tree with the clone merged in (for a whole page, the fresh tree). */
  tree: ElementTree;
  /** The id the cloned content's root took. */
  rootId: ElementId;
  /** Source element id to clone id, for every cloned element. */
  idMap: Record<string, ElementId>;
  /** Ids of source bindings that were not carried. */
  droppedBindings: BindingId[];
}

function liveAndRetired(tree: ElementTree): string[] {
  return [...elementIds(tree), ...(tree.retired ?? [])];
}

function mint(taken: Set<string>, element: Element, parent: ElementId | null): ElementId {
  const prefix = prefixForType(element.type);
  for (let ordinal = 1; ; ordinal += 1) {
    const id = makeElementId(prefix, parent, ordinal);
    if (!taken.has(id)) {
      taken.add(id);
      return id;
    }
  }
}

/** The source element with a fresh id, its new parent, no children, no bindings, and copies of every bag. */
function cloneElement(source: Element, id: ElementId, parent: ElementId | null): Element {
  const copy = deepCopy(source) as Element;
  const next = { ...copy, id, children: [], bindings: [] } as Element;
  if (parent === null) delete next.parent;
  else next.parent = parent;
  return next;
}

interface ClonedElements {
  elements: Element[];
  idMap: Record<string, ElementId>;
  /** Source elements in the order they were cloned. */
  order: Element[];
}

/**
 * Clones the source subtree in document order: each element, then its children beneath it in source
 * order, each appended. An id listed twice is cloned once; ids the source does not hold are skipped.
 */
function cloneSubtree(
  source: ElementTree,
  sourceRoot: Element,
  cloneParent: ElementId | null,
  taken: Set<string>,
): ClonedElements {
  const idMap: Record<string, ElementId> = {};
  const byId = new Map<string, Element>();
  const order: Element[] = [];
  const seen = new Set<string>();
  const stack: Array<{ element: Element; parent: ElementId | null }> = [{ element: sourceRoot, parent: cloneParent }];
  while (stack.length > 0) {
    const { element, parent } = stack.pop() as { element: Element; parent: ElementId | null };
    if (seen.has(element.id)) continue;
    seen.add(element.id);
    const id = mint(taken, element, parent);
    setOwn(idMap, element.id, id);
    byId.set(id, cloneElement(element, id, parent));
    order.push(element);
    if (parent !== null && byId.has(parent)) byId.get(parent)?.children.push(id);
    const children = element.children;
    for (let i = children.length - 1; i >= 0; i -= 1) {
      const child = findElement(source, children[i]);
      if (child !== null && !seen.has(child.id)) stack.push({ element: child, parent: id });
    }
  }
  return { elements: [...byId.values()], idMap, order };
}

function mapped(idMap: Record<string, ElementId>, id: unknown): ElementId | null {
  return typeof id === 'string' && Object.prototype.hasOwnProperty.call(idMap, id) ? idMap[id] : null;
}

/**
 * Re-issues the bindings of every cloned element, in clone order, once the whole clone exists: trigger and
 * targets are mapped through the id map, and a binding naming anything that was not cloned is dropped.
 */
function reissueBindings(tree: ElementTree, cloned: ClonedElements): { tree: ElementTree; dropped: BindingId[] } {
  const taken = takenBindingIds(tree);
  const dropped: BindingId[] = [];
  const changed: Element[] = [];
  for (const sourceElement of cloned.order) {
    const sourceBindings = Array.isArray(sourceElement.bindings) ? sourceElement.bindings : [];
    if (sourceBindings.length === 0) continue;
    const owner = findElement(tree, cloned.idMap[sourceElement.id]) as Element;
    const bindings: Binding[] = [];
    for (const binding of sourceBindings) {
      const trigger = mapped(cloned.idMap, binding.trigger?.element);
      const sourceTargets: unknown[] = Array.isArray(binding.targets) ? binding.targets : [];
      const targets = sourceTargets.map((target) => mapped(cloned.idMap, target));
      if (trigger === null || targets.some((target) => target === null)) {
        dropped.push(binding.id);
        continue;
      }
      const id = nextBindingId(taken, trigger, binding.trigger.event);
      taken.add(id);
      const copy = deepCopy(binding);
      bindings.push({ ...copy, id, trigger: { ...copy.trigger, element: trigger }, targets: targets as ElementId[] });
    }
    if (bindings.length > 0) changed.push({ ...owner, bindings } as Element);
  }
  return { tree: changed.length > 0 ? withElements(tree, changed) : tree, dropped };
}

/**
 * A fresh tree holding a copy of the whole page: the clone root takes the root type's prefix at the lowest
 * ordinal the source never used (a page whose root is D-1 clones to D-2). Null when the source has no root
 * element.
 */
export function cloneWholeTree(source: ElementTree): CloneOutcome | null {
  const root = findElement(source, source.root);
  if (root === null) return null;
  const taken = new Set<string>(liveAndRetired(source));
  const cloned = cloneSubtree(source, root, null, taken);
  const rootId = cloned.idMap[root.id];
  const empty: ElementTree = {
    root: rootId,
    elements: PersistentMap.empty(),
    retired: [],
    retiredBindings: [],
    version: 1,
  };
  const fresh = withElements(empty, cloned.elements);
  if (source.mobileEnabled !== undefined) fresh.mobileEnabled = source.mobileEnabled;
  const { tree, dropped } = reissueBindings(fresh, cloned);
  return { tree, rootId, idMap: cloned.idMap, droppedBindings: dropped };
}

/**
 * Clones the source element and its descendants under `targetParentId` at `index` (clamped; appended when
 * absent). Neither the nesting cap nor the parent's type is tested: a clone must never drop content that
 * fitted its source, so a caller that can break the cap checks it first. Null when the source element or
 * the target parent is missing. Target and source may be the same tree.
 */
export function cloneSubtreeInto(
  target: ElementTree,
  source: ElementTree,
  sourceId: string,
  targetParentId: string,
  index?: number,
): CloneOutcome | null {
  const sourceElement = findElement(source, sourceId);
  const parent = findElement(target, targetParentId);
  if (sourceElement === null || parent === null) return null;
  const taken = new Set<string>([...liveAndRetired(target), ...liveAndRetired(source)]);
  const cloned = cloneSubtree(source, sourceElement, parent.id, taken);
  const rootId = cloned.idMap[sourceElement.id];
  const children = [...parent.children];
  children.splice(clampIndex(index, children.length), 0, rootId);
  const merged = withElements(target, [{ ...parent, children } as Element, ...cloned.elements]);
  const { tree, dropped } = reissueBindings(merged, cloned);
  return { tree, rootId, idMap: cloned.idMap, droppedBindings: dropped };
}

function sameIds(left: readonly string[], right: readonly string[]): boolean {
  return left === right || (left.length === right.length && left.every((id, i) => id === right[i]));
}

function emptyList(list: unknown): boolean {
  return list === undefined || (Array.isArray(list) && list.length === 0);
}

/** More changed elements than this and a fresh clone is as cheap as following them. */
const MOST_RECLONED = 256;

/**
 * A clone of a subtree of `before` (from `cloneSubtreeInto`) brought up to `after`, equal to cloning `after`
 * afresh: each changed element of the subtree is copied again onto its clone id, keeping the clone's children
 * and bindings, and everything the edit did not reach stays shared with the held clone. The very clone when
 * nothing of the subtree changed; null when the edit reaches what a fresh clone would mint or wire otherwise
 * (an element added or removed anywhere, since ids are minted against every id of the source; a retired id;
 * a cloned element whose type, parent, children or bindings changed).
 */
export function reclonedSubtree(clone: CloneOutcome, before: ElementTree, after: ElementTree): CloneOutcome | null {
  if (before === after) return clone;
  const retired = before.retired ?? [];
  if (!sameIds(retired, after.retired ?? [])) return null;
  const changed: Element[] = [];
  let count = 0;
  let fresh = true;
  before.elements.diff(after.elements, (id, was, now) => {
    if (!fresh) return;
    count += 1;
    if (was === undefined || now === undefined || count > MOST_RECLONED) {
      fresh = false;
      return;
    }
    if (!Object.prototype.hasOwnProperty.call(clone.idMap, id)) return;
    const mine = findElement(clone.tree, clone.idMap[id]);
    if (
      mine === null ||
      was.type !== now.type ||
      was.parent !== now.parent ||
      !sameIds(was.children, now.children) ||
      (was.bindings !== now.bindings && !(emptyList(was.bindings) && emptyList(now.bindings)))
    ) {
      fresh = false;
      return;
    }
    const copy = cloneElement(now, mine.id, mine.parent ?? null);
    changed.push({ ...copy, children: mine.children, bindings: mine.bindings } as Element);
  });
  if (!fresh) return null;
  if (changed.length === 0) return clone;
  return { ...clone, tree: withElements(clone.tree, changed) };
}
