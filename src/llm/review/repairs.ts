// The rule repairs as data. A repair is stored (in a chat message, a saved conversation) as a small record
// naming what to do and where; the operation is rebuilt from that record here, so a proposal read back after a
// restart applies exactly as it did when it was made.

import { isPlainRecord } from '../../ir/own';
import type { Element, ElementTree, Requirement } from '../../ir/types';

export const REMOVE_DUPLICATE_REQUIREMENTS_LABEL = 'Remove the duplicated requirement entries.';

/** What a repair does, as data. */
export type RepairStep = { kind: 'remove-duplicate-requirements'; elementId: string };

/**
 * A repair: its words, the data it is rebuilt from, and the pure operation (no mutation of its input, no
 * clock). Only `label` and `repair` are data; `apply` is made from `repair` by `autoFixFor`, so a repair read
 * back from storage can run again.
 */
export interface AutoFix {
  label: string;
  repair: RepairStep;
  apply: (tree: ElementTree) => ElementTree;
}

/** The (role, reason) pair that makes two requirement entries the same; null for an entry that is no record. */
export function requirementPairKey(requirement: unknown): string | null {
  if (!isPlainRecord(requirement)) return null;
  return JSON.stringify([requirement.role, requirement.reason]);
}

/** The element keeps the first entry of each (role, reason) pair; a clean or missing element leaves the tree as it was. */
function removeDuplicateRequirements(tree: ElementTree, elementId: string): ElementTree {
  const element = tree.elements.get(elementId);
  if (!isPlainRecord(element) || !Array.isArray(element.requires)) return tree;
  const seen = new Set<string>();
  const kept: Requirement[] = [];
  for (const requirement of element.requires as unknown[]) {
    const key = requirementPairKey(requirement);
    if (key !== null) {
      if (seen.has(key)) continue;
      seen.add(key);
    }
    kept.push(requirement as Requirement);
  }
  if (kept.length === element.requires.length) return tree;
  // Written back under the key it was read from, so a record stored under a stray key is not duplicated.
  return { ...tree, elements: tree.elements.set(elementId, { ...element, requires: kept } as Element) };
}

/** The repair a step describes, with its operation; null for a step this version does not know. */
export function autoFixFor(step: RepairStep): AutoFix | null {
  if (!isPlainRecord(step)) return null;
  if (step.kind === 'remove-duplicate-requirements' && typeof step.elementId === 'string') {
    const elementId = step.elementId;
    return {
      label: REMOVE_DUPLICATE_REQUIREMENTS_LABEL,
      repair: { kind: step.kind, elementId },
      apply: (tree) => removeDuplicateRequirements(tree, elementId),
    };
  }
  return null;
}

/** A stored step read back field by field; anything else is null. */
export function readRepairStep(value: unknown): RepairStep | null {
  if (!isPlainRecord(value)) return null;
  if (value.kind === 'remove-duplicate-requirements' && typeof value.elementId === 'string') {
    return { kind: value.kind, elementId: value.elementId };
  }
  return null;
}
