// The binding operations the element tree's own operations need: minting a binding id, the hand-written
// form of a binding, and removing an element together with every binding that named it.

import { makeBindingId, type BindingId, type ElementId } from './ids';
import { withElements } from './insert';
import { removeElement } from './remove';
import type { Element, ElementTree } from './types';
import { compareCodePoints, findElement, subtreeOrder, treeOrder } from './walk';
import { MANUAL_CODE_PARAM, type Binding, type BindingRemoval, type TriggerEvent } from './types';

/** Every binding id on an element reachable from the root, and every retired binding id. */
export function takenBindingIds(tree: ElementTree): Set<string> {
  const taken = new Set<string>(tree.retiredBindings ?? []);
  for (const element of treeOrder(tree)) {
    for (const binding of element.bindings ?? []) taken.add(binding.id);
  }
  return taken;
}

/** The first free id for a trigger and event: ordinals count from 1 and retired ids are never reused. */
export function bindingIdFor(tree: ElementTree, trigger: ElementId, event: TriggerEvent): BindingId {
  return nextBindingId(takenBindingIds(tree), trigger, event);
}

/** The first id for the trigger and event that is not in `taken`. */
export function nextBindingId(taken: ReadonlySet<string>, trigger: ElementId, event: TriggerEvent): BindingId {
  for (let ordinal = 1; ; ordinal += 1) {
    const id = makeBindingId(trigger, event, ordinal);
    if (!taken.has(id)) return id;
  }
}

function describeWiring(binding: Binding): string {
  const targets = Array.isArray(binding.targets) ? binding.targets : [];
  const bag = binding.params ?? {};
  const lines = [`// action: ${binding.action}`, `// event: ${binding.trigger?.event} on ${binding.trigger?.element}`];
  if (targets.length > 0) lines.push(`// targets: ${targets.join(', ')}`);
  const params = Object.keys(bag).filter((key) => key !== MANUAL_CODE_PARAM);
  if (params.length > 0) {
    lines.push(`// params: ${params.map((key) => `${key}=${JSON.stringify(bag[key])}`).join(', ')}`);
  }
  return `${lines.join('\n')}\n`;
}

/** The body of a hand-written binding, or null (not hand-written, or the body is not a text). */
export function manualBody(binding: Binding): string | null {
  if (!binding.isManual) return null;
  const body = binding.params?.[MANUAL_CODE_PARAM];
  return typeof body === 'string' ? body : null;
}

/**
 * The binding in hand-written form, every other field kept. Without a body of its own it gets a comment
 * block saying exactly what was connected, never invented code.
 */
export function asManualBinding(binding: Binding, body?: string): Binding {
  const code = body ?? manualBody(binding) ?? describeWiring(binding);
  return { ...binding, isManual: true, params: { ...binding.params, [MANUAL_CODE_PARAM]: code } };
}

export interface CascadeOutcome {
  tree: ElementTree;
  removals: BindingRemoval[];
}

// A stored binding is outside data: read its references defensively.
function referencedIds(binding: Binding): ElementId[] {
  const trigger = binding.trigger?.element;
  const targets = Array.isArray(binding.targets) ? binding.targets : [];
  return typeof trigger === 'string' ? [trigger, ...targets] : [...targets];
}

function removalReason(binding: Binding, lost: readonly string[]): string {
  const names = lost.join(' and ');
  return lost.includes(binding.trigger.element)
    ? `${binding.id} was triggered by ${names}, which no longer exist.`
    : `${binding.id} was acting on ${names}, which no longer exist.`;
}

/**
 * Removes a non-root element and its subtree (ids retired, as `removeElement` does), and every binding on
 * any element that names a removed element as trigger or target; those binding ids are retired too and
 * each loss is reported. Bindings that name nothing removed keep their ids and positions. Naming the root,
 * or an element that cannot be removed, changes nothing.
 */
export function removeElementCascade(tree: ElementTree, elementId: string): CascadeOutcome {
  const unchanged: CascadeOutcome = { tree, removals: [] };
  const named = findElement(tree, elementId);
  if (named === null || elementId === tree.root || named.parent === undefined) return unchanged;
  if (findElement(tree, named.parent) === null) return unchanged;

  const walked = treeOrder(tree);
  const doomed = new Set<string>(subtreeOrder(tree, elementId).map((element) => element.id));

  const removals: BindingRemoval[] = [];
  const stripped: Element[] = [];
  for (const element of walked) {
    const kept: Binding[] = [];
    for (const binding of element.bindings ?? []) {
      const named = referencedIds(binding).filter((id) => doomed.has(id));
      if (named.length === 0) {
        kept.push(binding);
        continue;
      }
      const lostReferences = [...new Set(named)].sort(compareCodePoints) as ElementId[];
      removals.push({
        binding,
        ownerId: element.id,
        lostReferences,
        reason: removalReason(binding, lostReferences),
        manual: asManualBinding(binding),
      });
    }
    if (kept.length !== (element.bindings ?? []).length) stripped.push({ ...element, bindings: kept } as Element);
  }

  let next = stripped.length > 0 ? withElements(tree, stripped) : tree;
  if (removals.length > 0) {
    next = {
      ...next,
      retiredBindings: [...(tree.retiredBindings ?? []), ...removals.map((removal) => removal.binding.id)],
    };
  }
  return { tree: removeElement(next, elementId), removals };
}
