// The only operations by which a binding joins, changes on or leaves a page. Each answers a new tree and
// never touches the one it was given; a refusal answers that very tree, so the store can tell "nothing
// happened" by identity.

import type { BindingId, ElementId } from '../ir/ids';
import { withElements } from '../ir/insert';
import type { Element, ElementTree } from '../ir/types';
import { compareCodePoints, walkTree } from '../ir/walk';
import { bindingIdFor } from '../ir/bindingTree';
import { isTriggerEvent, type Binding, type BindingDraft, type BindingRef, type OwnedBinding } from './types';

/** A value as JSON writes it; `undefined` (which JSON cannot write) as its own word. */
export function jsonText(value: unknown): string {
  return JSON.stringify(value) ?? String(value);
}

/** The elements reachable from the root, by id: what "on the page" means for every binding check. */
export function pageElements(tree: ElementTree): ReadonlyMap<string, Element> {
  const kept = onPage.get(tree);
  if (kept !== undefined) return kept;
  const elements =
    (lastWalk !== null && walkedAfter(lastWalk, tree)) ||
    new Map(walkTree(tree).map((element) => [element.id, element]));
  onPage.set(tree, elements);
  lastWalk = { tree, elements };
  return elements;
}

/** The latest page walked: the next tree is usually an edit of it. */
let lastWalk: { tree: ElementTree; elements: ReadonlyMap<string, Element> } | null = null;

/**
 * The walk of `tree` from the walk of an earlier tree, when the edit between them moved nothing (no element
 * added, removed, or given other children or another parent): the same elements in the same order, the
 * changed ones swapped in. Null otherwise. A nudge on a page of thousands of elements walked it all again for
 * each press.
 */
function walkedAfter(
  last: { tree: ElementTree; elements: ReadonlyMap<string, Element> },
  tree: ElementTree,
): Map<string, Element> | null {
  if (last.tree.root !== tree.root) return null;
  let moved = false;
  const changed: Element[] = [];
  tree.elements.diff(last.tree.elements, (_id, now, was) => {
    if (now === undefined || was === undefined || now.children !== was.children || now.parent !== was.parent)
      moved = true;
    else changed.push(now);
  });
  if (moved) return null;
  const elements = new Map(last.elements);
  for (const element of changed) if (elements.has(element.id)) elements.set(element.id, element);
  return elements;
}

// A tree never changes, and checking each of a page's bindings asked for its elements afresh: the compile of
// a page with a hundred bindings walked it a hundred times.
const onPage = new WeakMap<ElementTree, ReadonlyMap<string, Element>>();

/**
 * The page's elements that hold bindings, in document order. Kept from the previous tree's list when the edit
 * between them moved nothing and changed no element's bindings (a text or style edit), the changed owners
 * swapped in: every panel that lists bindings asks on each edit, and the page's walk would be thousands of
 * elements for a handful of owners.
 */
export function bindingOwners(tree: ElementTree): readonly Element[] {
  const kept = owners.get(tree);
  if (kept !== undefined) return kept;
  const found = (lastOwners !== null && ownersAfter(lastOwners, tree)) || walkedOwners(tree);
  owners.set(tree, found);
  lastOwners = { tree, owners: found };
  return found;
}

const owners = new WeakMap<ElementTree, readonly Element[]>();
let lastOwners: { tree: ElementTree; owners: readonly Element[] } | null = null;

function walkedOwners(tree: ElementTree): readonly Element[] {
  const found: Element[] = [];
  for (const element of pageElements(tree).values()) if (storedBindings(element).length > 0) found.push(element);
  return found;
}

function ownersAfter(last: { tree: ElementTree; owners: readonly Element[] }, tree: ElementTree): Element[] | null {
  if (last.tree.root !== tree.root) return null;
  let moved = false;
  const swapped = new Map<string, Element>();
  tree.elements.diff(last.tree.elements, (id, now, was) => {
    if (
      now === undefined ||
      was === undefined ||
      now.children !== was.children ||
      now.parent !== was.parent ||
      now.bindings !== was.bindings
    )
      moved = true;
    else swapped.set(id, now);
  });
  if (moved) return null;
  return last.owners.map((element) => swapped.get(element.id) ?? element);
}

function storedBindings(element: Element): Binding[] {
  return Array.isArray(element.bindings) ? element.bindings : [];
}

/** A stored binding's targets, read defensively: a damaged file may hold anything there. */
export function targetsOf(binding: Pick<Binding, 'targets'>): ElementId[] {
  return Array.isArray(binding.targets) ? binding.targets : [];
}

/**
 * Every binding with its owner in emission order: elements in document order, each element's bindings by
 * id in code-point order. The stored list order is never used, so adding and then removing an unrelated
 * binding leaves the order (and the compiled page) exactly as it was.
 */
export function listBindings(tree: ElementTree): OwnedBinding[] {
  const out: OwnedBinding[] = [];
  // The page's elements as walked once per tree (the compile, the orphan warning and the arrows all ask).
  for (const element of bindingOwners(tree)) {
    const stored = storedBindings(element);
    const sorted = [...stored].sort((a, b) => compareCodePoints(String(a.id), String(b.id)));
    for (const binding of sorted) out.push({ binding, ownerId: element.id });
  }
  return out;
}

/** The same list with each owner's name, for the panels. */
export function bindingRefsFor(tree: ElementTree): BindingRef[] {
  const found = bindingOwners(tree);
  // The very owners as for the last tree asked: the same list, so the connectors drawn from it are kept.
  if (lastRefs !== null && sameElements(lastRefs.owners, found)) return lastRefs.refs;
  const names = new Map(found.map((element) => [element.id, element]));
  const refs = listBindings(tree).map(({ binding, ownerId }) => {
    const name = names.get(ownerId)?.name;
    return { binding, owner: ownerId, ownerName: typeof name === 'string' ? name : '' };
  });
  lastRefs = { owners: found, refs };
  return refs;
}

let lastRefs: { owners: readonly Element[]; refs: BindingRef[] } | null = null;

function sameElements(left: readonly Element[], right: readonly Element[]): boolean {
  if (left === right) return true;
  if (left.length !== right.length) return false;
  for (let i = 0; i < left.length; i += 1) if (left[i] !== right[i]) return false;
  return true;
}

/** The first owner in document order holding the id, or null. */
export function findBinding(tree: ElementTree, id: string): OwnedBinding | null {
  for (const element of walkTree(tree)) {
    const binding = storedBindings(element).find((each) => each.id === id);
    if (binding !== undefined) return { binding, ownerId: element.id };
  }
  return null;
}

/** The trigger element first, then the targets. Branch arms are snippets, not elements. */
export function referencedElements(binding: Pick<Binding, 'trigger' | 'targets'>): ElementId[] {
  return [binding.trigger.element, ...targetsOf(binding)];
}

/**
 * The structural defect of a draft, first one only, or null. A structural defect makes a binding that
 * could never be emitted; what the library thinks of the action is advice, checked elsewhere.
 */
export function bindingDraftIssue(tree: ElementTree, draft: BindingDraft): string | null {
  const onPage = pageElements(tree);
  const event: unknown = draft.trigger?.event;
  if (!isTriggerEvent(event)) return `${jsonText(event)} is not an event a binding may listen for.`;
  const trigger: unknown = draft.trigger?.element;
  if (typeof trigger !== 'string' || !onPage.has(trigger)) {
    return `${String(trigger)} is not on the page, so nothing could listen on it.`;
  }
  const missing = targetsOf(draft).find((target) => !onPage.has(target));
  if (missing !== undefined) return `${missing} is not on the page, so the binding would act on nothing.`;
  return null;
}

export interface AddOutcome {
  tree: ElementTree;
  /** The id the binding took, or would have taken when its trigger is missing (it stays free). */
  id: BindingId;
}

function withOwnerBindings(tree: ElementTree, owner: Element, bindings: Binding[]): ElementTree {
  return withElements(tree, [{ ...owner, bindings } as Element]);
}

/** Mints the id first, then appends the binding to its trigger element's list. */
export function addBinding(tree: ElementTree, draft: BindingDraft): AddOutcome {
  const id = bindingIdFor(tree, draft.trigger.element, draft.trigger.event);
  const owner = pageElements(tree).get(draft.trigger.element);
  if (owner === undefined) return { tree, id };
  const binding: Binding = { id, ...draft };
  return { tree: withOwnerBindings(tree, owner, [...storedBindings(owner), binding]), id };
}

/**
 * Replaces a binding, keeping its id and its position on its owner. A draft with a structural defect, or
 * an id no element holds, leaves the tree unchanged. A draft that names another trigger element moves the
 * binding onto that element (id kept, appended there): a binding always lives on its own trigger, so
 * removing the element it used to sit on can never take it away unreported.
 */
export function updateBinding(tree: ElementTree, id: string, draft: BindingDraft): ElementTree {
  const found = findBinding(tree, id);
  if (found === null || bindingDraftIssue(tree, draft) !== null) return tree;
  const onPage = pageElements(tree);
  const owner = onPage.get(found.ownerId) as Element;
  const replacement: Binding = { id: found.binding.id, ...draft };
  if (draft.trigger.element === found.ownerId) {
    const bindings = storedBindings(owner).map((each) => (each.id === found.binding.id ? replacement : each));
    return withOwnerBindings(tree, owner, bindings);
  }
  const newOwner = onPage.get(draft.trigger.element) as Element;
  return withElements(tree, [
    { ...owner, bindings: storedBindings(owner).filter((each) => each.id !== found.binding.id) } as Element,
    { ...newOwner, bindings: [...storedBindings(newOwner), replacement] } as Element,
  ]);
}

/** Drops the binding from its owner and retires its id; an unknown id changes nothing. */
export function removeBinding(tree: ElementTree, id: string): ElementTree {
  const found = findBinding(tree, id);
  if (found === null) return tree;
  const owner = pageElements(tree).get(found.ownerId) as Element;
  const next = withOwnerBindings(
    tree,
    owner,
    storedBindings(owner).filter((each) => each.id !== found.binding.id),
  );
  return { ...next, retiredBindings: [...(tree.retiredBindings ?? []), found.binding.id] };
}
