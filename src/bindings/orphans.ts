// Deleting an element without deleting the work that named it: every binding the removal strips comes back
// in hand-written form, under a fresh id, on the nearest element that survived, and records in its own
// parameters what it lost. Because the record lives on the binding, the warning about it survives a reload.

import type { ElementId, SnippetId } from '../ir/ids';
import { copyRecord, setOwn } from '../ir/own';
import type { ElementTree, JsonObject } from '../ir/types';
import { findElement } from '../ir/walk';
import { addBinding, bindingOwners, pageElements, targetsOf } from './bindingOps';
import { removeElementCascade } from '../ir/bindingTree';
import { MANUAL_CODE_PARAM, ORIGIN_PARAM, type Binding, type BindingDraft } from './types';

/** The element the binding used to listen on, when its trigger was deleted and it was re-homed. */
export const ORPHANED_FROM = 'orphaned-from';
/** The deleted elements it acted on, separated by single blanks. */
export const LOST_TARGETS = 'lost-targets';
/** True once the user has answered the warning about it. */
export const ORPHANED_ANSWERED = 'orphaned-answered';

export interface RemovalOutcome {
  tree: ElementTree;
}

export interface OrphanedBinding {
  binding: Binding;
  /** The element that carries it now. */
  owner: ElementId;
  /** The lost trigger's id, or empty when the trigger survived. */
  lostTrigger: string;
  lostTargets: string[];
  action: SnippetId | '';
  answered: boolean;
}

const TARGETS_LINE = '// targets:';

/** The body with its first "// targets:" line brought in step with the targets that are left. */
function rewriteTargetsLine(body: string, kept: readonly string[]): string {
  const lines = body.split('\n');
  const at = lines.findIndex((line) => line.startsWith(TARGETS_LINE));
  if (at < 0) return body;
  lines[at] = kept.length === 0 ? `${TARGETS_LINE} none` : `${TARGETS_LINE} ${kept.join(', ')}`;
  return lines.join('\n');
}

/** The nearest ancestor of `id` in `before` that is still on the page, or null. */
function nearestSurvivor(before: ElementTree, id: string, survivors: ReadonlyMap<string, unknown>): ElementId | null {
  const seen = new Set<string>([id]);
  let parent = findElement(before, id)?.parent;
  while (parent !== undefined && !seen.has(parent)) {
    if (survivors.has(parent)) return parent;
    seen.add(parent);
    parent = findElement(before, parent)?.parent;
  }
  return null;
}

/**
 * Removes the element and its subtree through the binding cascade, then adds every stripped binding back
 * in hand-written form, tagged as converted: lost targets are dropped (and recorded), and a binding whose
 * trigger was removed moves to the trigger's nearest surviving ancestor, the root at the latest (recording
 * the trigger it lost). A binding that loses something anew is unanswered again, so its warning shows even
 * when an earlier loss of it had been answered. Naming the root or a missing element changes nothing.
 */
export function deleteWithBindingsKept(tree: ElementTree, elementId: string): RemovalOutcome {
  const cascade = removeElementCascade(tree, elementId);
  let next = cascade.tree;
  if (next === tree) return { tree };
  const survivors = pageElements(next);

  for (const removal of cascade.removals) {
    const { id: _retired, ...manual } = removal.manual;
    const params = copyRecord(manual.params ?? {}) as JsonObject;
    const targets = targetsOf(manual);
    const kept = targets.filter((target) => survivors.has(target));
    const lost = [...new Set(targets.filter((target) => !survivors.has(target)))];
    if (lost.length > 0) setOwn(params, LOST_TARGETS, lost.join(' '));

    const body = params[MANUAL_CODE_PARAM];
    if (typeof body === 'string') setOwn(params, MANUAL_CODE_PARAM, rewriteTargetsLine(body, kept));

    const oldTrigger = manual.trigger.element;
    let trigger = oldTrigger;
    if (!survivors.has(oldTrigger)) {
      trigger = nearestSurvivor(tree, oldTrigger, survivors) ?? next.root;
      setOwn(params, ORPHANED_FROM, oldTrigger);
    }
    delete params[ORPHANED_ANSWERED];
    setOwn(params, ORIGIN_PARAM, 'converted');

    const draft: BindingDraft = { ...manual, trigger: { ...manual.trigger, element: trigger }, targets: kept, params };
    next = addBinding(next, draft).tree;
  }
  return { tree: next };
}

/** Whether the binding was re-homed after losing its trigger. */
export function isOrphaned(binding: Binding): boolean {
  const from: unknown = binding.params?.[ORPHANED_FROM];
  return typeof from === 'string' && from !== '';
}

/** The deleted elements the binding used to act on; none when the record is absent, not text or blank. */
export function lostTargetsFor(binding: Binding): string[] {
  const text: unknown = binding.params?.[LOST_TARGETS];
  if (typeof text !== 'string') return [];
  return text.split(/\s+/).filter((part) => part !== '');
}

/** Every binding that lost its trigger or targets, elements in document order, bindings as stored. */
export function orphanedBindings(tree: ElementTree): OrphanedBinding[] {
  const out: OrphanedBinding[] = [];
  for (const element of bindingOwners(tree)) {
    for (const binding of Array.isArray(element.bindings) ? element.bindings : []) {
      const lostTargets = lostTargetsFor(binding);
      if (!isOrphaned(binding) && lostTargets.length === 0) continue;
      out.push({
        binding,
        owner: element.id,
        lostTrigger: isOrphaned(binding) ? String(binding.params[ORPHANED_FROM]) : '',
        lostTargets,
        action: binding.action,
        answered: binding.params?.[ORPHANED_ANSWERED] === true,
      });
    }
  }
  return out;
}
