// The per-page scaling decision queues in the site record. These actions write `site.scalingPlans` only:
// no undo step and no dirty mark; autosave writes the site record.

import { copyRecord, ownValue, setOwn } from '../ir/own';
import { decisionKeyFor, defaultKindFor, engineRationale, isScalingKind, syncPlan } from '../ir/scaling';
import type { PageId, ProposedScaling, ScalingDecision, ScalingPlan } from '../ir/types';
import { findElement } from '../ir/walk';
import { nowIso, sealed, type StoreContext } from './context';
import type { PageOutcome, ProjectStoreState, ScalingActions, ScalingApplyReport } from './types';

const OK: PageOutcome = { ok: true, refused: '' };

export const MANUAL_KIND_REFUSAL =
  'The manual selector offers the four declared strategies; relocate and resize arrive only as model proposals.';

export function noDecisionSentence(elementId: string, target: string): string {
  return `No scaling decision for ${elementId} at ${target}; sync the plan first.`;
}

export function createScalingActions(ctx: StoreContext): ScalingActions {
  const { get, update } = ctx;

  const pageOf = (state: ProjectStoreState, pageId: PageId | null | undefined): PageId => pageId ?? state.activePageId;

  const planOf = (state: ProjectStoreState, page: PageId): ScalingPlan | undefined => {
    const plans = state.site.scalingPlans;
    return plans === undefined ? undefined : ownValue(plans, page);
  };

  const storePlan = (page: PageId, plan: ScalingPlan) =>
    update((draft, state) => {
      if (planOf(state, page) === plan) return;
      const plans = copyRecord(state.site.scalingPlans ?? {});
      setOwn(plans, page, plan);
      draft.site.scalingPlans = sealed(plans);
    });

  /** Replaces one record of the page's plan, or refuses when the plan has none for the element and target. */
  const editDecision = (
    pageId: PageId | null | undefined,
    elementId: string,
    target: string,
    edit: (decision: ScalingDecision, state: ProjectStoreState, page: PageId) => ScalingDecision | string,
  ): PageOutcome => {
    const state = get();
    const page = pageOf(state, pageId);
    const plan = planOf(state, page);
    const key = decisionKeyFor(elementId, target);
    const index = plan?.decisions.findIndex((decision) => decisionKeyFor(decision.elementId, decision.target) === key) ?? -1;
    if (plan === undefined || index < 0) return { ok: false, refused: noDecisionSentence(elementId, target) };
    const result = edit(plan.decisions[index], state, page);
    if (typeof result === 'string') return { ok: false, refused: result };
    const decisions = plan.decisions.slice();
    decisions[index] = result;
    storePlan(page, { ...plan, decisions });
    return OK;
  };

  return {
    syncScalingPlan: (pageId, targets) => {
      const state = get();
      const page = pageOf(state, pageId);
      const tree = ownValue(state.pages, page);
      if (tree === undefined) return;
      storePlan(page, syncPlan(planOf(state, page), tree, targets, nowIso()));
    },

    acceptScalingProposal: (pageId, elementId, target) =>
      editDecision(pageId, elementId, target, (decision) => {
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

    rejectScalingProposal: (pageId, elementId, target) =>
      editDecision(pageId, elementId, target, (decision, state, page) => {
        const tree = ownValue(state.pages, page);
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

    setScalingKind: (pageId, elementId, target, kind) => {
      if (!isScalingKind(kind) || kind === 'relocate' || kind === 'resize') return { ok: false, refused: MANUAL_KIND_REFUSAL };
      return editDecision(pageId, elementId, target, (decision) => ({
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

    resolveAllScalingDefaults: (pageId) => {
      const state = get();
      const page = pageOf(state, pageId);
      const plan = planOf(state, page);
      if (plan === undefined) return;
      const tree = ownValue(state.pages, page);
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
      storePlan(page, { ...plan, decisions });
    },

    applyScalingProposals: (pageId, entries): ScalingApplyReport => {
      const state = get();
      const page = pageOf(state, pageId);
      const plan = planOf(state, page);
      if (plan === undefined) return { accepted: [], rejected: [...entries] };
      const keys = new Set(plan.decisions.map((decision) => decisionKeyFor(decision.elementId, decision.target)));
      const accepted = entries.filter(
        (entry) => keys.has(decisionKeyFor(entry.elementId, entry.target)) && isScalingKind(entry.kind),
      );
      const rejected = entries.filter((entry) => !accepted.includes(entry));
      if (accepted.length === 0) return { accepted, rejected };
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
      storePlan(page, { ...plan, decisions });
      return { accepted, rejected };
    },

    scalingPlanFor: (pageId) => {
      const state = get();
      return planOf(state, pageOf(state, pageId)) ?? null;
    },
  };
}
