// A persistent map from text keys to values: a hash array mapped trie, 32 ways per level. An edit copies only
// the path from the root to the changed entry (at most seven small arrays), so a page of 10,000 elements costs
// the same per edit as a page of 100, and every version of the map shares all it did not change with the
// others. Keys are ordinary data: "__proto__" is a key like any other.
//
// Each entry remembers when its key first entered the map, so the map can answer its entries in the order a
// plain record would enumerate them (first insertion first, a replaced value keeping its place). That order
// is what a saved page is written in, so a page loaded and saved again gives the same bytes.
//
// Not promised: iteration order of `forEach` (trie order); only `ordered` follows insertion order.

const BITS = 5;
const WIDTH = 1 << BITS;
const MASK = WIDTH - 1;
/** Below this depth the 32-bit hash is spent; entries with equal hashes share one collision list. */
const MAX_SHIFT = 30;
/** Reads of one version before it builds a plain index (and never fewer than its size). */
const INDEX_AFTER_READS = 64;

/** An entry: key, value and its insertion ticket. */
class Leaf<V> {
  constructor(
    readonly hash: number,
    readonly key: string,
    readonly value: V,
    readonly seq: number,
  ) {}
}

/** Keys whose hashes are equal through every level. */
class Collision<V> {
  constructor(
    readonly hash: number,
    readonly leaves: readonly Leaf<V>[],
  ) {}
}

/** A level of the trie: a bitmap of occupied slots and the occupants, packed. */
class Branch<V> {
  constructor(
    readonly bitmap: number,
    readonly slots: readonly Slot<V>[],
  ) {}
}

type Slot<V> = Leaf<V> | Collision<V> | Branch<V>;

/** FNV-1a over UTF-16 code units, then a final mix so neighbouring ids spread across the first level. */
function hashOf(key: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < key.length; i += 1) {
    h ^= key.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  return h >>> 0;
}

function popcount(x: number): number {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  x = (x + (x >>> 4)) & 0x0f0f0f0f;
  return Math.imul(x, 0x01010101) >>> 24;
}

function fragment(hash: number, shift: number): number {
  return (hash >>> shift) & MASK;
}

function lookup<V>(node: Slot<V> | null, hash: number, key: string): Leaf<V> | undefined {
  let shift = 0;
  for (;;) {
    if (node === null) return undefined;
    if (node instanceof Leaf) return node.key === key ? node : undefined;
    if (node instanceof Collision) {
      if (node.hash !== hash) return undefined;
      for (const leaf of node.leaves) if (leaf.key === key) return leaf;
      return undefined;
    }
    const bit = 1 << fragment(hash, shift);
    if ((node.bitmap & bit) === 0) return undefined;
    node = node.slots[popcount(node.bitmap & (bit - 1))];
    shift += BITS;
  }
}

/** Two leaves that collide at `shift` placed under new branches until their hashes part. */
function pair<V>(a: Leaf<V>, b: Leaf<V>, shift: number): Slot<V> {
  if (a.hash === b.hash || shift > MAX_SHIFT) return new Collision(a.hash, [a, b]);
  const fa = fragment(a.hash, shift);
  const fb = fragment(b.hash, shift);
  if (fa === fb) return new Branch(1 << fa, [pair(a, b, shift + BITS)]);
  return new Branch((1 << fa) | (1 << fb), fa < fb ? [a, b] : [b, a]);
}

function withSlot<V>(slots: readonly Slot<V>[], index: number, slot: Slot<V>): Slot<V>[] {
  const next = slots.slice();
  next[index] = slot;
  return next;
}

/** The node with `leaf` written in; `previous` learns whether the key was already held (and its entry). */
function insert<V>(node: Slot<V> | null, leaf: Leaf<V>, shift: number, previous: { leaf?: Leaf<V> }): Slot<V> {
  if (node === null) return leaf;
  if (node instanceof Leaf) {
    if (node.key === leaf.key) {
      previous.leaf = node;
      return leaf;
    }
    return pair(node, leaf, shift);
  }
  if (node instanceof Collision) {
    if (node.hash === leaf.hash) {
      const at = node.leaves.findIndex((each) => each.key === leaf.key);
      if (at >= 0) {
        previous.leaf = node.leaves[at];
        const leaves = node.leaves.slice();
        leaves[at] = leaf;
        return new Collision(node.hash, leaves);
      }
      return new Collision(node.hash, [...node.leaves, leaf]);
    }
    // A collision list sits where the hashes agreed so far; a parting hash gets a branch above it.
    const fc = fragment(node.hash, shift);
    const fl = fragment(leaf.hash, shift);
    if (fc === fl) return new Branch(1 << fc, [insert(node, leaf, shift + BITS, previous)]);
    return new Branch((1 << fc) | (1 << fl), fc < fl ? [node, leaf] : [leaf, node]);
  }
  const bit = 1 << fragment(leaf.hash, shift);
  const index = popcount(node.bitmap & (bit - 1));
  if ((node.bitmap & bit) === 0) {
    const slots = node.slots.slice();
    slots.splice(index, 0, leaf);
    return new Branch(node.bitmap | bit, slots);
  }
  const child = node.slots[index];
  const next = insert(child, leaf, shift + BITS, previous);
  return next === child ? node : new Branch(node.bitmap, withSlot(node.slots, index, next));
}

/** The node without `key`, or the very node when it does not hold it; null when nothing is left. */
function remove<V>(node: Slot<V>, hash: number, key: string, shift: number): Slot<V> | null {
  if (node instanceof Leaf) return node.key === key ? null : node;
  if (node instanceof Collision) {
    if (node.hash !== hash) return node;
    const leaves = node.leaves.filter((leaf) => leaf.key !== key);
    if (leaves.length === node.leaves.length) return node;
    return leaves.length === 1 ? leaves[0] : new Collision(hash, leaves);
  }
  const bit = 1 << fragment(hash, shift);
  if ((node.bitmap & bit) === 0) return node;
  const index = popcount(node.bitmap & (bit - 1));
  const child = node.slots[index];
  const next = remove(child, hash, key, shift + BITS);
  if (next === child) return node;
  if (next === null) {
    if (node.slots.length === 1) return null;
    const slots = node.slots.slice();
    slots.splice(index, 1);
    // A branch left with one leaf collapses into it, so the trie stays as shallow as its contents.
    if (slots.length === 1 && !(slots[0] instanceof Branch)) return slots[0];
    return new Branch(node.bitmap & ~bit, slots);
  }
  if (node.slots.length === 1 && !(next instanceof Branch)) return next;
  return new Branch(node.bitmap, withSlot(node.slots, index, next));
}

function visit<V>(node: Slot<V> | null, each: (leaf: Leaf<V>) => void): void {
  if (node === null) return;
  if (node instanceof Leaf) each(node);
  else if (node instanceof Collision) for (const leaf of node.leaves) each(leaf);
  else for (const slot of node.slots) visit(slot, each);
}

function leavesOf<V>(node: Slot<V> | null, into: Map<string, Leaf<V>>): Map<string, Leaf<V>> {
  visit(node, (leaf) => into.set(leaf.key, leaf));
  return into;
}

/**
 * Reports every key whose value differs between two tries, skipping every subtree the two share: the cost
 * follows the change, not the size of the map.
 */
function diffNodes<V>(
  a: Slot<V> | null,
  b: Slot<V> | null,
  shift: number,
  each: (key: string, before: V | undefined, after: V | undefined, beforeSeq: number, afterSeq: number) => void,
): void {
  if (a === b) return;
  if (a instanceof Branch && b instanceof Branch) {
    const bits = a.bitmap | b.bitmap;
    for (let fragmentIndex = 0; fragmentIndex < WIDTH; fragmentIndex += 1) {
      const bit = 1 << fragmentIndex;
      if ((bits & bit) === 0) continue;
      const left = (a.bitmap & bit) === 0 ? null : a.slots[popcount(a.bitmap & (bit - 1))];
      const right = (b.bitmap & bit) === 0 ? null : b.slots[popcount(b.bitmap & (bit - 1))];
      diffNodes(left, right, shift + BITS, each);
    }
    return;
  }
  // One key's entry written again: the pair a sweep leaves wherever it rewrote an entry.
  if (a instanceof Leaf && b instanceof Leaf && a.key === b.key) {
    if (a.value !== b.value) each(a.key, a.value, b.value, a.seq, b.seq);
    return;
  }
  // A leaf or a collision list on either side: the keys below this point are few or one side is new.
  const left = leavesOf(a, new Map());
  const right = leavesOf(b, new Map());
  for (const [key, leaf] of left) {
    const other = right.get(key);
    if (other === undefined) each(key, leaf.value, undefined, leaf.seq, -1);
    else if (other.value !== leaf.value) each(key, leaf.value, other.value, leaf.seq, other.seq);
  }
  for (const [key, leaf] of right) if (!left.has(key)) each(key, undefined, leaf.value, -1, leaf.seq);
}

/** An immutable map of text keys; every change answers a new map and leaves this one as it was. */
export class PersistentMap<V> {
  /**
   * A plain index of the entries, built once a version of the map has been read often: a compile looks up
   * every element several times, and a native map answers faster than hashing the key and walking the trie.
   * The map never changes, so the index never goes stale.
   */
  // Kept out of sight (not enumerable), so freezing or copying the map's fields never reaches it.
  declare private readonly cache: { reads: number; index: Map<string, V> | null };

  private constructor(
    private readonly trie: Slot<V> | null,
    /** The number of entries. */
    readonly size: number,
    private readonly nextSeq: number,
  ) {
    Object.defineProperty(this, 'cache', { value: { reads: 0, index: null }, enumerable: false });
  }

  private indexed(): Map<string, V> | null {
    const cache = this.cache;
    if (cache.index !== null) return cache.index;
    cache.reads += 1;
    if (cache.reads < INDEX_AFTER_READS || cache.reads < this.size) return null;
    return this.buildIndex();
  }

  private buildIndex(): Map<string, V> {
    const index = new Map<string, V>();
    visit(this.trie, (leaf) => index.set(leaf.key, leaf.value));
    this.cache.index = index;
    return index;
  }

  /**
   * Builds the plain index now when a reader is about to read every entry (a walk of the whole tree): the
   * reads would build it by their end anyway, and each read before it hashes its key into the trie. A fresh
   * version, such as every page a token rename rewrote, is read at the index's price from its first read.
   */
  prepareFullRead(): void {
    if (this.cache.index === null && this.size >= INDEX_AFTER_READS) this.buildIndex();
  }

  private static readonly EMPTY = new PersistentMap<never>(null, 0, 0);

  static empty<V>(): PersistentMap<V> {
    return PersistentMap.EMPTY as PersistentMap<V>;
  }

  /** A map of the record's own entries, in the record's own order. */
  static fromRecord<V>(record: Readonly<Record<string, V>>): PersistentMap<V> {
    let map = PersistentMap.empty<V>();
    for (const key of Object.keys(record)) map = map.set(key, record[key]);
    return map;
  }

  /** The value under `key`; undefined for a key the map does not hold (or one that is not text at all). */
  get(key: string): V | undefined {
    if (typeof key !== 'string') return undefined;
    const index = this.indexed();
    return index !== null ? index.get(key) : lookup(this.trie, hashOf(key), key)?.value;
  }

  has(key: string): boolean {
    if (typeof key !== 'string') return false;
    const index = this.indexed();
    return index !== null ? index.has(key) : lookup(this.trie, hashOf(key), key) !== undefined;
  }

  /** This map with `key` holding `value`; an existing key keeps its place in the insertion order. */
  set(key: string, value: V): PersistentMap<V> {
    const hash = hashOf(key);
    const held = lookup(this.trie, hash, key);
    if (held !== undefined && held.value === value) return this;
    const leaf = new Leaf(hash, key, value, held?.seq ?? this.nextSeq);
    const trie = insert(this.trie, leaf, 0, {});
    return held === undefined
      ? new PersistentMap(trie, this.size + 1, this.nextSeq + 1)
      : new PersistentMap(trie, this.size, this.nextSeq);
  }

  /** This map without `key`; the very map when it does not hold it. */
  delete(key: string): PersistentMap<V> {
    if (this.trie === null) return this;
    const trie = remove(this.trie, hashOf(key), key, 0);
    return trie === this.trie ? this : new PersistentMap(trie, this.size - 1, this.nextSeq);
  }

  /**
   * Every key whose value differs from `other`'s (held by one map only, or held by both with values that are
   * not the same object), in no promised order. Shared parts of the two tries are never visited.
   */
  diff(
    other: PersistentMap<V>,
    each: (key: string, mine: V | undefined, theirs: V | undefined, mineOrder: number, theirOrder: number) => void,
  ): void {
    diffNodes(this.trie, other.trie, 0, each);
  }

  /** The place `key` holds in the insertion order, or -1. */
  orderOf(key: string): number {
    return typeof key === 'string' ? (lookup(this.trie, hashOf(key), key)?.seq ?? -1) : -1;
  }

  /**
   * This map with `key` holding `value` at the place `order` in the insertion order: how an undo puts back an
   * entry where it stood, so the record written afterwards is the record written before.
   */
  restore(key: string, value: V, order: number): PersistentMap<V> {
    const hash = hashOf(key);
    const held = lookup(this.trie, hash, key);
    if (held !== undefined && held.value === value && held.seq === order) return this;
    const trie = insert(this.trie, new Leaf(hash, key, value, order), 0, {});
    return new PersistentMap(trie, held === undefined ? this.size + 1 : this.size, Math.max(this.nextSeq, order + 1));
  }

  /** Every entry, in no promised order: the cheapest full visit. */
  forEach(each: (value: V, key: string) => void): void {
    visit(this.trie, (leaf) => each(leaf.value, leaf.key));
  }

  /** The keys in insertion order. */
  keys(): string[] {
    return this.orderedLeaves().map((leaf) => leaf.key);
  }

  /** The values in insertion order. */
  values(): V[] {
    return this.orderedLeaves().map((leaf) => leaf.value);
  }

  /** A plain record of the entries in insertion order; "__proto__" stays an own key. */
  toRecord(): Record<string, V> {
    const out: Record<string, V> = {};
    for (const leaf of this.orderedLeaves()) {
      Object.defineProperty(out, leaf.key, { value: leaf.value, writable: true, enumerable: true, configurable: true });
    }
    return out;
  }

  /** JSON.stringify and the canonical writer see the record a saved page holds. */
  toJSON(): Record<string, V> {
    return this.toRecord();
  }

  private orderedLeaves(): Leaf<V>[] {
    const leaves: Leaf<V>[] = [];
    visit(this.trie, (leaf) => leaves.push(leaf));
    return leaves.sort((a, b) => a.seq - b.seq);
  }
}
