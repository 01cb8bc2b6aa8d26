// The binding edits the project store makes on the active page: add, check, replace and remove a binding,
// and delete an element while keeping the bindings that named it in hand-written form. The binding
// editor's model owns these operations; this module is the least the store needs until it lands, built
// on the shared cascade so a removal retires exactly what every other removal path retires.

import { asManualBinding, bindingIdFor, removeElementCascade } from '../../app/bindings/model/treeOps';
import { isTriggerEvent, type Binding, type BindingDraft } from '../../app/bindings/model/types';
import type { BindingId, ElementId } from '../../ir/ids';
import { withElements } from '../../ir/insert';
import type { Element, ElementTree, JsonValue } from '../../ir/types';
import { findElement, walkTree } from '../../ir/walk';

/** Params keys a kept binding records what its conversion cost under. */
export const CONVERTED_FROM_PARAM = 'convertedFrom';
export const LOST_TARGETS_PARAM = 'lostTargets';
export const LOST_TRIGGER_PARAM = 'lostTrigger';

export interface AddBindingResult {
  tree: ElementTree;
  id: BindingId;
}

/** Mints the id first, then appends the binding to its trigger element; a missing trigger changes nothing. */
export function addBinding(tree: ElementTree, draft: BindingDraft): AddBindingResult {
  const triggerId = draft.trigger.element;
  const id = bindingIdFor(tree, triggerId, draft.trigger.event);
  const owner = findElement(tree, triggerId);
  if (owner === null) return { tree, id };
  const binding: Binding = { ...draft, id };
  return { tree: withElements(tree, [{ ...owner, bindings: [...(owner.bindings ?? []), binding] } as Element]), id };
}

/** The draft's structural defect as one sentence, or null. */
export function bindingDraftIssue(tree: ElementTree, draft: BindingDraft): string | null {
  const event: unknown = draft.trigger?.event;
  if (!isTriggerEvent(event)) return `${JSON.stringify(event ?? null)} is not an event a binding may listen for.`;
  const trigger = draft.trigger.element;
  if (findElement(tree, trigger) === null) return `${trigger} is not on the page, so nothing could listen on it.`;
  for (const target of Array.isArray(draft.targets) ? draft.targets : []) {
    if (findElement(tree, target) === null) return `${target} is not on the page, so the binding would act on nothing.`;
  }
  return null;
}

export interface FoundBinding {
  binding: Binding;
  ownerId: ElementId;
}

/** The first element in document order that carries the binding, or null. */
export function findBinding(tree: ElementTree, id: string): FoundBinding | null {
  for (const element of walkTree(tree)) {
    const binding = (element.bindings ?? []).find((each) => each.id === id);
    if (binding !== undefined) return { binding, ownerId: element.id };
  }
  return null;
}

/** The binding replaced in place, keeping its id; the same tree for a defective draft or an unknown id. */
export function updateBinding(tree: ElementTree, id: string, draft: BindingDraft): ElementTree {
  if (bindingDraftIssue(tree, draft) !== null) return tree;
  const found = findBinding(tree, id);
  if (found === null) return tree;
  const owner = findElement(tree, found.ownerId) as Element;
  const bindings = owner.bindings.map((each) => (each.id === id ? ({ ...draft, id: each.id } as Binding) : each));
  return withElements(tree, [{ ...owner, bindings } as Element]);
}

/** The binding leaves its owner and its id is retired; the same tree when no element carries it. */
export function removeBinding(tree: ElementTree, id: string): ElementTree {
  const found = findBinding(tree, id);
  if (found === null) return tree;
  const owner = findElement(tree, found.ownerId) as Element;
  const next = withElements(tree, [{ ...owner, bindings: owner.bindings.filter((each) => each.id !== id) } as Element]);
  return { ...next, retiredBindings: [...(tree.retiredBindings ?? []), found.binding.id] };
}

/** The nearest ancestor of `id` in the original tree that survived, the root at the latest. */
function survivingAncestor(before: ElementTree, after: ElementTree, id: string): ElementId {
  const seen = new Set<string>();
  let current = findElement(before, id)?.parent;
  while (current !== undefined && !seen.has(current)) {
    if (findElement(after, current) !== null) return current;
    seen.add(current);
    current = findElement(before, current)?.parent;
  }
  return after.root;
}

/**
 * Removes the element through the cascade, then adds every binding the cascade took back in hand-written
 * form under a fresh id: removed targets are dropped (and recorded), and a binding whose trigger went
 * moves to the trigger's nearest surviving ancestor (recording the trigger it lost).
 */
export function deleteWithBindingsKept(tree: ElementTree, elementId: string): { tree: ElementTree } {
  const outcome = removeElementCascade(tree, elementId);
  let next = outcome.tree;
  for (const removal of outcome.removals) {
    const binding = removal.binding;
    const lost = new Set<string>(removal.lostReferences);
    const params: { [name: string]: JsonValue } = { ...binding.params, [CONVERTED_FROM_PARAM]: binding.id };
    const targets = (Array.isArray(binding.targets) ? binding.targets : []).filter((target) => !lost.has(target));
    const lostTargets = (Array.isArray(binding.targets) ? binding.targets : []).filter((target) => lost.has(target));
    if (lostTargets.length > 0) params[LOST_TARGETS_PARAM] = lostTargets;
    let trigger = binding.trigger.element;
    if (lost.has(trigger)) {
      params[LOST_TRIGGER_PARAM] = trigger;
      trigger = survivingAncestor(tree, next, trigger);
    }
    const manual = asManualBinding({ ...binding, params });
    const { id: _dropped, ...rest } = manual;
    void _dropped;
    next = addBinding(next, { ...rest, trigger: { ...manual.trigger, element: trigger }, targets }).tree;
  }
  return { tree: next };
}
