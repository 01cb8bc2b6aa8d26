// Edits of one element's own fields: its alias, its style bags, its container layout, and the page's
// mobile flag. Each answers the very same tree when there is nothing to change.

import { withElements } from './insert';
import { copyRecord, setOwn } from './own';
import type { ContainerLayoutState, CssValue, Element, ElementState, ElementTree, StyleMap } from './types';
import { effectiveMobileEnabled, findElement } from './walk';

export const MIN_GRID_COLUMNS = 1;
export const MAX_GRID_COLUMNS = 12;

/** A property mapped to a value sets it; mapped to null (or nothing) removes it. */
export type StyleDeclarations = { [property: string]: CssValue | null | undefined };

function applyDeclarations(bag: StyleMap, declarations: StyleDeclarations): StyleMap {
  const next = copyRecord(bag);
  for (const property of Object.keys(declarations)) {
    const value = declarations[property];
    if (value === null || value === undefined) delete next[property];
    else setOwn(next, property, value);
  }
  return next;
}

/** Unchanged when the id is missing or the name is already the same; aliases may collide. */
export function renameElement(tree: ElementTree, id: string, name: string): ElementTree {
  const element = findElement(tree, id);
  if (element === null || element.name === name) return tree;
  return withElements(tree, [{ ...element, name } as Element]);
}

/**
 * Applies declarations to the base bag. Answers a new tree for a held element even when nothing changed:
 * the store's wrapper filters unchanged declarations first.
 */
export function setStyle(tree: ElementTree, id: string, declarations: StyleDeclarations): ElementTree {
  const element = findElement(tree, id);
  if (element === null) return tree;
  const style = applyDeclarations(element.style ?? {}, declarations);
  return withElements(tree, [{ ...element, style } as Element]);
}

function withStates(element: Element, state: ElementState, bag: StyleMap | null): Element {
  const states = { ...(element.states ?? {}) };
  if (bag === null || Object.keys(bag).length === 0) delete states[state];
  else states[state] = bag;
  const next = { ...element, states } as Element;
  // Never an empty object: a state with no declarations, and `states` with no state, are removed.
  if (Object.keys(states).length === 0) delete next.states;
  return next;
}

/** The same as `setStyle` on one state's bag. The base bag is never read or written. */
export function setStateStyle(
  tree: ElementTree,
  id: string,
  state: ElementState,
  declarations: StyleDeclarations,
): ElementTree {
  const element = findElement(tree, id);
  if (element === null) return tree;
  const bag = applyDeclarations(element.states?.[state] ?? {}, declarations);
  return withElements(tree, [withStates(element, state, bag)]);
}

/** Drops one state's bag; unchanged when the element declares none for it. */
export function clearState(tree: ElementTree, id: string, state: ElementState): ElementTree {
  const element = findElement(tree, id);
  if (element === null || element.states?.[state] === undefined) return tree;
  return withElements(tree, [withStates(element, state, null)]);
}

/** Not a finite number gives 1; otherwise rounded down and held to 1 through 12. */
export function clampGridColumns(value: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return MIN_GRID_COLUMNS;
  return Math.min(MAX_GRID_COLUMNS, Math.max(MIN_GRID_COLUMNS, Math.floor(value)));
}

export function setLayout(tree: ElementTree, id: string, layout: ContainerLayoutState): ElementTree {
  const element = findElement(tree, id);
  if (element === null) return tree;
  const next: ContainerLayoutState = { mode: layout.mode };
  if (layout.columns !== undefined) next.columns = clampGridColumns(layout.columns);
  // An element without a layout asks for a stack with no column count.
  const current = element.layout ?? { mode: 'stack' };
  if (current.mode === next.mode && current.columns === next.columns) return tree;
  return withElements(tree, [{ ...element, layout: next } as Element]);
}

/** Writes `mobileEnabled` explicitly; unchanged when the effective value is already the one asked for. */
export function setMobileEnabled(tree: ElementTree, enabled: boolean): ElementTree {
  if (effectiveMobileEnabled(tree) === enabled) return tree;
  return { ...tree, mobileEnabled: enabled };
}
