// What the background daemon runs once a review is due: the ladder with its model pass, and the proposals'
// reading of the findings. Loaded by the daemon with its first due review, apart from the shell's first frame.

import { complete, requireProvider } from '../../providers';
import { modelFinding, type Finding } from './findings';
import { runLadder } from './ladder';
import type { Tier1Context } from './tier1Rules';

export { treeProposalFrom, treeProposalSignatureOf } from './proposals';
export { isRejected } from './signature';

export const DAEMON_MODEL_SYSTEM =
  'You review a page for problems the deterministic checks may have missed. Answer with a short list, one finding per line. Never propose code changes.';

/** The model's answer as finding drafts, one per non-empty line, list marks and numbering taken off. */
export function daemonModelLines(answer: string): Array<{ ruleId: string; message: string; elementId: null }> {
  const out: Array<{ ruleId: string; message: string; elementId: null }> = [];
  for (const raw of answer.split('\n')) {
    const line = raw.trim().replace(/^[-*0-9.\s]+/, '');
    if (line === '') continue;
    out.push({ ruleId: `model-background-${out.length + 1}`, message: line.slice(0, 280), elementId: null });
  }
  return out;
}

/** The daemon's model pass: one short call that may add findings, never repairs. */
export async function daemonModelReview(findings: readonly Finding[]): Promise<Finding[]> {
  requireProvider();
  const listed =
    findings.length === 0 ? '(nothing)' : findings.map((finding) => `${finding.ruleId}: ${finding.message}`).join('\n');
  const result = await complete({
    messages: [
      { role: 'system', content: DAEMON_MODEL_SYSTEM },
      { role: 'user', content: `The deterministic checks reported:\n${listed}` },
    ],
    maxTokens: 512,
    projectId: 'default',
    feature: 'background-review',
  });
  if (result.notice !== undefined && result.text.trim() === '') throw new Error(result.notice);
  return daemonModelLines(result.text).map((draft) => modelFinding(draft));
}

/** The daemon's review: the ladder, with the model pass when the daemon allows it. */
export function ladderReview(
  context: Tier1Context,
  modelAllowed: (() => boolean) | undefined,
): Promise<{ findings: Finding[] }> {
  return runLadder(context, {
    modelReview: daemonModelReview,
    ...(modelAllowed === undefined ? {} : { modelAllowed }),
  });
}
