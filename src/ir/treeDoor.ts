// The one door between a saved page tree and the tree the editor works on. `readTree` takes whatever was read
// from a file, a version or the host: it renames ids of the older prefix scheme, refuses a tree whose
// structure cannot be walked (answering the loader's sentence, never throwing), repairs what can be repaired field by field, and
// answers an in-memory tree whose elements live in a persistent map. `writeTree` answers the saved record,
// byte for byte what the same tree was saved as before it was read: elements in their saved order, every
// other field untouched.

import { PersistentMap } from './elementMap';
import { migrateTreeIds } from './migrate';
import { isPlainRecord } from './own';
import { NOT_REFUSED, type Answer } from './refusal';
import { treeShapeIssue } from './treeShape';
import type { Element, ElementTree, ElementTreeRecord } from './types';

/** Whether a value is an in-memory tree (its elements in the persistent map). */
export function isElementTree(value: unknown): value is ElementTree {
  return isPlainRecord(value) && value.elements instanceof PersistentMap;
}

/**
 * The in-memory tree of a saved record that passed `treeShapeIssue`, repaired where a field is of the wrong
 * kind: an element stored under a key other than its `id` takes the key it is stored under, since every
 * lookup and every write of the model goes by `id`; and every child is listed once, by one element. The shape
 * check admits a child listed twice, or by several elements when it names no parent; the walks of the model
 * trust a tree to list each child once. The listing kept is the one the page showed it under: the first in
 * document order (any listing of the root is dropped), and a child that names no parent takes that element.
 */
function repaired(record: ElementTreeRecord): TreeRead {
  const source = record.elements as Record<string, Element>;
  const keys = Object.keys(source);
  const root = record.root as string;
  const claimed = listers(source, keys, root);
  const fixed = new Map<string, Element>();
  const current = (key: string): Element => fixed.get(key) ?? source[key];
  for (const key of keys) if (source[key].id !== key) fixed.set(key, { ...source[key], id: key } as Element);
  let linked = false;
  for (const key of keys) {
    const children = source[key].children;
    const once = new Set<string>();
    const kept = children.filter((child) => {
      if (once.has(child) || claimed.get(child) !== key) return false;
      once.add(child);
      return true;
    });
    if (kept.length !== children.length) fixed.set(key, { ...current(key), children: kept } as Element);
    for (const child of kept) {
      if (current(child).parent !== undefined) continue;
      // The shape check refused a listing by any element but the one a child names: this child names none.
      fixed.set(child, { ...current(child), parent: key } as Element);
      linked = true;
    }
  }
  let elements = PersistentMap.empty<Element>();
  for (const key of keys) elements = elements.set(key, current(key));
  if (linked) {
    // A parent link the repair wrote may close a circle with one the file held.
    const issue = treeShapeIssue({ ...record, elements: elements.toRecord() });
    if (issue !== null) return { tree: null, refused: issue };
  }
  return { tree: { ...record, elements }, refused: NOT_REFUSED };
}

/** The element each child is first reached under in document order; an unreachable child, its first lister. */
function listers(source: Record<string, Element>, keys: readonly string[], root: string): Map<string, string> {
  const claimed = new Map<string, string>();
  const visited = new Set<string>();
  const stack: Array<[string, string | undefined]> = [[root, undefined]];
  while (stack.length > 0) {
    const [id, lister] = stack.pop() as [string, string | undefined];
    if (visited.has(id)) continue;
    visited.add(id);
    if (lister !== undefined) claimed.set(id, lister);
    const children = source[id].children;
    for (let i = children.length - 1; i >= 0; i -= 1) stack.push([children[i], id]);
  }
  for (const key of keys) {
    for (const child of source[key].children) if (child !== root && !claimed.has(child)) claimed.set(child, key);
  }
  return claimed;
}

/** A tree read from outside, or the loader's sentence why there is none. */
export type TreeRead = Answer<'tree', ElementTree>;

/**
 * The in-memory tree of a value read from outside, or a refusal carrying the shape check's sentence when
 * the structure cannot be walked (no root, a dangling child or parent, a circle, an id outside the grammar,
 * "__proto__" among them).
 */
export function readTree(value: unknown): TreeRead {
  if (isElementTree(value)) return { tree: value, refused: NOT_REFUSED };
  const migrated = migrateTreeIds(value);
  const issue = treeShapeIssue(migrated);
  if (issue !== null) return { tree: null, refused: issue };
  const read = repaired(migrated as ElementTreeRecord);
  return read.tree === null ? read : { tree: withRecordProps(read.tree), refused: NOT_REFUSED };
}

/**
 * The tree with props that are not a record (a hand-edited file) read as none, so nothing past the door
 * checks them again; the very tree when every element's props are a record.
 */
function withRecordProps(tree: ElementTree): ElementTree {
  let elements = tree.elements;
  tree.elements.forEach((element, key) => {
    const props: unknown = element.props;
    if (!isPlainRecord(props)) elements = elements.set(key, { ...element, props: {} } as Element);
  });
  return elements === tree.elements ? tree : { ...tree, elements };
}

/** The record the tree is saved, versioned and sent as. */
export function writeTree(tree: ElementTree): ElementTreeRecord {
  return { ...tree, elements: tree.elements.toRecord() as ElementTreeRecord['elements'] };
}

/**
 * Whether `readTree` answered the record's own values, field by field and element by element, with nothing
 * migrated or repaired: then the text the record was parsed from is a text of the tree.
 */
export function treeHoldsRecord(tree: ElementTree, record: unknown): boolean {
  if (!isPlainRecord(record) || !isPlainRecord(record.elements)) return false;
  const fields = Object.keys(record);
  const own = tree as unknown as Record<string, unknown>;
  if (fields.length !== Object.keys(tree).length) return false;
  for (const key of fields) if (key !== 'elements' && own[key] !== record[key]) return false;
  const elements = record.elements;
  const keys = Object.keys(elements);
  if (keys.length !== tree.elements.size) return false;
  for (const key of keys) if (tree.elements.get(key) !== elements[key]) return false;
  return true;
}

/**
 * The JSON text of the tree's record (`writeTree`), made a part at a time: every part holds at most
 * `elementsPerPart` elements, so a large tree's text can be made across several turns of a thread that must
 * stay responsive. The parts joined parse to the record `writeTree` answers, its fields in the same order.
 */
export function* treeRecordTextParts(tree: ElementTree, elementsPerPart: number): Generator<string> {
  let text = '{';
  let fields = 0;
  for (const key of Object.keys(tree)) {
    if (key !== 'elements') {
      const value = JSON.stringify((tree as unknown as Record<string, unknown>)[key]);
      if (value === undefined) continue;
      text += `${fields++ > 0 ? ',' : ''}${JSON.stringify(key)}:${value}`;
      continue;
    }
    text += `${fields++ > 0 ? ',' : ''}"elements":{`;
    const keys = tree.elements.keys();
    const values = tree.elements.values();
    let written = 0;
    let inPart = 0;
    for (let i = 0; i < keys.length; i += 1) {
      const value = JSON.stringify(values[i]);
      if (value === undefined) continue;
      text += `${written++ > 0 ? ',' : ''}${JSON.stringify(keys[i])}:${value}`;
      if (++inPart === elementsPerPart) {
        yield text;
        text = '';
        inPart = 0;
      }
    }
    text += '}';
  }
  yield `${text}}`;
}

/**
 * The record's elements in a persistent map with no check at all. Only for the compiler's tolerant entry
 * (which warns about every defect itself) and for tests that build a damaged tree on purpose; everything
 * read from outside goes through `readTree`.
 */
export function uncheckedTree(record: ElementTreeRecord): ElementTree {
  return { ...record, elements: PersistentMap.fromRecord(record.elements as Record<string, Element>) };
}
