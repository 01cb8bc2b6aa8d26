// The canonical text a page version's content address is taken over. The host hashes exactly these bytes
// and never re-serialises them, so two trees that differ only in the order of their keys share one
// snapshot file.
//
// Keys are sorted by UTF-16 code units at every depth and written without white space; values are written
// as JSON.stringify writes them. The text is built here rather than by JSON.stringify over a sorted copy:
// an engine enumerates integer-like keys ("9", "10") in numeric order whatever order they were added in,
// which would put "9" before "10" where code-unit order puts "10" first.

import { isElementTree, writeTree } from '../ir/treeDoor';
import { assertTreeShape } from '../ir/treeShape';
import { compareCodePoints } from '../ir/walk';

// A value with toJSON (a Date, say) is written as what it answers, as JSON.stringify does.
function toJsonValue(key: string, value: unknown): unknown {
  if (typeof value === 'object' && value !== null && typeof (value as { toJSON?: unknown }).toJSON === 'function') {
    return (value as { toJSON: (key: string) => unknown }).toJSON(key);
  }
  return value;
}

// The texts of in-memory trees' elements, by element. An element is never changed once made, so the version
// of a page of thousands of elements taken every few edits writes again only the elements those edits made.
const elementTexts = new WeakMap<object, string>();

/** The objects whose texts are kept (a tree's elements) and where the texts are. */
interface Kept {
  objects: ReadonlySet<object>;
  texts: WeakMap<object, string>;
}

function write(value: unknown, open: Set<object>, kept?: Kept): string | undefined {
  if (value === null) return 'null';
  switch (typeof value) {
    case 'string':
    case 'boolean':
    case 'number':
      return JSON.stringify(value);
    case 'bigint':
      throw new TypeError('A version cannot hold a BigInt value.');
    case 'undefined':
    case 'function':
    case 'symbol':
      return undefined;
    default:
      break;
  }
  const object = value as object;
  const known = kept?.texts.get(object);
  if (known !== undefined && kept!.objects.has(object)) return known;
  if (open.has(object)) throw new TypeError('A version cannot hold a value that contains itself.');
  open.add(object);
  let text: string;
  if (Array.isArray(object)) {
    const items = object.map((item, index) => write(toJsonValue(String(index), item), open, kept) ?? 'null');
    text = `[${items.join(',')}]`;
  } else {
    const record = object as Record<string, unknown>;
    const members: string[] = [];
    for (const key of Object.keys(record).sort(compareCodePoints)) {
      const member = write(toJsonValue(key, record[key]), open, kept);
      if (member !== undefined) members.push(`${JSON.stringify(key)}:${member}`);
    }
    text = `{${members.join(',')}}`;
  }
  open.delete(object);
  if (kept?.objects.has(object)) kept.texts.set(object, text);
  return text;
}

/** The canonical JSON text of any JSON-shaped value. */
export function canonicalJson(value: unknown): string {
  return write(toJsonValue('', value), new Set()) ?? 'null';
}

/**
 * The canonical text of a page tree, in memory or as saved; a saved tree of the wrong shape raises the shape
 * check's sentence first.
 */
export function canonicalTreeJson(tree: unknown): string {
  if (!isElementTree(tree)) {
    assertTreeShape(tree);
    return canonicalJson(tree);
  }
  const record = writeTree(tree);
  assertTreeShape(record);
  const kept: Kept = { objects: new Set(Object.values(record.elements)), texts: elementTexts };
  return write(toJsonValue('', record), new Set(), kept) ?? 'null';
}
