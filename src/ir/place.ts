// Placing a library snippet on a page (what a drop costs before it lands, and the insertion with default
// parameters and requirements) and removing an element when its requirements allow it.

import { removeElementCascade } from './bindingTree';
import type { SnippetRegistry, SnippetV2 } from '../corpus/snippetRecord';
import { asSnippetId, type ElementId } from './ids';
import { createElement } from './insert';
import { ownValue, setOwn } from './own';
import { isRefused, NOT_REFUSED, type Refusable } from './refusal';
import { blockerText, requirementBlockers, type RoleRequirements } from './requirements';
import { writeRequirements } from './requirements';
import { detectConflicts, type ResolverError } from '../corpus/snippetConflicts';
import {
  BACKEND_CARRIED_ROLES,
  dependencyOffering,
  isLinkageRole,
  provisionFor,
  requirementsForSnippet,
  transitiveRequirements,
  type DependencyOffering,
} from '../corpus/snippetNeeds';
import type { ElementTree, JsonObject } from './types';
import { findElement, treeOrder } from './walk';

export interface PlacementPlan {
  /** Dependencies the page must carry and does not; each can be offered inline. */
  missing: DependencyOffering[];
  /** Dependencies the server supplies: reported, never offered. */
  hostProvided: DependencyOffering[];
  /** Exclusivity conflicts that name the snippet being placed. */
  conflicts: ResolverError[];
}

export interface PlacementRequest {
  snippet: SnippetV2;
  parentId: ElementId;
  index?: number;
  /** Defaults to the record's name. */
  name?: string;
  /** Roles the user accepts the page will carry, satisfied as the element lands. */
  accept?: readonly string[];
  /** Records against which requirements naming other snippets resolve. */
  registry?: SnippetRegistry;
}

export interface PlacementResult extends Refusable {
  tree: ElementTree;
  /** The created element, or null when refused. */
  id: ElementId | null;
}

/** A removal: refused while a requirement blocks it; not refused but not removed when there was nothing to take. */
export interface RemoveOutcome extends Refusable {
  tree: ElementTree;
  removed: boolean;
  /** Empty unless a requirement blocked the removal. */
  blockers: RoleRequirements[];
}

/** Nothing removed and nothing refused: the tree as it was. */
export function nothingRemoved(tree: ElementTree): RemoveOutcome {
  return { tree, removed: false, blockers: [], refused: NOT_REFUSED };
}

/** The removal refused because placed records still want what it would take away. */
export function blockedRemoval(tree: ElementTree, blockers: RoleRequirements[]): RemoveOutcome {
  return { tree, removed: false, blockers, refused: blockerText(blockers) };
}

/** Every distinct snippet record placed on the page, in document order of first appearance. */
export function placedRecords(tree: ElementTree, registry: SnippetRegistry): SnippetV2[] {
  const out: SnippetV2[] = [];
  const seen = new Set<string>();
  for (const element of treeOrder(tree)) {
    const id = element.snippetId;
    if (typeof id !== 'string' || seen.has(id)) continue;
    const record = ownValue(registry, id);
    if (record === undefined) continue;
    seen.add(id);
    out.push(record);
  }
  return out;
}

/** What placing the snippet would ask of the page, computed before anything changes. */
export function planPlacement(tree: ElementTree, registry: SnippetRegistry, snippet: SnippetV2): PlacementPlan {
  const carried = new Set<string>();
  for (const element of treeOrder(tree)) {
    for (const requirement of Array.isArray(element.requires) ? element.requires : []) {
      if (requirement?.satisfied === true) carried.add(requirement.role);
    }
  }
  const missing: DependencyOffering[] = [];
  const hostProvided: DependencyOffering[] = [];
  const considered = new Set<string>();
  for (const requirement of transitiveRequirements(snippet, registry)) {
    const role = requirement.role;
    if (carried.has(role) || considered.has(role)) continue;
    considered.add(role);
    // A role naming a held snippet is answered by placing that snippet, not by adding a resource.
    if (ownValue(registry, role) !== undefined && !isLinkageRole(role)) continue;
    const provision = provisionFor(role);
    if (provision === 'host') hostProvided.push(dependencyOffering(role));
    else if (provision === 'page') missing.push(dependencyOffering(role));
  }
  // A second copy of a record already on the page is the same record, not a rival claimant.
  const placed = placedRecords(tree, registry);
  const records = placed.some((record) => record.id === snippet.id) ? placed : [...placed, snippet];
  const conflicts = detectConflicts(records).filter((conflict) => conflict.culprits.includes(snippet.id));
  return { missing, hostProvided, conflicts };
}

/**
 * The record's parameter defaults as one element's own values. A default that is null, absent or a number
 * that is not finite becomes the empty string, so a control always has something to render.
 */
export function defaultParamsFor(snippet: SnippetV2): JsonObject {
  const params: JsonObject = {};
  const parameters = Array.isArray(snippet.parameters) ? snippet.parameters : [];
  for (const parameter of parameters) {
    if (typeof parameter?.name !== 'string') continue;
    const value = parameter.default;
    const usable =
      value === null || value === undefined || (typeof value === 'number' && !Number.isFinite(value)) ? '' : value;
    setOwn(params, parameter.name, usable);
  }
  return params;
}

/** The roles placing the snippet declares: its own, or with a registry its transitive ones, in order. */
export function requirementsFor(snippet: SnippetV2, registry?: SnippetRegistry): string[] {
  const specs = registry === undefined ? requirementsForSnippet(snippet) : transitiveRequirements(snippet, registry);
  return specs.map((spec) => spec.role);
}

/** Inserts the snippet's element with its default parameters and requirements, as one tree. */
export function placeSnippetIn(tree: ElementTree, request: PlacementRequest): PlacementResult {
  const { snippet } = request;
  const snippetId = asSnippetId(snippet.id);
  if (snippetId === null)
    return { tree, id: null, refused: `${String(snippet.id)} is not a usable snippet identifier.` };
  if (findElement(tree, request.parentId) === null) {
    return { tree, id: null, refused: `${request.parentId} is not in the tree.` };
  }
  const created = createElement(tree, request.parentId, 'snippet', request.index, {
    name: request.name ?? snippet.name,
    params: defaultParamsFor(snippet),
    snippetId,
  });
  if (isRefused(created)) return { tree, id: null, refused: created.refused };

  const roles = requirementsFor(snippet, request.registry);
  // Roles the user accepted, every role the corpus carries a pinned copy of, and the server roles the generated
  // backend itself stands on, land satisfied.
  const satisfied = roles.filter(
    (role) =>
      (request.accept ?? []).includes(role) || provisionFor(role) === 'vendor' || BACKEND_CARRIED_ROLES.has(role),
  );
  return { tree: writeRequirements(created.tree, created.id, roles, satisfied), id: created.id, refused: NOT_REFUSED };
}

/**
 * Removes an element and its subtree through the binding cascade, unless a requirement forbids it. A
 * removal that changes nothing (the root, a missing id, an element whose parent is missing) answers
 * removed false with the very same tree.
 */
export function tryRemoveIn(tree: ElementTree, id: string): RemoveOutcome {
  const blockers = requirementBlockers(tree, [id]);
  if (blockers.length > 0) return blockedRemoval(tree, blockers);
  if (id === tree.root || findElement(tree, id) === null) return nothingRemoved(tree);
  const outcome = removeElementCascade(tree, id);
  if (outcome.tree === tree) return nothingRemoved(tree);
  return { tree: outcome.tree, removed: true, blockers: [], refused: NOT_REFUSED };
}
