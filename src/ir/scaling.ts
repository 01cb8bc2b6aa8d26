// The per-page queue of scaling decisions: one record for every element at every target width below the
// mobile breakpoint. The engine's default stands in until the user (or the assistant) resolves a record; a
// sync keeps every resolved record whose element and target still exist and drops the rest.

import { MOBILE_BREAKPOINT_PX } from './mobile';
import {
  SCALING_KINDS,
  type Element,
  type ElementId,
  type ElementTree,
  type ScalingDecision,
  type ScalingKind,
  type ScalingPlan,
} from './types';
import { treeOrder } from './walk';

// The records live with the site record; they are offered here too, beside the functions that build them.
export { SCALING_KINDS } from './types';
export type { ProposedScaling, ScalingDecision, ScalingKind, ScalingPlan } from './types';

const KINDS: ReadonlySet<string> = new Set(SCALING_KINDS);

export function isScalingKind(value: unknown): value is ScalingKind {
  return typeof value === 'string' && KINDS.has(value);
}

/** The kind the engine proposes: a flow element reflows; an anchored one follows its anchor's strategy. */
export function defaultKindFor(element: Element): ScalingKind {
  if (element.kind !== 'anchored') return 'reflow';
  const strategy = element.anchor?.strategy;
  return isScalingKind(strategy) ? strategy : 'reflow';
}

export function engineRationale(element: Element): string {
  if (element.kind !== 'anchored') return 'Flow element; reflows by construction.';
  const strategy = element.anchor?.strategy;
  if (!isScalingKind(strategy)) {
    return 'Anchored element with no declared strategy; reflow stands in until one is declared.';
  }
  return `Anchored element using the declared ${strategy} strategy.`;
}

/** Element id, U+0000, target: no element id or viewport id holds that character. */
export function decisionKeyFor(elementId: string, target: string): string {
  return `${elementId}\u0000${target}`;
}

function freshDecision(element: Element, target: string): ScalingDecision {
  const kind = defaultKindFor(element);
  return {
    elementId: element.id,
    target,
    kind,
    proposal: { kind, rationale: engineRationale(element) },
    alternatives: [],
    confidence: 1,
    source: 'engine',
    resolved: false,
    resolvedBy: null,
    resolvedAt: null,
  };
}

function distinct(targets: readonly string[]): string[] {
  return [...new Set(targets)];
}

/**
 * A fresh, unresolved record for every element in tree-walk order and, inside that, every target in the
 * given order. `now` is accepted for the callers' symmetry with `syncPlan`; a fresh record stamps no time.
 */
export function buildScalingPlan(tree: ElementTree, targets: readonly string[], now?: string): ScalingPlan {
  void now;
  const wanted = distinct(targets);
  const decisions: ScalingDecision[] = [];
  for (const element of treeOrder(tree)) {
    for (const target of wanted) decisions.push(freshDecision(element, target));
  }
  return { decisions };
}

/** Every record resolved; an empty plan is resolved. */
export function isResolved(plan: ScalingPlan): boolean {
  return plan.decisions.every((decision) => decision.resolved === true);
}

/** The unresolved records in plan order; the export gate refuses a page while any remain. */
export function unresolvedSummaries(plan: ScalingPlan): Array<{ elementId: ElementId; target: string }> {
  return plan.decisions
    .filter((decision) => decision.resolved !== true)
    .map((decision) => ({ elementId: decision.elementId, target: decision.target }));
}

/**
 * The fresh plan with every record the base already holds kept whole. Gone elements and targets drop out,
 * new pairs arrive as defaults, the order is tree-walk then target. With `createAt`, new pairs arrive only at
 * those targets (the widths the page overflows at): a page that fits a width has nothing to decide there, and
 * a record made for it would hold the page's export for a decision nobody asked for. A sync that changes
 * nothing answers the very same plan.
 */
export function syncPlan(
  base: ScalingPlan | undefined,
  tree: ElementTree,
  targets: readonly string[],
  now?: string,
  createAt?: readonly string[],
): ScalingPlan {
  const fresh = buildScalingPlan(tree, targets, now);
  const creating = createAt === undefined ? null : new Set(createAt);
  const kept = new Map<string, ScalingDecision>();
  if (base !== undefined && base !== null && Array.isArray(base.decisions)) {
    for (const decision of base.decisions) {
      const key = decisionKeyFor(decision.elementId, decision.target);
      if (!kept.has(key)) kept.set(key, decision);
    }
  } else if (creating === null) return fresh;
  const decisions: ScalingDecision[] = [];
  for (const decision of fresh.decisions) {
    const held = kept.get(decisionKeyFor(decision.elementId, decision.target));
    if (held !== undefined) decisions.push(held);
    else if (creating === null || creating.has(decision.target)) decisions.push(decision);
  }
  if (base === undefined || base === null || !Array.isArray(base.decisions)) return { decisions };
  const unchanged =
    decisions.length === base.decisions.length &&
    decisions.every((decision, index) => decision === base.decisions[index]);
  return unchanged ? base : { decisions };
}

/** The viewport ids whose width is above 0 and strictly below the breakpoint, in the map's order. */
export function decisionTargetsFor(widths: Readonly<Record<string, number>> | ReadonlyMap<string, number>): string[] {
  const entries: Iterable<[string, number]> =
    widths instanceof Map ? widths.entries() : Object.entries(widths as Readonly<Record<string, number>>);
  const out: string[] = [];
  for (const [id, width] of entries) {
    if (typeof width === 'number' && width > 0 && width < MOBILE_BREAKPOINT_PX) out.push(id);
  }
  return out;
}
