// The resolver over a set of placed snippet records: exclusivity conflicts (a global CSS reset, a JavaScript
// framework runtime and an animation engine can each be claimed by one record of a page only), linked roles
// no record provides, and required scripts no record supplies.

import { isPlainRecord } from '../ir/own';
import { DEPENDENCY_CATALOGUE, isLinkageRole } from './snippetNeeds';
import type { SnippetV2 } from './snippetRecord';

export interface ResolverError {
  kind: 'unresolved-requirement' | 'conflict' | 'unsatisfied-linkage';
  message: string;
  /** The ids of the records involved; never empty. */
  culprits: string[];
}

export interface ConflictRule {
  group: string;
  reason: string;
  claim: (record: SnippetV2) => string | null;
  /** Claimants conflict only when their slots differ: two records needing one runtime share it. */
  differentSlotsOnly?: boolean;
}

function codeSlots(record: SnippetV2): Record<string, unknown> {
  return isPlainRecord(record.code_blocks) ? record.code_blocks : {};
}

function allCode(record: SnippetV2): string {
  return Object.values(codeSlots(record))
    .filter((slot): slot is string => typeof slot === 'string')
    .join('\n');
}

// A universal rule (alone or first in a selector list) at the start of the sheet or right after a "}".
const UNIVERSAL_RULE = /(?:^|\})\s*\*(?:\s*,[^{}]*)?\s*\{([^}]*)\}/g;
const BORDER_BOX = /box-sizing\s*:\s*border-box/i;

function claimsReset(record: SnippetV2): string | null {
  const css = codeSlots(record).css_code;
  if (typeof css === 'string') {
    for (const match of css.matchAll(UNIVERSAL_RULE)) {
      if (BORDER_BOX.test(match[1])) return 'css-reset';
    }
  }
  const dependencies = Array.isArray(record.dependencies) ? record.dependencies : [];
  return dependencies.some((name) => typeof name === 'string' && /reset/i.test(name)) ? 'css-reset' : null;
}

const REACT = [
  /\b(?:react-dom|reactdom)\b/i,
  /\bfrom\s*['"]react(?:-dom)?['"]/i,
  /\brequire\s*\(\s*['"]react(?:-dom)?['"]\s*\)/i,
  /\breact\.(?:createElement|Component|Fragment|useState|useEffect|useRef|useMemo|useContext)\b/i,
];
const VUE = /\b(?:vue|createApp)\b/i;
const JQUERY = [/\bjquery\b/i, /\$\(\s*document\s*\)/i];

function claimsFramework(record: SnippetV2): string | null {
  const code = allCode(record);
  if (REACT.some((pattern) => pattern.test(code))) return 'framework-react';
  if (VUE.test(code)) return 'framework-vue';
  if (JQUERY.some((pattern) => pattern.test(code))) return 'framework-jquery';
  return null;
}

function claimsAnimation(record: SnippetV2): string | null {
  const code = allCode(record);
  if (/\b(?:gsap|tweenmax|scrolltrigger)\b/i.test(code)) return 'animation-gsap';
  if (/\baos\b/i.test(code) || /animate\.onscroll/i.test(code)) return 'animation-aos';
  if (/animate\.css/i.test(code)) return 'animation-animatecss';
  return null;
}

export const CONFLICT_RULES: readonly ConflictRule[] = [
  {
    group: 'css-reset',
    reason: 'two snippets each apply a global CSS reset; the later one silently overrides the earlier',
    claim: claimsReset,
  },
  {
    group: 'framework-runtime',
    reason: 'two snippets each require a different JavaScript framework runtime',
    claim: claimsFramework,
    differentSlotsOnly: true,
  },
  {
    group: 'animation-engine',
    reason: 'two snippets each require a different animation engine',
    claim: claimsAnimation,
    differentSlotsOnly: true,
  },
];

/**
 * One conflict per rule claimed by two or more of the records (for a runtime or an engine, claimed with two
 * different slots), naming every claimant in record order.
 */
export function detectConflicts(records: readonly SnippetV2[]): ResolverError[] {
  const errors: ResolverError[] = [];
  for (const rule of CONFLICT_RULES) {
    const claimants: Array<{ id: string; slot: string }> = [];
    for (const record of records) {
      const slot = rule.claim(record);
      if (slot !== null) claimants.push({ id: record.id, slot });
    }
    if (claimants.length < 2) continue;
    if (rule.differentSlotsOnly === true && new Set(claimants.map((claimant) => claimant.slot)).size < 2) continue;
    const list = claimants.map((claimant) => `${claimant.id} (${claimant.slot})`).join(', ');
    errors.push({
      kind: 'conflict',
      message: `Conflicting '${rule.group}': ${rule.reason}. Claimed by ${list}.`,
      culprits: claimants.map((claimant) => claimant.id),
    });
  }
  return errors;
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

// The roles a record can provide; a requirement naming another snippet's id is not a role of this check.
const PROVIDABLE_ROLES: ReadonlySet<string> = new Set([
  'linked.trigger',
  'linked.target',
  'linked.endpoint',
  'handler',
]);

/** A required providable role that no record of the set provides; an endpoint is also met by a trigger. */
export function checkLinkage(records: readonly SnippetV2[]): ResolverError[] {
  const provided = new Set(records.flatMap((record) => texts(record.provides)));
  const errors: ResolverError[] = [];
  for (const record of records) {
    for (const role of texts(record.requires)) {
      if (!PROVIDABLE_ROLES.has(role) && !isLinkageRole(role)) continue;
      if (provided.has(role)) continue;
      if (role === 'linked.endpoint' && provided.has('linked.trigger')) continue;
      errors.push({
        kind: 'unsatisfied-linkage',
        message: `Snippet '${record.id}' requires role '${role}' and no placed snippet provides it.`,
        culprits: [record.id],
      });
    }
  }
  return errors;
}

/**
 * A required script is supplied by the engine, or by another record of the set that is that script (its id)
 * or lists it among what it provides. Records that only need the same script supply nothing to each other.
 */
export function unresolvedScripts(records: readonly SnippetV2[]): ResolverError[] {
  const suppliers = (script: string) =>
    records
      .filter((record) => record.id === script || texts(record.provides).includes(script))
      .map((record) => record.id);
  const errors: ResolverError[] = [];
  for (const record of records) {
    for (const script of texts(record.required_scripts)) {
      if (DEPENDENCY_CATALOGUE.get(script)?.provision === 'engine') continue;
      if (suppliers(script).some((id) => id !== record.id)) continue;
      errors.push({
        kind: 'unresolved-requirement',
        message: `Snippet '${record.id}' requires script '${script}' and no placed snippet supplies it.`,
        culprits: [record.id],
      });
    }
  }
  return errors;
}

export function resolveRequirements(records: readonly SnippetV2[]): ResolverError[] {
  return [...checkLinkage(records), ...unresolvedScripts(records)];
}

/** The conflicts' messages joined by single spaces. */
export function conflictText(conflicts: readonly ResolverError[]): string {
  return conflicts.map((conflict) => conflict.message).join(' ');
}
