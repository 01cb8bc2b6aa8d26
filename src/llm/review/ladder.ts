// The review ladder, the one way the application reviews a page: tier 0 (the compiler's own warnings), tier 1
// (the deterministic rules), and, only when the user switched model-assisted review on, a model pass whose
// findings never carry a repair. A rule repair is applied only when the user has not dismissed it.
//
// The ladder never throws into its caller: a rule that cannot read what it was given is skipped, a repair that
// fails is left out, and a model pass that fails becomes one finding that says so.

import { buildManifest, emptyManifest, type DependencyManifest } from '../../compiler/dependencyManifest';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import type { CompileResult } from '../../compiler/types';
import type { DesignToken, ElementTree } from '../../ir/types';
import { canReviewWithModel } from '../../providers';
import { assertTierAllowsAutoFix, compilerFinding, modelFinding, type Finding } from './findings';
import { autoFixSignatureOf } from './proposals';
import { isRejected } from './signature';
import { noOverflowProbe, TIER1_RULES, type OverflowProbe, type Tier1Context } from './tier1Rules';

export interface LadderOptions {
  /** The model pass: the findings so far in, the model's findings out. */
  modelReview?: (findings: Finding[]) => Finding[] | Promise<Finding[]>;
  /** Whether a model pass may run now; the provider layer's answer unless given. */
  modelAllowed?: () => boolean;
}

export interface LadderResult {
  findings: Finding[];
  /** Every applicable repair composed on the context's tree, or null when none applied. */
  fixedTree: ElementTree | null;
}

function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === 'string' ? reason : String(reason);
}

/** Every compiler warning as a tier 0 finding, in the compiler's order; unreadable warnings are skipped. */
export function tier0Findings(compiled: Pick<CompileResult, 'warnings'>): Finding[] {
  const warnings: unknown = compiled?.warnings;
  if (!Array.isArray(warnings)) return [];
  const out: Finding[] = [];
  for (const warning of warnings as Array<Partial<CompileResult['warnings'][number]> | null>) {
    if (warning === null || typeof warning !== 'object' || typeof warning.code !== 'string') continue;
    out.push(
      compilerFinding({
        ruleId: warning.code,
        message: typeof warning.message === 'string' ? warning.message : '',
        elementId: typeof warning.elementId === 'string' ? warning.elementId : null,
      }),
    );
  }
  return out;
}

/**
 * Makes every id of the list unique: the rules key their findings by the problem, and this catches what no
 * key could tell apart (two identical sentences from one source), so no finding hides another.
 */
function uniqueIds(findings: Finding[]): Finding[] {
  const seen = new Map<string, number>();
  return findings.map((finding) => {
    const n = (seen.get(finding.id) ?? 0) + 1;
    seen.set(finding.id, n);
    return n === 1 ? finding : { ...finding, id: `${finding.id}#${n}` };
  });
}

export function runTier1(context: Tier1Context): LadderResult {
  const findings: Finding[] = [];
  let fixedTree: ElementTree | null = null;
  for (const rule of TIER1_RULES) {
    let found: Finding[];
    try {
      found = rule.detect(context);
    } catch {
      // What the rule could not read is skipped; the other rules still run.
      continue;
    }
    for (const finding of uniqueIds(found)) {
      try {
        assertTierAllowsAutoFix(finding);
      } catch {
        continue;
      }
      findings.push(finding);
      if (finding.autoFix === null || isRejected(autoFixSignatureOf(finding))) continue;
      try {
        fixedTree = finding.autoFix.apply(fixedTree ?? context.tree);
      } catch {
        // A repair that cannot run on this tree is left out; the finding still reports the problem.
      }
    }
  }
  return { findings: uniqueIds(findings), fixedTree };
}

/** The model's answer as model findings: anything that is not a finding is dropped, and no repair survives. */
function readModelFindings(answer: unknown): Finding[] {
  if (!Array.isArray(answer)) return [];
  const out: Finding[] = [];
  for (const item of answer as Array<Partial<Finding> | null>) {
    if (item === null || typeof item !== 'object' || typeof item.message !== 'string') continue;
    out.push(
      modelFinding(
        {
          ruleId: typeof item.ruleId === 'string' ? item.ruleId : 'model-review',
          message: item.message,
          elementId: typeof item.elementId === 'string' ? item.elementId : null,
        },
        item.tier === 3 ? 3 : 2,
      ),
    );
  }
  return out;
}

export async function runLadder(context: Tier1Context, options: LadderOptions = {}): Promise<LadderResult> {
  let tier0: Finding[] = [];
  try {
    tier0 = tier0Findings(context.compiled);
  } catch {
    tier0 = [];
  }
  const tier1 = runTier1(context);
  const findings = [...tier0, ...tier1.findings];
  if (options.modelReview !== undefined) {
    let allowed = false;
    try {
      allowed = (options.modelAllowed ?? canReviewWithModel)();
    } catch {
      allowed = false;
    }
    if (allowed) {
      try {
        findings.push(...readModelFindings(await options.modelReview(findings.map((finding) => ({ ...finding })))));
      } catch (reason) {
        findings.push(
          modelFinding({
            ruleId: 'model-review-failed',
            message: `The model review did not run: ${errorText(reason)}`,
            elementId: null,
          }),
        );
      }
    }
  }
  return { findings: uniqueIds(findings), fixedTree: tier1.fixedTree };
}

export interface ReviewSubject {
  tree: ElementTree;
  compiled: Pick<CompileResult, 'html' | 'css' | 'js' | 'warnings'>;
  registry: SnippetRegistry;
  tokens?: readonly DesignToken[];
  overflow?: OverflowProbe;
}

/**
 * The ladder's context for a page and its compile. A page the manifest cannot walk (a damaged tree that runs
 * in a circle) is reviewed with an empty manifest, so the other rules still run.
 */
export function tier1ContextFor(subject: ReviewSubject): Tier1Context {
  let manifest: DependencyManifest;
  try {
    manifest = buildManifest(subject.tree, subject.registry, subject.tokens ?? []);
  } catch {
    manifest = emptyManifest();
  }
  return {
    tree: subject.tree,
    compiled: subject.compiled,
    manifest,
    registry: subject.registry,
    overflow: subject.overflow ?? noOverflowProbe,
  };
}
