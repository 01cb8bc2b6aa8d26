// Proposals: what the user is asked to accept. A code proposal is a line diff against the script, accepted
// hunk by hunk after each hunk is checked against the text it lands on; a tree proposal is a rule's repair of
// the element tree; a delivery proposal asks to stop or resume writing one generated site file.
//
// A tree proposal holds its repair as data (`fix`: label and repair step), never as a function: proposals are
// kept in chat messages that are saved as JSON, and a function would not survive the trip. `applyTreeProposal`
// rebuilds the operation from the data each time.

import { isPlainRecord } from '../../ir/own';
import { NOT_REFUSED, type Answer } from '../../ir/refusal';
import type { ElementTree } from '../../ir/types';
import type { Finding, FindingSource, Tier } from './findings';
import { diffLines, linesOf, type DiffHunk } from './lineDiff';
import { autoFixFor, readRepairStep, type RepairStep } from './repairs';
import {
  isRejected,
  rejectChange,
  rejectionReason,
  signatureOf,
  type ChangeIdentity,
  type ChangeSignature,
} from './signature';

export interface CodeProposal {
  kind: 'code';
  id: string;
  tier: Tier;
  source: FindingSource;
  reasoning: string;
  hunks: DiffHunk[];
  /** One per hunk, in hunk order. */
  signatures: ChangeSignature[];
}

/** A repair as it is stored: its words and the step it is rebuilt from. */
export interface StoredFix {
  label: string;
  repair: RepairStep;
}

export interface TreeProposal {
  kind: 'tree';
  id: string;
  tier: 1;
  source: 'rule-engine';
  reasoning: string;
  fix: StoredFix;
}

export type Proposal = CodeProposal | TreeProposal;

export interface DeliveryProposal {
  kind: 'delivery';
  id: string;
  tier: 2;
  source: 'model';
  reasoning: string;
  fileName: string;
  /** True to write the file again, false to stop writing it. */
  on: boolean;
}

/** The fence language in which a model writes a delivery proposal into a chat answer. */
export const DELIVERY_BLOCK_LANGUAGE = 'mx-delivery';
export const DELIVERY_BLOCK_FORMAT =
  '{"file": "<the file name as the report names it>", "on": true or false, "reasoning": "<why>"}';

// ---- Repair keys ------------------------------------------------------------------------------------------------

/** The register key of a repair: what a dismissal writes and what the ladder reads before applying it. */
export function autoFixSignatureOf(subject: {
  id: string;
  autoFix: { label: string } | null | undefined;
}): ChangeSignature {
  return signatureOf({ target: subject.id, kind: 'auto-fix', before: '', after: subject.autoFix?.label ?? '' });
}

export function treeProposalSignatureOf(proposal: Pick<TreeProposal, 'id' | 'fix'>): ChangeSignature {
  return autoFixSignatureOf({ id: proposal.id, autoFix: proposal.fix });
}

// ---- Code proposals ---------------------------------------------------------------------------------------------

export function hunkSignature(target: string, hunk: DiffHunk): ChangeIdentity {
  return { target, kind: 'replace-lines', before: hunk.before.join('\n'), after: hunk.after.join('\n') };
}

export function hunkSignatureOf(target: string, hunk: DiffHunk): ChangeSignature {
  return signatureOf(hunkSignature(target, hunk));
}

/** Zero or one proposal: the model's rewrite of the baseline as hunks. */
export function proposalsFromDiff(input: {
  id: string;
  baseline: string;
  current: string;
  reasoning: string;
}): CodeProposal[] {
  const hunks = diffLines(input.baseline, input.current);
  if (hunks.length === 0) return [];
  return [
    {
      kind: 'code',
      id: input.id,
      tier: 2,
      source: 'model',
      reasoning: input.reasoning,
      hunks,
      signatures: hunks.map((hunk) => hunkSignatureOf(input.id, hunk)),
    },
  ];
}

/** The text with the chosen hunks applied, or null with the sentence why not. */
export type AcceptOutcome = Answer<'text', string>;

/** The start line a hunk id carries (the number after its last "line-"), or null. */
export function hunkStartLine(id: string): number | null {
  const at = id.lastIndexOf('line-');
  if (at < 0) return null;
  const digits = id.slice(at + 'line-'.length);
  if (!/^\d+$/.test(digits)) return null;
  const line = Number(digits);
  return Number.isSafeInteger(line) && line >= 1 ? line : null;
}

/**
 * Applies the chosen hunks to `text`, last first so earlier line numbers hold. Every hunk is checked against
 * the lines it would replace; one that no longer matches refuses the whole accept and nothing is written.
 */
export function acceptCodeProposal(proposal: CodeProposal, text: string, indexes: readonly number[]): AcceptOutcome {
  // Split as the diff splits: the empty text has no lines, so accepting into an empty script adds no stray break.
  const lines = linesOf(text);
  const chosen = [...new Set(indexes)]
    .filter((index) => Number.isInteger(index) && index >= 0 && index < proposal.hunks.length)
    .sort((x, y) => y - x);
  for (const index of chosen) {
    const hunk = proposal.hunks[index];
    const start = hunkStartLine(hunk.id);
    if (start === null) {
      return {
        text: null,
        refused: `Hunk id ${JSON.stringify(hunk.id)} carries no line number, so it cannot be applied.`,
      };
    }
    const at = start - 1;
    const matches = at + hunk.before.length <= lines.length && hunk.before.every((line, k) => lines[at + k] === line);
    if (!matches) {
      return {
        text: null,
        refused: `Hunk ${hunk.id} no longer matches the buffer at line ${start}: the text changed since it was proposed. Reject it and ask again.`,
      };
    }
    lines.splice(at, hunk.before.length, ...hunk.after);
  }
  return { text: lines.join('\n'), refused: NOT_REFUSED };
}

/** Enters the named hunks (all when none are named) into the rejection register with the reason. */
export function rejectCodeProposal(proposal: CodeProposal, reason: string, indexes?: readonly number[]): void {
  const chosen = indexes ?? proposal.hunks.map((_, index) => index);
  for (const index of chosen) {
    const signature = proposal.signatures[index];
    if (typeof signature === 'string') rejectChange(signature, reason);
  }
}

/** The indexes of the proposal's hunks already declined. */
export function rejectedHunks(proposal: CodeProposal): number[] {
  const out: number[] = [];
  proposal.signatures.forEach((signature, index) => {
    if (isRejected(signature)) out.push(index);
  });
  return out;
}

export function hunkRejectionReason(proposal: CodeProposal, index: number): string | null {
  const signature = proposal.signatures[index];
  return typeof signature === 'string' ? rejectionReason(signature) : null;
}

// ---- Tree proposals ---------------------------------------------------------------------------------------------

/** A tier 1 finding with a repair as a tree proposal; any other finding gives none. */
export function treeProposalFrom(finding: Finding): TreeProposal | null {
  if (finding.tier !== 1 || finding.autoFix === null) return null;
  return {
    kind: 'tree',
    id: finding.id,
    tier: 1,
    source: 'rule-engine',
    reasoning: finding.message,
    fix: { label: finding.autoFix.label, repair: finding.autoFix.repair },
  };
}

export function rejectTreeProposal(proposal: TreeProposal, reason: string): void {
  rejectChange(treeProposalSignatureOf(proposal), reason);
}

export const UNKNOWN_REPAIR_SENTENCE =
  'This fix was made by a different version of the application, which this one cannot apply.';

/**
 * The proposal's repair applied to `tree` (the tree as it stands now, not the one the review saw). Raises the
 * sentence above for a repair this version does not know, so the caller reports it and changes nothing.
 */
export function applyTreeProposal(proposal: Pick<TreeProposal, 'fix'>, tree: ElementTree): ElementTree {
  const step = readRepairStep(proposal.fix?.repair);
  const fix = step === null ? null : autoFixFor(step);
  if (fix === null) throw new Error(UNKNOWN_REPAIR_SENTENCE);
  return fix.apply(tree);
}

/** A tree proposal read back from a saved message, field by field; anything else is null. */
export function readTreeProposal(value: unknown): TreeProposal | null {
  if (!isPlainRecord(value) || value.kind !== 'tree') return null;
  if (typeof value.id !== 'string' || typeof value.reasoning !== 'string' || !isPlainRecord(value.fix)) return null;
  const repair = readRepairStep(value.fix.repair);
  if (repair === null || typeof value.fix.label !== 'string') return null;
  return {
    kind: 'tree',
    id: value.id,
    tier: 1,
    source: 'rule-engine',
    reasoning: value.reasoning,
    fix: { label: value.fix.label, repair },
  };
}

// ---- Labels -----------------------------------------------------------------------------------------------------

export function tierLabel(proposal: { tier: Tier; source: FindingSource }): string {
  if (proposal.source === 'rule-engine') return 'Fixed by a rule';
  if (proposal.source === 'model') return `Proposed by the model (tier ${proposal.tier})`;
  return `Tier ${proposal.tier}`;
}

// ---- Declined delivery changes ---------------------------------------------------------------------------------

export interface DeclinedDeliveryChange {
  fileName: string;
  on: boolean;
  reason: string;
}

const declinedDelivery = new Map<string, DeclinedDeliveryChange>();

/** Records the declined file and direction with its reason, unless that pair is already recorded. */
export function declineDeliveryChange(proposal: Pick<DeliveryProposal, 'fileName' | 'on'>, reason: string): void {
  const key = JSON.stringify([proposal.fileName, proposal.on]);
  if (!declinedDelivery.has(key)) declinedDelivery.set(key, { fileName: proposal.fileName, on: proposal.on, reason });
}

/** The declined changes in the order they were declined. */
export function declinedDeliveryChanges(): DeclinedDeliveryChange[] {
  return [...declinedDelivery.values()].map((entry) => ({ ...entry }));
}

export function clearDeclinedDeliveryChanges(): void {
  declinedDelivery.clear();
}
