// The structural check every seam that reads or writes a whole tree runs (the page loader, the version
// store and restore). It looks only at `root`, `version`, `elements`, `children` and `parent`; a tree that
// passes can be walked in both directions without looping.

import { isValidElementId } from './ids';
import { hasOwn, isPlainRecord } from './own';
import type { ElementTreeRecord } from './types';

/** A value as it reads in a refusal: objects as JSON, the rest as written. */
export function asText(value: unknown): string {
  if (typeof value === 'object' && value !== null) {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

function jsonText(value: unknown): string {
  // A child value may be anything JSON can hold; undefined never comes out of a parsed file.
  return value === undefined ? 'undefined' : (JSON.stringify(value) ?? String(value));
}

/** The first structural defect of a would-be tree as a sentence, or null when it is sound. */
export function treeShapeIssue(value: unknown): string | null {
  if (!isPlainRecord(value)) return 'The page tree is not an object, so it cannot be a tree.';
  const root = value.root;
  if (typeof root !== 'string' || root === '') return 'The page tree names no root element.';
  if (value.version !== 1) {
    return `The page tree declares schema version ${asText(value.version)}, and only version 1 can be loaded.`;
  }
  const elements = value.elements;
  if (!isPlainRecord(elements)) return 'The page tree carries no element map.';
  if (!hasOwn(elements, root)) return `The page tree's root ${root} is not among its elements.`;

  const keys = Object.keys(elements);
  for (const id of keys) {
    if (!isValidElementId(id)) return `The element id ${JSON.stringify(id)} does not match the id grammar.`;
    const element = elements[id];
    if (!isPlainRecord(element)) return `The element ${id} is not an object.`;
    const children = element.children;
    if (!Array.isArray(children)) return `The element ${id} declares no children list.`;
    for (const child of children as unknown[]) {
      if (!isValidElementId(child))
        return `The element ${id} names a child ${jsonText(child)} that is not an element id.`;
      if (!hasOwn(elements, child)) return `The element ${id} names the child ${child}, which the tree does not hold.`;
      const childElement = elements[child];
      if (isPlainRecord(childElement) && childElement.parent !== undefined && childElement.parent !== id) {
        return `The element ${child} is a child of ${id} but names ${asText(childElement.parent)} as its parent.`;
      }
    }
    if (element.parent !== undefined) {
      if (!isValidElementId(element.parent)) return `The element ${id} names a parent that is not an element id.`;
      if (!hasOwn(elements, element.parent)) {
        return `The element ${id} names the parent ${element.parent}, which the tree does not hold.`;
      }
    }
  }

  const rootElement = elements[root] as Record<string, unknown>;
  if (rootElement.parent !== undefined) {
    return `The root ${root} declares a parent, and only a non-root element may have one.`;
  }

  // Every element is now an object with a children list of held ids, and every parent names a held id.
  const parentOf = (id: string): string | undefined =>
    (elements[id] as Record<string, unknown>).parent as string | undefined;
  // An entry whose ancestor chain is known to end is not followed again, which keeps a deep chain linear
  // and reports exactly what following every chain from scratch would.
  const ends = new Set<string>();
  for (const start of keys) {
    const seen = new Set<string>();
    let current: string | undefined = start;
    while (current !== undefined && !ends.has(current)) {
      if (seen.has(current)) return `The page tree runs in a circle: ${current} is its own ancestor.`;
      seen.add(current);
      current = parentOf(current);
    }
    for (const id of seen) ends.add(id);
  }

  const childrenOf = (id: string): string[] => (elements[id] as Record<string, unknown>).children as string[];
  const done = new Set<string>();
  const visiting = new Set<string>();
  for (const start of keys) {
    if (done.has(start)) continue;
    const stack: Array<{ id: string; next: number }> = [{ id: start, next: 0 }];
    visiting.add(start);
    while (stack.length > 0) {
      const top = stack[stack.length - 1];
      const children = childrenOf(top.id);
      if (top.next < children.length) {
        const child = children[top.next];
        top.next += 1;
        if (visiting.has(child)) {
          return `The page tree runs in a circle: ${child} is reached again through its own descendants.`;
        }
        if (done.has(child)) continue;
        visiting.add(child);
        stack.push({ id: child, next: 0 });
      } else {
        stack.pop();
        visiting.delete(top.id);
        done.add(top.id);
      }
    }
  }
  return null;
}

/** Raises an error carrying the shape check's sentence. */
export function assertTreeShape(value: unknown): asserts value is ElementTreeRecord {
  const issue = treeShapeIssue(value);
  if (issue !== null) throw new Error(issue);
}
