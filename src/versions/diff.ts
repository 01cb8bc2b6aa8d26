// The structural comparison shown before a restore: which elements the version would add, remove or change,
// compared field by field as canonical JSON. An element's name is an alias and never a change; a move between
// parents is one modification, not a removal and an addition.

import { writeTree } from '../ir/treeDoor';
import type { ElementTree } from '../ir/types';
import { compareCodePoints } from '../ir/walk';
import { canonicalJson } from './canonical';

export const COMPARED_FIELDS = [
  'type',
  'kind',
  'parent',
  'children',
  'style',
  'props',
  'params',
  'bindings',
  'requires',
  'mobile',
  'anchor',
  'layout',
  'schema',
  'snippetId',
] as const;

/** Fields whose difference is never a change. */
export const COSMETIC_FIELDS: readonly string[] = ['name'];

export interface ElementDiff {
  id: string;
  type: string;
  name: string;
  fields: string[];
}

export interface TreeDiff {
  added: ElementDiff[];
  removed: ElementDiff[];
  modified: ElementDiff[];
  unchanged: string[];
}

type Fields = Record<string, unknown>;

function elementsOf(tree: ElementTree): Record<string, Fields> {
  return writeTree(tree).elements as unknown as Record<string, Fields>;
}

const comparable = (value: unknown) => (value === undefined ? undefined : canonicalJson(value));

function entry(id: string, element: Fields, fields: string[] = []): ElementDiff {
  return { id, type: String(element.type), name: String(element.name ?? ''), fields };
}

/** "before" is the tree on the canvas, "after" the version to restore. */
export function diffTrees(before: ElementTree, after: ElementTree): TreeDiff {
  const was = elementsOf(before);
  const will = elementsOf(after);
  const beforeIds = Object.keys(was).sort(compareCodePoints);
  const afterIds = Object.keys(will).sort(compareCodePoints);
  const diff: TreeDiff = { added: [], removed: [], modified: [], unchanged: [] };
  for (const id of afterIds) if (!Object.hasOwn(was, id)) diff.added.push(entry(id, will[id]));
  for (const id of beforeIds) if (!Object.hasOwn(will, id)) diff.removed.push(entry(id, was[id]));
  for (const id of afterIds) {
    if (!Object.hasOwn(was, id)) continue;
    const fields = COMPARED_FIELDS.filter(
      (field) => !COSMETIC_FIELDS.includes(field) && comparable(was[id][field]) !== comparable(will[id][field]),
    );
    if (fields.length > 0) diff.modified.push(entry(id, will[id], [...fields]));
    else diff.unchanged.push(id);
  }
  return diff;
}

export function changedFieldsOf(before: ElementTree, after: ElementTree): string[] {
  const diff = diffTrees(before, after);
  return [...diff.added, ...diff.removed, ...diff.modified].flatMap((each) => each.fields);
}

export function describeTreeDiff(diff: TreeDiff): string {
  const total = diff.added.length + diff.removed.length + diff.modified.length;
  if (total === 0) return 'No structural changes. Restoring changes nothing that reaches the page.';
  return `${total} structural change(s): ${diff.added.length} added, ${diff.removed.length} removed, ${diff.modified.length} changed.`;
}
