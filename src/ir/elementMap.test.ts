import { describe, expect, it } from 'vitest';

import { PersistentMap } from './elementMap';
import { seededRandom } from './testSupport';

describe('the persistent map', () => {
  it('agrees with a plain record over random writes and deletes, and never changes an older version', () => {
    for (const seed of [1, 2, 3]) {
      const next = seededRandom(seed);
      // Few distinct keys, so writes replace and deletes hit; "__proto__" and "constructor" are keys like any other.
      const keys = ['__proto__', 'constructor', ...Array.from({ length: 300 }, (_, i) => `D-1-T-${i}`)];
      let map = PersistentMap.empty<number>();
      const model = new Map<string, number>();
      const versions: Array<[PersistentMap<number>, Array<[string, number]>]> = [];
      for (let step = 0; step < 3000; step += 1) {
        const key = keys[Math.floor(next() * keys.length)];
        if (next() < 0.3) {
          map = map.delete(key);
          model.delete(key);
        } else {
          map = map.set(key, step);
          model.set(key, step);
        }
        if (step % 250 === 0) versions.push([map, [...model]]);
      }
      // A Map enumerates in insertion order with replaced values in place, as a record does.
      expect(map.size).toBe(model.size);
      expect(map.keys()).toEqual([...model.keys()]);
      expect(map.values()).toEqual([...model.values()]);
      for (const key of keys) expect(map.get(key), key).toBe(model.get(key));
      for (const [old, entries] of versions) expect(old.keys()).toEqual(entries.map(([key]) => key));
      const record = map.toRecord();
      expect(Object.keys(record)).toEqual([...model.keys()]);
      expect(Object.getPrototypeOf(record)).toBe(Object.prototype);
    }
  });

  it('answers the very map for a write of the same value and a delete of a missing key', () => {
    const map = PersistentMap.fromRecord({ a: 1, b: 2 });
    expect(map.set('a', 1)).toBe(map);
    expect(map.delete('zz')).toBe(map);
    expect(map.get(42 as unknown as string)).toBeUndefined();
    expect(JSON.stringify({ elements: map })).toBe('{"elements":{"a":1,"b":2}}');
  });

  it('keeps keys whose hashes collide apart', () => {
    // Enough keys that some share their first levels; every one still reads back.
    let map = PersistentMap.empty<string>();
    const keys = Array.from({ length: 20000 }, (_, i) => `k${i}`);
    for (const key of keys) map = map.set(key, key);
    for (const key of keys) expect(map.get(key)).toBe(key);
    for (const key of keys.slice(0, 19990)) map = map.delete(key);
    expect(map.keys()).toEqual(keys.slice(19990));
  });
});

describe('the difference of two maps', () => {
  it('reports exactly the keys written, replaced or deleted since, with their places, whatever the shape of either trie', () => {
    const next = seededRandom(7);
    let base = PersistentMap.empty<number>();
    for (let i = 0; i < 5000; i += 1) base = base.set(`D-1-T-${i}`, i);
    for (const edits of [0, 1, 3, 40, 4000]) {
      let changed = base;
      const expected = new Map<string, [number | undefined, number | undefined, number, number]>();
      for (let i = 0; i < edits; i += 1) {
        const key = `D-1-T-${Math.floor(next() * 6000)}`;
        const roll = next();
        changed = roll < 0.3 ? changed.delete(key) : changed.set(key, 100000 + i);
      }
      for (const key of new Set([...base.keys(), ...changed.keys()])) {
        if (base.get(key) !== changed.get(key))
          expected.set(key, [base.get(key), changed.get(key), base.orderOf(key), changed.orderOf(key)]);
      }
      const seen = new Map<string, [number | undefined, number | undefined, number, number]>();
      base.diff(changed, (key, mine, theirs, mineOrder, theirOrder) =>
        seen.set(key, [mine, theirs, mineOrder, theirOrder]),
      );
      expect(seen).toEqual(expected);
    }
  });
});

describe('reading a map often', () => {
  it('answers the same through its index, frozen or not, and an older version keeps its own answers', () => {
    let map = PersistentMap.empty<number>();
    for (let i = 0; i < 200; i += 1) map = map.set(`k${i}`, i);
    const frozen = Object.freeze(map);
    for (let round = 0; round < 5; round += 1)
      for (let i = 0; i < 220; i += 1) expect(frozen.get(`k${i}`)).toBe(i < 200 ? i : undefined);
    const next = frozen.set('k3', -3).delete('k4');
    for (let round = 0; round < 5; round += 1) {
      expect(next.get('k3')).toBe(-3);
      expect(next.has('k4')).toBe(false);
      expect(frozen.get('k3')).toBe(3);
    }
    for (let i = 0; i < 400; i += 1) next.get(`k${i % 200}`);
    expect(next.get('k3')).toBe(-3);
    expect(next.has('k4')).toBe(false);
    expect(Object.keys(next)).not.toContain('cache');
  });

  it('answers the same when indexed ahead of a full read, and the next version is not indexed from it', () => {
    for (const size of [10, 200]) {
      let map = PersistentMap.empty<number>();
      for (let i = 0; i < size; i += 1) map = map.set(`k${i}`, i);
      map = map.set('__proto__', -1);
      Object.freeze(map).prepareFullRead();
      for (let i = 0; i < size + 5; i += 1) expect(map.get(`k${i}`)).toBe(i < size ? i : undefined);
      expect([map.get('__proto__'), map.has('__proto__'), map.has('constructor')]).toEqual([-1, true, false]);
      const next = map.set('k1', 100).delete('k2');
      next.prepareFullRead();
      expect([next.get('k1'), next.has('k2'), map.get('k1'), map.has('k2')]).toEqual([100, false, 1, true]);
    }
  });
});
