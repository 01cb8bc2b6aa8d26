// Renames element ids written under an older prefix scheme (the upper-cased type name: "TXT-1",
// "SECTION-2") to the ids the model itself would have minted, keeping every element's position, parent,
// children, bindings and ordinal where it is free. The migration never fails: what it cannot rename stays,
// and the shape check that follows reports what is still wrong.

import { PersistentMap } from './elementMap';
import { hasKnownPrefixes, prefixForType } from './ids';
import { hasOwn, isPlainRecord, setOwn } from './own';

const TRAILING_ORDINAL = /-([0-9]+)$/;
const BINDING_ID = /^bind-([a-z]+)-.*-([0-9]+)$/;

/** True when some key of `elements` has a prefix outside the table. Retired ids are never inspected. */
export function needsMigration(value: unknown): boolean {
  // An in-memory tree came through the door, which migrated it.
  if (!isPlainRecord(value) || !isPlainRecord(value.elements) || value.elements instanceof PersistentMap) return false;
  return Object.keys(value.elements).some((key) => !hasKnownPrefixes(key));
}

function wantedOrdinal(element: Record<string, unknown>, position: number): bigint {
  const ownId = element.id;
  const match = typeof ownId === 'string' ? TRAILING_ORDINAL.exec(ownId) : null;
  const wanted = match === null ? BigInt(position) : BigInt(match[1]);
  return wanted < 1n ? 1n : wanted;
}

function mapId(renames: Map<string, string>, value: unknown): unknown {
  return typeof value === 'string' ? (renames.get(value) ?? value) : value;
}

function migrateBinding(renames: Map<string, string>, binding: unknown): unknown {
  if (!isPlainRecord(binding)) return binding;
  const out: Record<string, unknown> = { ...binding };
  let triggerElement: unknown;
  if (isPlainRecord(binding.trigger)) {
    triggerElement = mapId(renames, binding.trigger.element);
    out.trigger = { ...binding.trigger, element: triggerElement };
  }
  if (Array.isArray(binding.targets)) out.targets = binding.targets.map((target) => mapId(renames, target));
  if (typeof binding.id === 'string' && typeof triggerElement === 'string') {
    const match = BINDING_ID.exec(binding.id);
    if (match !== null) out.id = `bind-${match[1]}-${triggerElement}-${match[2]}`;
  }
  return out;
}

/**
 * Answers the very value passed in when nothing needs renaming (the ordinary load allocates nothing);
 * otherwise a copy whose element ids follow the current prefix table.
 */
export function migrateTreeIds(value: unknown): unknown {
  if (!needsMigration(value)) return value;
  const tree = value as Record<string, unknown>;
  const elements = tree.elements as Record<string, unknown>;
  const keys = Object.keys(elements);

  const taken = new Set<string>(keys.filter((key) => hasKnownPrefixes(key)));
  const renames = new Map<string, string>();
  const visited = new Set<string>();

  // Depth-first from the root in children order; each frame carries the element's new id.
  type Frame = { id: string; parentNewId: string | null; position: number };
  const stack: Frame[] = typeof tree.root === 'string' ? [{ id: tree.root, parentNewId: null, position: 1 }] : [];
  while (stack.length > 0) {
    const frame = stack.pop() as Frame;
    if (visited.has(frame.id) || !hasOwn(elements, frame.id)) continue;
    visited.add(frame.id);
    const element = elements[frame.id];
    const record = isPlainRecord(element) ? element : {};
    let newId = frame.id;
    if (!hasKnownPrefixes(frame.id)) {
      const prefix = prefixForType(record.type);
      const stem = frame.parentNewId === null ? prefix : `${frame.parentNewId}-${prefix}`;
      let ordinal = wantedOrdinal(record, frame.position);
      while (taken.has(`${stem}-${ordinal}`)) ordinal += 1n;
      newId = `${stem}-${ordinal}`;
      renames.set(frame.id, newId);
    }
    taken.add(newId);
    const children = Array.isArray(record.children) ? (record.children as unknown[]) : [];
    for (let i = children.length - 1; i >= 0; i -= 1) {
      const child = children[i];
      if (typeof child === 'string') stack.push({ id: child, parentNewId: newId, position: i + 1 });
    }
  }

  const nextElements: Record<string, unknown> = {};
  for (const key of keys) {
    const newKey = renames.get(key) ?? key;
    const element = elements[key];
    if (!isPlainRecord(element)) {
      setOwn(nextElements, newKey, element);
      continue;
    }
    const next: Record<string, unknown> = { ...element, id: newKey };
    if (Array.isArray(element.children)) next.children = element.children.map((child) => mapId(renames, child));
    if (element.parent !== undefined) next.parent = mapId(renames, element.parent);
    next.bindings = Array.isArray(element.bindings)
      ? element.bindings.map((binding) => migrateBinding(renames, binding))
      : [];
    setOwn(nextElements, newKey, next);
  }

  const out: Record<string, unknown> = { ...tree, root: mapId(renames, tree.root), elements: nextElements };
  if (Array.isArray(tree.retired)) out.retired = tree.retired.map((id) => mapId(renames, id));
  return out;
}
