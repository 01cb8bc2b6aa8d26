// Pure rules the element actions share: bag equality, the style seam every base-bag write goes through,
// the region rule for children placed into a snippet's named region, and the published-property list.

import type { SnippetV2 } from '../corpus/snippetRecord';
import { setStateStyle, setStyle, type StyleDeclarations } from '../ir/edit';
import { freeBoxDeclarations, isFreeBox, withDerivedFreeBoxScope } from '../ir/freebox';
import { withElements } from '../ir/insert';
import { hasOwn, ownValue, setOwn } from '../ir/own';
import type { Element, ElementState, ElementTree, StyleMap } from '../ir/types';
import { compareCodePoints, findElement } from '../ir/walk';

/** Equal by value: the same keys (order ignored), arrays element by element in order, objects recursively. */
export function jsonEqual(left: unknown, right: unknown): boolean {
  if (left === right) return true;
  if (Array.isArray(left) || Array.isArray(right)) {
    if (!Array.isArray(left) || !Array.isArray(right) || left.length !== right.length) return false;
    return left.every((item, index) => jsonEqual(item, right[index]));
  }
  if (typeof left !== 'object' || typeof right !== 'object' || left === null || right === null) return false;
  const leftKeys = Object.keys(left);
  const rightKeys = Object.keys(right);
  if (leftKeys.length !== rightKeys.length) return false;
  return leftKeys.every(
    (key) =>
      hasOwn(right, key) && jsonEqual((left as Record<string, unknown>)[key], (right as Record<string, unknown>)[key]),
  );
}

/** The declarations that would change the bag: an absent or null value equals an absent property. */
export function changedDeclarations(bag: StyleMap | undefined, declarations: StyleDeclarations): StyleDeclarations {
  const held = bag ?? {};
  const remaining: StyleDeclarations = {};
  for (const property of Object.keys(declarations)) {
    const value = declarations[property];
    const current = ownValue(held, property);
    const same = value === null || value === undefined ? current === undefined : current === value;
    if (!same) setOwn(remaining, property, value);
  }
  return remaining;
}

/**
 * The style seam: a free box's declarations first pass its edge rule; declarations the bag already holds
 * are dropped; what remains is written; and a free box's published list is re-derived from its bag, so a
 * drag that reports the same width on every frame costs nothing.
 */
export function writeStyle(tree: ElementTree, id: string, declarations: StyleDeclarations): ElementTree {
  const element = findElement(tree, id);
  if (element === null) return tree;
  const free = isFreeBox(element);
  const remaining = changedDeclarations(element.style, free ? freeBoxDeclarations(declarations) : declarations);
  let next = Object.keys(remaining).length > 0 ? setStyle(tree, id, remaining) : tree;
  if (free) next = withDerivedFreeBoxScope(next, id);
  return next;
}

/** The same filtering against one state's bag; no free-box rules. */
export function writeStateStyle(
  tree: ElementTree,
  id: string,
  state: ElementState,
  declarations: StyleDeclarations,
): ElementTree {
  const element = findElement(tree, id);
  if (element === null) return tree;
  const remaining = changedDeclarations(element.states?.[state], declarations);
  return Object.keys(remaining).length > 0 ? setStateStyle(tree, id, state, remaining) : tree;
}

/**
 * Whether a child may be placed into the named region of `parentId`: null when it may (an absent or empty
 * name always may), else the sentence.
 */
export function regionRefusal(
  tree: ElementTree,
  snippets: Readonly<Record<string, SnippetV2>>,
  parentId: string,
  region: string | null | undefined,
): string | null {
  if (region === undefined || region === null || region === '') return null;
  const parent = findElement(tree, parentId);
  if (parent === null) return `${parentId} is not in the tree.`;
  if (parent.type !== 'snippet') {
    return `${parent.name} (${parent.id}) is not a snippet, so it declares no region called ${region}.`;
  }
  const record = parent.snippetId === undefined ? undefined : ownValue(snippets, parent.snippetId);
  if (record === undefined) {
    return `The record for ${parent.name} (${parent.id}) is not registered, so its region ${region} cannot be confirmed.`;
  }
  const regions = Array.isArray(record.regions) ? record.regions : [];
  if (regions.some((each) => each?.name === region)) return null;
  const names = regions.map((each) => each.name).join(', ');
  return `${record.name} declares no region called ${region}. Its regions are ${names === '' ? 'none' : names}.`;
}

/** The element's published list with the property added or removed; the same tree when nothing changes. */
export function withPublished(tree: ElementTree, id: string, property: string, published: boolean): ElementTree {
  const element = findElement(tree, id);
  if (element === null) return tree;
  const current = Array.isArray(element.scope) ? element.scope : undefined;
  const kept = (current ?? []).filter((name) => name !== property);
  if (published) kept.push(property);
  const next = [...new Set(kept)].sort(compareCodePoints);
  if (next.length === 0) {
    if (current === undefined) return tree;
    const { scope: _dropped, ...rest } = element;
    void _dropped;
    return withElements(tree, [rest as Element]);
  }
  if (current !== undefined && current.length === next.length && current.every((name, i) => name === next[i]))
    return tree;
  return withElements(tree, [{ ...element, scope: next } as Element]);
}
