// The element records of a page in their stored order, read once per tree: several review rules scan them, and
// ordering the map's entries is the costly part of a scan. The records are read as they are, damaged or not.

import type { ElementTree } from '../../ir/types';

const memo = new WeakMap<object, ReadonlyArray<readonly [string, unknown]>>();

/** Every (key, record) pair of the element map in its stored order. */
export function storedEntries(tree: ElementTree): ReadonlyArray<readonly [string, unknown]> {
  const kept = memo.get(tree.elements);
  if (kept !== undefined) return kept;
  const pairs = tree.elements.keys().map((key) => [key, tree.elements.get(key)] as const);
  memo.set(tree.elements, pairs);
  return pairs;
}
