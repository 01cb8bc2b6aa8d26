// The per-page scaling decision queues in the site record, as action records. They write
// `site.scalingPlans` only: no undo step and no dirty mark; autosave writes the site record.

import { ANCHOR_STRATEGIES, setAnchorStrategy } from '../../ir/convert';
import { copyRecord, ownValue, setOwn } from '../../ir/own';
import { decisionKeyFor, defaultKindFor, engineRationale, isScalingKind, syncPlan } from '../../ir/scaling';
import type {
  AnchorStrategy,
  PageId,
  ProposedScaling,
  ScalingDecision,
  ScalingKind,
  ScalingPlan,
} from '../../ir/types';
import { findElement } from '../../ir/walk';
import { nowIso, sealed } from '../context';
import type { PageOutcome, ScalingApplyReport, ScalingProposalEntry } from '../types';
import { reading, type ActionAnswer, type ActionRecord, type ActionView, type Change } from './record';
import { NOT_REFUSED } from '../../ir/refusal';

const OK: PageOutcome = { ok: true, refused: NOT_REFUSED };
const refused = (sentence: string) => ({ refused: sentence, result: { ok: false, refused: sentence } });

export const MANUAL_KIND_REFUSAL =
  'The manual selector offers the four declared strategies; relocate and resize arrive only as model proposals.';

export const NOT_A_STRATEGY_NOTE =
  'Relocate and resize do not change what the compiler emits, so they cannot be accepted here. Choose one of the four strategies manually instead.';
export const FLOW_ELEMENT_NOTE =
  'This element is in the flow, so it reflows by construction and has no placement strategy to set.';

export function noStrategyTargetSentence(elementId: string): string {
  return `${elementId} is not in the page's tree, so its strategy cannot be set.`;
}

export function noDecisionSentence(elementId: string, target: string): string {
  return `No scaling decision for ${elementId} at ${target}; sync the plan first.`;
}

type PageArg = PageId | null | undefined;

const pageOf = (view: ActionView, pageId: PageArg): PageId => pageId ?? view.activePageId;

function planOf(view: ActionView, page: PageId): ScalingPlan | undefined {
  const plans = view.site.scalingPlans;
  return plans === undefined ? undefined : ownValue(plans, page);
}

/** The site record with the page's plan replaced; nothing when it is the very plan. */
function storedPlan<R>(view: ActionView, page: PageId, plan: ScalingPlan, result: R): Change<R> {
  if (planOf(view, page) === plan) return { result };
  const plans = copyRecord(view.site.scalingPlans ?? {});
  setOwn(plans, page, plan);
  return { site: { ...view.site, scalingPlans: sealed(plans) }, result };
}

/** Replaces one record of the page's plan, or refuses when the plan has none for the element and target. */
function editDecision(
  view: ActionView,
  pageId: PageArg,
  elementId: string,
  target: string,
  edit: (decision: ScalingDecision, page: PageId) => ScalingDecision | string,
): ActionAnswer<PageOutcome> {
  const page = pageOf(view, pageId);
  const plan = planOf(view, page);
  const key = decisionKeyFor(elementId, target);
  const index =
    plan?.decisions.findIndex((decision) => decisionKeyFor(decision.elementId, decision.target) === key) ?? -1;
  if (plan === undefined || index < 0) return refused(noDecisionSentence(elementId, target));
  const result = edit(plan.decisions[index], page);
  if (typeof result === 'string') return refused(result);
  const decisions = plan.decisions.slice();
  decisions[index] = result;
  return storedPlan(view, page, { ...plan, decisions }, OK);
}

const isStrategy = (kind: unknown): kind is AnchorStrategy => (ANCHOR_STRATEGIES as readonly unknown[]).includes(kind);

/**
 * The element's strategy and its record at the target in one step of the active page: both or neither, so the
 * compiled page and the queue never disagree, and one undo takes both back.
 */
function strategyStep(
  view: ActionView,
  elementId: string,
  target: string,
  decide: (decision: ScalingDecision) => { strategy: AnchorStrategy; next: ScalingDecision } | string,
): ActionAnswer<PageOutcome> {
  const page = view.activePageId;
  const plan = planOf(view, page);
  const key = decisionKeyFor(elementId, target);
  const index =
    plan?.decisions.findIndex((decision) => decisionKeyFor(decision.elementId, decision.target) === key) ?? -1;
  if (plan === undefined || index < 0) return refused(noDecisionSentence(elementId, target));
  const element = findElement(view.tree, elementId);
  if (element === null) return refused(noStrategyTargetSentence(elementId));
  if (element.kind !== 'anchored') return refused(FLOW_ELEMENT_NOTE);
  const before = plan.decisions[index];
  const decided = decide(before);
  if (typeof decided === 'string') return refused(decided);
  const decisions = plan.decisions.slice();
  decisions[index] = decided.next;
  const stored = storedPlan(view, page, { ...plan, decisions }, OK);
  return {
    ...stored,
    tree: setAnchorStrategy(view.tree, elementId, decided.strategy),
    scaling: { page, before, after: decided.next },
  };
}

function decisionEdit(
  name: string,
  edit: (
    view: ActionView,
    decision: ScalingDecision,
    page: PageId,
    elementId: string,
    target: string,
  ) => ScalingDecision | string,
): ActionRecord<[PageArg, string, string], PageOutcome> {
  return {
    name,
    capture: 'none',
    run: (view, pageId, elementId, target) =>
      editDecision(view, pageId, elementId, target, (decision, page) => edit(view, decision, page, elementId, target)),
  };
}

function applied(
  view: ActionView,
  pageId: PageArg,
  entries: readonly ScalingProposalEntry[],
): ActionAnswer<ScalingApplyReport> {
  const page = pageOf(view, pageId);
  const plan = planOf(view, page);
  if (plan === undefined) return { result: { accepted: [], rejected: [...entries] } };
  const keys = new Set(plan.decisions.map((decision) => decisionKeyFor(decision.elementId, decision.target)));
  const accepted = entries.filter(
    (entry) => keys.has(decisionKeyFor(entry.elementId, entry.target)) && isScalingKind(entry.kind),
  );
  const rejected = entries.filter((entry) => !accepted.includes(entry));
  if (accepted.length === 0) return { result: { accepted, rejected } };
  // A proposal is an option to accept, never a replacement: kinds and resolution stay as they are.
  const decisions = plan.decisions.map((decision) => {
    const key = decisionKeyFor(decision.elementId, decision.target);
    const filed = accepted.filter((entry) => decisionKeyFor(entry.elementId, entry.target) === key);
    if (filed.length === 0) return decision;
    const alternatives: ProposedScaling[] = filed.map((entry) => {
      const alternative: ProposedScaling = { kind: entry.kind as ProposedScaling['kind'], rationale: entry.rationale };
      if (entry.confidence !== undefined) alternative.confidence = entry.confidence;
      return alternative;
    });
    return { ...decision, alternatives: [...decision.alternatives, ...alternatives] };
  });
  return storedPlan(view, page, { ...plan, decisions }, { accepted, rejected });
}

function defaultsResolved(view: ActionView, pageId: PageArg): ActionAnswer<void> {
  const page = pageOf(view, pageId);
  const plan = planOf(view, page);
  if (plan === undefined) return { result: undefined };
  const tree = ownValue(view.pages, page);
  const at = nowIso();
  const decisions = plan.decisions.map((decision): ScalingDecision => {
    const element = tree === undefined ? null : findElement(tree, decision.elementId);
    const kind = element === null ? decision.kind : defaultKindFor(element);
    const proposal = element === null ? decision.proposal : { kind, rationale: engineRationale(element) };
    return {
      ...decision,
      kind,
      proposal,
      confidence: 1,
      source: 'engine',
      alternatives: [],
      resolved: true,
      resolvedBy: 'default',
      resolvedAt: at,
    };
  });
  return storedPlan(view, page, { ...plan, decisions }, undefined);
}

export const SCALING_ACTIONS = {
  syncScalingPlan: {
    name: 'syncScalingPlan',
    capture: 'none',
    run: (view, pageId, targets, createAt) => {
      const page = pageOf(view, pageId);
      const tree = ownValue(view.pages, page);
      if (tree === undefined) return { result: undefined };
      return storedPlan(view, page, syncPlan(planOf(view, page), tree, targets, nowIso(), createAt), undefined);
    },
  } satisfies ActionRecord<[PageArg, readonly string[], (readonly string[])?], void>,

  acceptScalingProposal: decisionEdit('acceptScalingProposal', (_view, decision, _page, elementId, target) => {
    const [first, ...rest] = decision.alternatives;
    if (first === undefined) return `${elementId} at ${target} has no proposal waiting to accept.`;
    return {
      ...decision,
      kind: first.kind,
      proposal: first,
      source: 'llm',
      resolved: true,
      resolvedBy: 'user',
      resolvedAt: nowIso(),
      alternatives: rest,
    };
  }),

  rejectScalingProposal: decisionEdit('rejectScalingProposal', (view, decision, page, elementId) => {
    const tree = ownValue(view.pages, page);
    const element = tree === undefined ? null : findElement(tree, decision.elementId);
    if (element === null) return `${elementId} is not in the page's tree, so its default cannot be computed.`;
    const kind = defaultKindFor(element);
    return {
      ...decision,
      kind,
      proposal: { kind, rationale: engineRationale(element) },
      alternatives: [],
      source: 'engine',
      resolved: true,
      resolvedBy: 'default',
      resolvedAt: nowIso(),
    };
  }),

  setScalingKind: {
    name: 'setScalingKind',
    capture: 'none',
    run: (view, pageId, elementId, target, kind) => {
      if (!isScalingKind(kind) || kind === 'relocate' || kind === 'resize') return refused(MANUAL_KIND_REFUSAL);
      return editDecision(view, pageId, elementId, target, (decision) => ({
        ...decision,
        kind,
        proposal: { kind, rationale: 'Set manually in the scaling panel.' },
        confidence: 1,
        source: 'engine',
        alternatives: [],
        resolved: true,
        resolvedBy: 'user',
        resolvedAt: nowIso(),
      }));
    },
  } satisfies ActionRecord<[PageArg, string, string, ScalingKind], PageOutcome>,

  acceptScalingStrategy: {
    name: 'acceptScalingStrategy',
    capture: 'step',
    run: (view, elementId, target) =>
      strategyStep(view, elementId, target, (decision) => {
        const [first, ...rest] = decision.alternatives;
        if (first === undefined) return `${elementId} at ${target} has no proposal waiting to accept.`;
        if (!isStrategy(first.kind)) return NOT_A_STRATEGY_NOTE;
        const next: ScalingDecision = {
          ...decision,
          kind: first.kind,
          proposal: first,
          source: 'llm',
          resolved: true,
          resolvedBy: 'user',
          resolvedAt: nowIso(),
          alternatives: rest,
        };
        return { strategy: first.kind, next };
      }),
  } satisfies ActionRecord<[string, string], PageOutcome>,

  chooseScalingStrategy: {
    name: 'chooseScalingStrategy',
    capture: 'step',
    run: (view, elementId, target, strategy) => {
      if (!isStrategy(strategy)) return refused(MANUAL_KIND_REFUSAL);
      return strategyStep(view, elementId, target, (decision) => ({
        strategy,
        next: {
          ...decision,
          kind: strategy,
          proposal: { kind: strategy, rationale: 'Set manually in the scaling panel.' },
          confidence: 1,
          source: 'engine',
          alternatives: [],
          resolved: true,
          resolvedBy: 'user',
          resolvedAt: nowIso(),
        },
      }));
    },
  } satisfies ActionRecord<[string, string, AnchorStrategy], PageOutcome>,

  resolveAllScalingDefaults: {
    name: 'resolveAllScalingDefaults',
    capture: 'none',
    run: defaultsResolved,
  } satisfies ActionRecord<[PageArg], void>,
  applyScalingProposals: { name: 'applyScalingProposals', capture: 'none', run: applied } satisfies ActionRecord<
    [PageArg, readonly ScalingProposalEntry[]],
    ScalingApplyReport
  >,
  scalingPlanFor: reading('scalingPlanFor', (view, pageId: PageArg) => planOf(view, pageOf(view, pageId)) ?? null),
};
