// Vitest's set-up for every test file: an element map compares by its entries, as the record it stands for
// would, whatever shape its trie took; a map also equals a plain record of the same entries.

import { expect } from 'vitest';

import { PersistentMap } from './ir/elementMap';

function asEntries(value: unknown): Record<string, unknown> | undefined {
  if (value instanceof PersistentMap) return value.toRecord();
  return undefined;
}

type Tester = Parameters<typeof expect.addEqualityTesters>[0][number];

expect.addEqualityTesters([
  function persistentMapEquality(this: ThisParameterType<Tester>, a: unknown, b: unknown, customTesters: Tester[]) {
    const left = asEntries(a);
    const right = asEntries(b);
    if (left === undefined && right === undefined) return undefined;
    const plain = (value: unknown) => typeof value === 'object' && value !== null && !Array.isArray(value);
    if (left === undefined && !plain(a)) return false;
    if (right === undefined && !plain(b)) return false;
    return this.equals(left ?? a, right ?? b, customTesters);
  },
]);
