// Small helpers for records keyed by outside text. Element ids, parameter names and style properties arrive
// from files and panels, so a key such as "__proto__" or "constructor" must read and write as an ordinary
// own property, never reach Object.prototype.

export function hasOwn(record: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(record, key);
}

/** The own value under `key`, or undefined; never an inherited member. */
export function ownValue<T>(record: Readonly<Record<string, T>>, key: string): T | undefined {
  return hasOwn(record, key) ? record[key] : undefined;
}

/** Writes `key` as an own data property, even for "__proto__". */
export function setOwn<T>(record: Record<string, T>, key: string, value: T): void {
  Object.defineProperty(record, key, { value, writable: true, enumerable: true, configurable: true });
}

/** A plain object (not null, not an array). */
export function isPlainRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The plain object a JSON text holds, or null for anything else (blank, unparsable, an array, a scalar). */
export function parseRecord(text: string | null | undefined): Record<string, unknown> | null {
  if (typeof text !== 'string' || text === '') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return isPlainRecord(value) ? value : null;
}

/**
 * A deep copy of a JSON-shaped value: objects and arrays are rebuilt, everything else is shared. Keys are
 * copied as own properties, so "__proto__" survives the copy.
 */
export function deepCopy<T>(value: T): T {
  if (Array.isArray(value)) return value.map((item) => deepCopy(item)) as T;
  if (isPlainRecord(value)) {
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(value)) setOwn(out, key, deepCopy(value[key]));
    return out as T;
  }
  return value;
}

/** A shallow copy that keeps every own key, "__proto__" included. */
export function copyRecord<T>(record: Readonly<Record<string, T>>): Record<string, T> {
  const out: Record<string, T> = {};
  for (const key of Object.keys(record)) setOwn(out, key, record[key]);
  return out;
}
