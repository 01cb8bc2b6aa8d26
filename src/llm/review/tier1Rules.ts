// The eleven deterministic rules of the review, in run order. Each reads the tree, the compiled page or the
// manifest and answers rule findings in document order; only duplicate-requirements carries a repair. The tree
// scans read the element records in their stored order rather than walking from the root, so a tree holding a
// cycle is still scanned, and every field is read as outside data: a record a rule cannot read is skipped.

import { checkCssBalance, checkHtmlBalance } from '../../corpus/gate/balance';
import type { DependencyManifest } from '../../compiler/dependencyManifest';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import type { CompileResult } from '../../compiler/types';
import { manualBody } from '../../ir/bindingTree';
import { isPlainRecord } from '../../ir/own';
import type { Binding, ElementTree } from '../../ir/types';
import { compareCodePoints, walkTree } from '../../ir/walk';
import { contrastFindings } from './contrastFindings';
import { deadBranches } from './deadBranch';
import { ruleFinding, type Finding } from './findings';
import { storedEntries } from './storedOrder';
import { fnv1aHex } from './signature';
import { autoFixFor, requirementPairKey } from './repairs';

export interface OverflowMeasurement {
  elementId: string;
  widthPx: number;
  overflowPx: number;
}

/** Measures what overflows the page at a viewport width in CSS pixels. */
export type OverflowProbe = (tree: ElementTree, widthPx: number) => OverflowMeasurement[];

export const MOBILE_PROBE_WIDTH_PX = 375;
export const noOverflowProbe: OverflowProbe = () => [];
export const silentOverflowProbe: OverflowProbe = () => [];

export interface Tier1Context {
  tree: ElementTree;
  compiled: Pick<CompileResult, 'html' | 'css' | 'js' | 'warnings'>;
  manifest: DependencyManifest;
  registry: SnippetRegistry;
  overflow: OverflowProbe;
}

export interface Tier1Rule {
  id: string;
  description: string;
  detect: (context: Tier1Context) => Finding[];
}

/** Past this many placeholders in one compiled text, one more finding stands for the rest of that text. */
export const PLACEHOLDER_FINDING_CAP = 100;

// ---- Reading the tree as stored -----------------------------------------------------------------------------------

/** The element's name, or its id where it has none to show. */
function nameOf(element: Record<string, unknown>, fallback: string): string {
  if (typeof element.name === 'string' && element.name.trim() !== '') return element.name;
  return typeof element.id === 'string' ? element.id : fallback;
}

function idOf(element: Record<string, unknown>, key: string): string {
  return typeof element.id === 'string' ? element.id : key;
}

// ---- The rules ------------------------------------------------------------------------------------------------------

const unresolvedRequires: Tier1Rule = {
  id: 'unresolved-requires',
  description: 'A requirement of the page that nothing on it satisfies.',
  detect: ({ manifest }) =>
    manifest.unresolved.map((entry) =>
      ruleFinding({
        ruleId: 'unresolved-requires',
        message: `Nothing on the page satisfies the "${entry.role}" requirement.`,
        elementId: null,
        key: entry.role,
      }),
    ),
};

const dependencyConflicts: Tier1Rule = {
  id: 'dependency-conflicts',
  description: 'Two placed snippets that claim the same global slot.',
  detect: ({ manifest }) =>
    manifest.conflicts.map((conflict) =>
      ruleFinding({
        ruleId: 'dependency-conflicts',
        message: conflict.message,
        elementId: null,
        key: fnv1aHex(conflict.message),
      }),
    ),
};

const duplicateRequirements: Tier1Rule = {
  id: 'duplicate-requirements',
  description: 'An element that lists the same requirement more than once.',
  detect: ({ tree }) => {
    const out: Finding[] = [];
    for (const [key, element] of storedEntries(tree)) {
      if (!isPlainRecord(element) || !Array.isArray(element.requires)) continue;
      const seen = new Set<string>();
      const repeated = new Set<string>();
      for (const requirement of element.requires as unknown[]) {
        const pair = requirementPairKey(requirement);
        if (pair === null) continue;
        if (seen.has(pair)) repeated.add(pair);
        seen.add(pair);
      }
      if (repeated.size === 0) continue;
      const elementId = idOf(element, key);
      out.push(
        ruleFinding(
          {
            ruleId: 'duplicate-requirements',
            message: `${nameOf(element, key)} declares ${repeated.size} of its requirements twice.`,
            elementId,
          },
          autoFixFor({ kind: 'remove-duplicate-requirements', elementId: key }),
        ),
      );
    }
    return out;
  },
};

const outputBalance: Tier1Rule = {
  id: 'output-balance',
  description: 'Compiled markup or stylesheet whose tags or braces do not balance.',
  detect: ({ compiled }) => {
    const out: Finding[] = [];
    const page = (message: string, key: string) =>
      ruleFinding({ ruleId: 'output-balance', message, elementId: null, key });
    if (typeof compiled.html === 'string') {
      const { error, warning } = checkHtmlBalance(compiled.html);
      if (error !== null) out.push(page(`The compiled markup is unbalanced: ${error}`, 'markup'));
      if (warning !== null) out.push(page(`The compiled markup looks truncated: ${warning}`, 'markup-truncated'));
    }
    if (typeof compiled.css === 'string') {
      const problem = checkCssBalance(compiled.css);
      if (problem !== null) out.push(page(`The compiled stylesheet is unbalanced: ${problem}`, 'stylesheet'));
    }
    return out;
  },
};

const PLACEHOLDER = /\[\[([A-Za-z0-9_-]+)\]\]/g;

const placeholderUnresolved: Tier1Rule = {
  id: 'placeholder-unresolved',
  description: 'A template placeholder left in the compiled page.',
  detect: ({ compiled }) => {
    const out: Finding[] = [];
    const texts: Array<[string, unknown]> = [
      ['markup', compiled.html],
      ['stylesheet', compiled.css],
      ['script', compiled.js],
    ];
    for (const [where, text] of texts) {
      if (typeof text !== 'string' || !text.includes('[[')) continue;
      const seen = new Map<string, number>();
      let reported = 0;
      let more = 0;
      for (const match of text.matchAll(PLACEHOLDER)) {
        const name = match[1];
        const n = (seen.get(name) ?? 0) + 1;
        seen.set(name, n);
        if (reported >= PLACEHOLDER_FINDING_CAP) {
          more += 1;
          continue;
        }
        reported += 1;
        out.push(
          ruleFinding({
            ruleId: 'placeholder-unresolved',
            message: `A [[${name}]] placeholder was left in the compiled ${where}.`,
            elementId: null,
            key: `${where}:${name}:${n}`,
          }),
        );
      }
      if (more > 0) {
        out.push(
          ruleFinding({
            ruleId: 'placeholder-unresolved',
            message: `${more} more placeholders were left in the compiled ${where}.`,
            elementId: null,
            key: `${where}:more`,
          }),
        );
      }
    }
    return out;
  },
};

const duplicateStableIds: Tier1Rule = {
  id: 'duplicate-stable-ids',
  description: 'An element stored under a key other than its id, or a child listed twice by one parent.',
  detect: ({ tree }) => {
    const out: Finding[] = [];
    for (const [key, element] of storedEntries(tree)) {
      if (!isPlainRecord(element)) continue;
      const elementId = idOf(element, key);
      if (element.id !== key) {
        out.push(
          ruleFinding({
            ruleId: 'duplicate-stable-ids',
            message: `Element ${String(element.id)} is stored under the key ${key}, which adoption may have broken.`,
            elementId,
            key: `key:${key}`,
          }),
        );
      }
      if (!Array.isArray(element.children) || element.children.length < 2) continue;
      const listed = new Map<unknown, number>();
      for (const child of element.children as unknown[]) {
        const n = (listed.get(child) ?? 0) + 1;
        listed.set(child, n);
        if (n < 2) continue;
        out.push(
          ruleFinding({
            ruleId: 'duplicate-stable-ids',
            message: `${nameOf(element, key)} lists ${String(child)} among its children twice.`,
            elementId,
            key: `child:${String(child)}:${n}`,
          }),
        );
      }
    }
    return out;
  },
};

/**
 * The page's bindings with their owners in emission order (owners in document order, each owner's bindings
 * by id), as the binding list orders them; a binding that is not a record is skipped here rather than failing
 * the whole list.
 */
function readableBindings(tree: ElementTree): Array<{ binding: Binding; ownerId: string }> {
  const kept = bindingsMemo.get(tree);
  if (kept !== undefined) return kept;
  const out: Array<{ binding: Binding; ownerId: string }> = [];
  for (const owner of walkTree(tree)) {
    if (!isPlainRecord(owner) || !Array.isArray(owner.bindings)) continue;
    const readable = (owner.bindings as unknown[]).filter((binding): binding is Binding => isPlainRecord(binding));
    readable.sort((a, b) => compareCodePoints(String(a.id), String(b.id)));
    for (const binding of readable) out.push({ binding, ownerId: owner.id });
  }
  bindingsMemo.set(tree, out);
  return out;
}

// Two rules read the page's bindings; a tree never changes, so one walk serves both.
const bindingsMemo = new WeakMap<ElementTree, Array<{ binding: Binding; ownerId: string }>>();

const bindingMissingElement: Tier1Rule = {
  id: 'binding-missing-element',
  description: 'A binding that names an element the page does not contain.',
  detect: ({ tree }) => {
    const out: Finding[] = [];
    for (const { binding, ownerId } of readableBindings(tree)) {
      const named: unknown[] = [isPlainRecord(binding.trigger) ? binding.trigger.element : undefined];
      if (Array.isArray(binding.targets)) named.push(...binding.targets);
      const missing: string[] = [];
      for (const id of named) {
        if (typeof id !== 'string' || missing.includes(id) || tree.elements.has(id)) continue;
        missing.push(id);
      }
      if (missing.length === 0) continue;
      out.push(
        ruleFinding({
          ruleId: 'binding-missing-element',
          message: `A binding on ${ownerId} names ${missing.join(', ')}, which the page does not contain.`,
          elementId: ownerId,
          key: String(binding.id),
        }),
      );
    }
    return out;
  },
};

const contrastBelowAa: Tier1Rule = {
  id: 'contrast-below-aa',
  description: 'Text whose declared colours fail the contrast the guidelines ask for.',
  detect: ({ tree }) =>
    contrastFindings(tree).map((finding) =>
      ruleFinding({
        ruleId: 'contrast-below-aa',
        message: `${finding.elementName.trim() === '' ? finding.elementId : finding.elementName}'s text contrast is ${finding.ratio.toFixed(2)}:1, below the ${finding.threshold === 3 ? '3' : '4.5'}:1 the guidelines ask for.`,
        elementId: finding.elementId,
      }),
    ),
};

const anchoredNoMobileHandling: Tier1Rule = {
  id: 'anchored-no-mobile-handling',
  description: 'An anchored element that keeps its desktop geometry at phone widths.',
  detect: ({ tree }) => {
    const out: Finding[] = [];
    for (const [key, element] of storedEntries(tree)) {
      if (!isPlainRecord(element) || element.kind !== 'anchored' || !isPlainRecord(element.anchor)) continue;
      const strategy = element.anchor.strategy;
      if (strategy !== 'fixed' && strategy !== 'scale') continue;
      if (element.mobile !== undefined && element.mobile !== null) continue;
      out.push(
        ruleFinding({
          ruleId: 'anchored-no-mobile-handling',
          message: `${nameOf(element, key)} uses the ${strategy} strategy but declares no mobile override, so it keeps its desktop geometry at phone widths.`,
          elementId: idOf(element, key),
        }),
      );
    }
    return out;
  },
};

const mobileOverflow: Tier1Rule = {
  id: 'mobile-overflow',
  description: 'Content wider than a phone viewport.',
  detect: ({ tree, overflow }) => {
    const out: Finding[] = [];
    const seen = new Map<string, number>();
    for (const measurement of overflow(tree, MOBILE_PROBE_WIDTH_PX)) {
      if (!isPlainRecord(measurement) || typeof measurement.elementId !== 'string') continue;
      const overflowPx = Number(measurement.overflowPx);
      if (!Number.isFinite(overflowPx)) continue;
      const n = (seen.get(measurement.elementId) ?? 0) + 1;
      seen.set(measurement.elementId, n);
      out.push(
        ruleFinding({
          ruleId: 'mobile-overflow',
          message: `Content overflows the ${MOBILE_PROBE_WIDTH_PX}px viewport by ${Math.round(overflowPx)}px.`,
          elementId: measurement.elementId,
          key: n === 1 ? undefined : String(n),
        }),
      );
    }
    return out;
  },
};

const deadBranchInBinding: Tier1Rule = {
  id: 'dead-branch-in-binding',
  description: 'A hand-written binding body with a branch that can never run.',
  detect: ({ tree }) => {
    const out: Finding[] = [];
    for (const { binding, ownerId } of readableBindings(tree)) {
      const body = manualBody(binding);
      if (typeof body !== 'string') continue;
      deadBranches(body).forEach((keyword, index) => {
        out.push(
          ruleFinding({
            ruleId: 'dead-branch-in-binding',
            message: `A hand-written binding on ${ownerId} has a ${keyword} that can never run.`,
            elementId: ownerId,
            key: `${String(binding.id)}:${index + 1}`,
          }),
        );
      });
    }
    return out;
  },
};

export const TIER1_RULES: readonly Tier1Rule[] = [
  unresolvedRequires,
  dependencyConflicts,
  duplicateRequirements,
  outputBalance,
  placeholderUnresolved,
  duplicateStableIds,
  bindingMissingElement,
  contrastBelowAa,
  anchoredNoMobileHandling,
  mobileOverflow,
  deadBranchInBinding,
];

export function tier1Rules(): readonly Tier1Rule[] {
  return TIER1_RULES;
}
