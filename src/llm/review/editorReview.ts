// The editor review: the ladder over the page without a model pass, then, when the user allows model review,
// the model's rewrite of the script offered as a line diff. Nothing here applies anything: the findings and
// proposals go to the chat, where the user accepts or declines them.

import { canReviewWithModel, complete } from '../../providers';
import type { Finding } from './findings';
import { runLadder } from './ladder';
import { proposalsFromDiff, treeProposalFrom, type CodeProposal, type TreeProposal } from './proposals';
import type { Tier1Context } from './tier1Rules';

export interface ReviewInput {
  baseline: string;
  current: string;
  context: Tier1Context;
}

export type ModelEdits = (baseline: string, current: string, findings: readonly Finding[]) => Promise<CodeProposal[]>;

export interface ReviewDeps {
  modelEdits?: ModelEdits;
  /** Whether the model may be asked now; the provider layer's answer unless given. */
  modelAllowed?: () => boolean;
}

export interface ReviewOutcome {
  findings: Finding[];
  codeProposals: CodeProposal[];
  treeProposals: TreeProposal[];
  ladder: { findings: Finding[] };
}

export const EDITOR_REVIEW_SYSTEM =
  'You review a script the user is editing. Answer with the full rewritten script and nothing else: no explanation, no fences, no commentary. Keep every line you do not mean to change exactly as it is.';
export const EDITOR_REVIEW_REASONING = 'The model’s rewrite of the buffer, one hunk at a time.';

function orEmpty(text: string): string {
  return text === '' ? '(empty)' : text;
}

export function bufferEditsPrompt(baseline: string, current: string, findings: readonly Finding[]): string {
  const checks =
    findings.length === 0
      ? 'The deterministic checks reported nothing.'
      : `The deterministic checks reported:\n${findings.map((finding) => `- ${finding.message}`).join('\n')}`;
  return [
    `The script as it stood at the last review:\n${orEmpty(baseline)}`,
    `The script as it stands now:\n${orEmpty(current)}`,
    checks,
  ].join('\n\n');
}

/** The model's rewrite of the script as code proposals; an unchanged or empty script asks nothing. */
export async function requestBufferEdits(
  baseline: string,
  current: string,
  findings: readonly Finding[],
  now: () => number = Date.now,
): Promise<CodeProposal[]> {
  if (current === '' || current === baseline) return [];
  const result = await complete({
    messages: [
      { role: 'system', content: EDITOR_REVIEW_SYSTEM },
      { role: 'user', content: bufferEditsPrompt(baseline, current, findings) },
    ],
    maxTokens: 2048,
    projectId: 'default',
    feature: 'editor-review',
  });
  if (result.text.trim() === '') return [];
  return proposalsFromDiff({
    id: `review-${now().toString(36)}`,
    baseline: current,
    current: result.text,
    reasoning: EDITOR_REVIEW_REASONING,
  });
}

export async function runEditorReview(input: ReviewInput, deps: ReviewDeps = {}): Promise<ReviewOutcome> {
  const ladder = await runLadder(input.context);
  let codeProposals: CodeProposal[] = [];
  if (deps.modelEdits !== undefined) {
    let allowed = false;
    try {
      allowed = (deps.modelAllowed ?? canReviewWithModel)();
    } catch {
      allowed = false;
    }
    if (allowed) {
      try {
        codeProposals = await deps.modelEdits(input.baseline, input.current, ladder.findings);
      } catch {
        // A rewrite that fails offers nothing and says nothing.
        codeProposals = [];
      }
    }
  }
  const treeProposals = ladder.findings
    .map(treeProposalFrom)
    .filter((proposal): proposal is TreeProposal => proposal !== null);
  return { findings: ladder.findings, codeProposals, treeProposals, ladder: { findings: ladder.findings } };
}
