// Element requirements: what each element needs from the rest of the page, and which removals that
// forbids. A dependency belongs to the page, so answering it for one element answers it for all.

import { withElements } from './insert';
import type { ElementId, SnippetId } from './ids';
import { isLinkageRole } from '../corpus/snippetNeeds';
import type { Element, ElementTree, Requirement } from './types';
import { findElement, subtreeOrder, treeOrder } from './walk';

export interface RequirementOwner {
  elementId: ElementId;
  /** The element's alias. */
  elementName: string;
  snippetId: SnippetId | null;
  /** Whether this element's own requirement is answered. */
  satisfied: boolean;
}

export interface RoleRequirements {
  role: string;
  /** The role names a linked action. */
  linkage: boolean;
  /** At least one owner answered it. */
  satisfied: boolean;
  /** Every declaring element in document order, one entry per declaration. */
  owners: RequirementOwner[];
}

/** True only when `satisfied` is true: absent means nobody has answered. */
export function isSatisfied(requirement: Requirement): boolean {
  return requirement.satisfied === true;
}

export function elementOwner(element: Element, satisfied: boolean): RequirementOwner {
  return {
    elementId: element.id,
    elementName: element.name,
    snippetId: element.snippetId ?? null,
    satisfied,
  };
}

function requiresOf(element: Element): Requirement[] {
  return Array.isArray(element.requires) ? element.requires : [];
}

/**
 * Replaces the element's whole `requires` list with one entry per given role, in order; a role in
 * `satisfiedRoles` is marked satisfied, the others are left unanswered.
 */
export function writeRequirements(
  tree: ElementTree,
  id: string,
  roles: readonly string[],
  satisfiedRoles: readonly string[],
): ElementTree {
  const element = findElement(tree, id);
  if (element === null) return tree;
  const satisfied = new Set(satisfiedRoles);
  const requires: Requirement[] = roles.map((role) =>
    satisfied.has(role)
      ? { role, reason: `${element.id} requires ${role}.`, satisfied: true }
      : { role, reason: `${element.id} requires ${role}.` },
  );
  return withElements(tree, [{ ...element, requires } as Element]);
}

/** Marks the role satisfied on every element that still waits for it; unchanged when none does. */
export function satisfyRole(tree: ElementTree, role: string): ElementTree {
  const changed: Element[] = [];
  for (const element of treeOrder(tree)) {
    const requires = requiresOf(element);
    if (!requires.some((requirement) => requirement.role === role && !isSatisfied(requirement))) continue;
    const next = requires.map((requirement) =>
      requirement.role === role ? { ...requirement, satisfied: true } : requirement,
    );
    changed.push({ ...element, requires: next } as Element);
  }
  return changed.length === 0 ? tree : withElements(tree, changed);
}

/** One entry per role, in the order roles are first declared in document order. */
export function requirementsByRole(tree: ElementTree): RoleRequirements[] {
  const byRole = new Map<string, RoleRequirements>();
  for (const element of treeOrder(tree)) {
    for (const requirement of requiresOf(element)) {
      if (typeof requirement?.role !== 'string') continue;
      let entry = byRole.get(requirement.role);
      if (entry === undefined) {
        entry = { role: requirement.role, linkage: isLinkageRole(requirement.role), satisfied: false, owners: [] };
        byRole.set(requirement.role, entry);
      }
      const satisfied = isSatisfied(requirement);
      entry.owners.push(elementOwner(element, satisfied));
      if (satisfied) entry.satisfied = true;
    }
  }
  return [...byRole.values()];
}

export function unsatisfiedRoles(tree: ElementTree): RoleRequirements[] {
  return requirementsByRole(tree).filter((entry) => !entry.satisfied);
}

/**
 * The roles that forbid removing the given elements: a role blocks when it is not a linked role, an owner
 * inside the removed subtrees carries it (satisfied), and an owner outside still wants it. Removing a
 * wanter is never blocked.
 */
export function requirementBlockers(tree: ElementTree, ids: readonly string[]): RoleRequirements[] {
  const removed = new Set<string>();
  for (const id of ids) for (const element of subtreeOrder(tree, id)) removed.add(element.id);
  if (removed.size === 0) return [];
  return requirementsByRole(tree).filter(
    (entry) =>
      !entry.linkage &&
      entry.owners.some((owner) => removed.has(owner.elementId) && owner.satisfied) &&
      entry.owners.some((owner) => !removed.has(owner.elementId) && !owner.satisfied),
  );
}

/** "This cannot be removed. " and one clause per blocking role naming the elements that still want it. */
export function blockerText(blockers: readonly Pick<RoleRequirements, 'role' | 'owners'>[]): string {
  const clauses = blockers.map((blocker) => {
    const wanting = blocker.owners.filter((owner) => !owner.satisfied);
    const owners = wanting.length > 0 ? wanting : blocker.owners;
    return `${blocker.role} is still required by ${owners.map((owner) => owner.elementName).join(', ')}`;
  });
  return `This cannot be removed. ${clauses.join('. ')}.`;
}
