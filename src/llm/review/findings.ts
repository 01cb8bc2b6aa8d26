// Findings: one thing a review stage noticed, labelled with the authority that noticed it. Only the compiler
// and the rule engine may carry a repair, and the constructors make that structural: the model and web
// constructors take no repair at all.
//
// A finding's id names the problem, not just the rule and the element: "tier<N>:<rule>:<element or page>",
// followed by ":<key>" whenever one rule can see several problems on the same element or page. The daemon
// posts each id once per page and the ladder's repair key is read from the id, so two problems sharing an id
// would hide the second for as long as the page stays open.

import { fnv1aHex } from './signature';
import type { AutoFix } from './repairs';

export type { AutoFix } from './repairs';

/** Compiler invariants, rule engine, model, model answer that failed to resolve, web reference. */
export type Tier = 0 | 1 | 2 | 3 | 4;
export type FindingSource = 'compiler' | 'rule-engine' | 'model' | 'web';

export interface Finding {
  id: string;
  tier: Tier;
  source: FindingSource;
  ruleId: string;
  /** One sentence a user can act on. */
  message: string;
  /** Null for a whole-page finding. */
  elementId: string | null;
  autoFix: AutoFix | null;
}

export interface FindingDraft {
  ruleId: string;
  message: string;
  elementId: string | null;
  /** What tells this problem from others the same rule finds on the same element or page. */
  key?: string;
}

export function findingId(tier: Tier, draft: FindingDraft): string {
  const base = `tier${tier}:${draft.ruleId}:${draft.elementId ?? 'page'}`;
  return draft.key === undefined ? base : `${base}:${draft.key}`;
}

function make(tier: Tier, source: FindingSource, draft: FindingDraft, autoFix: AutoFix | null): Finding {
  return {
    id: findingId(tier, draft),
    tier,
    source,
    ruleId: draft.ruleId,
    message: draft.message,
    elementId: draft.elementId,
    autoFix,
  };
}

/** The message's fingerprint keys a finding whose problem is known only by its words. */
function byMessage(draft: FindingDraft): FindingDraft {
  return draft.key === undefined ? { ...draft, key: fnv1aHex(draft.message) } : draft;
}

export function compilerFinding(draft: FindingDraft): Finding {
  return make(0, 'compiler', byMessage(draft), null);
}

export function ruleFinding(draft: FindingDraft, autoFix?: AutoFix | null): Finding {
  return make(1, 'rule-engine', draft, autoFix ?? null);
}

export function modelFinding(draft: FindingDraft, tier: 2 | 3 = 2): Finding {
  return make(tier === 3 ? 3 : 2, 'model', byMessage(draft), null);
}

export function webFinding(draft: FindingDraft): Finding {
  return make(4, 'web', byMessage(draft), null);
}

/** Raises for a finding above tier 1 that carries a repair: repairs apply only at tiers 0 and 1. */
export function assertTierAllowsAutoFix(finding: Pick<Finding, 'tier' | 'ruleId' | 'autoFix'>): void {
  if (finding.tier >= 2 && finding.autoFix !== null && finding.autoFix !== undefined) {
    throw new Error(
      `Refusing to apply an auto-fix from tier ${finding.tier} (rule ${finding.ruleId}): repairs apply only at tier 0 and 1.`,
    );
  }
}
