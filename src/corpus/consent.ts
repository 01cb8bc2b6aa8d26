// The consent vocabulary of snippet records: which category of consent a record's script needs before it
// may run. A record without a declaration is necessary: always emitted, always run.

import { isPlainRecord } from '../ir/own';
import { NOT_REFUSED } from '../ir/refusal';
import type { ConsentCategory, ConsentDeclaration } from './snippetRecord';

/** In the order the preferences view lists them. */
export const CONSENT_CATEGORIES: readonly ConsentCategory[] = [
  'necessary',
  'analytics',
  'marketing',
  'preferences',
  'functional',
];

export function isConsentCategory(value: unknown): value is ConsentCategory {
  return typeof value === 'string' && (CONSENT_CATEGORIES as readonly string[]).includes(value);
}

function typeName(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  return typeof value;
}

/** Absent or null is no declaration and no refusal; anything malformed is refused with a sentence fragment. */
export function readConsentDeclaration(raw: unknown): {
  declaration: ConsentDeclaration | null;
  refused: string;
} {
  if (raw === undefined || raw === null) return { declaration: null, refused: NOT_REFUSED };
  if (!isPlainRecord(raw)) return { declaration: null, refused: 'consent is not an object' };
  if (!isConsentCategory(raw.category)) {
    return {
      declaration: null,
      refused: `consent.category '${String(raw.category)}' is not one of ${CONSENT_CATEGORIES.join(', ')}`,
    };
  }
  if (typeof raw.requiresReload !== 'boolean') {
    return {
      declaration: null,
      refused: `consent.requiresReload must be a boolean, and it is ${typeName(raw.requiresReload)}`,
    };
  }
  return { declaration: { category: raw.category, requiresReload: raw.requiresReload }, refused: NOT_REFUSED };
}
