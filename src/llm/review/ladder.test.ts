import { afterEach, describe, expect, it } from 'vitest';

import { compile } from '../../compiler/compile';
import { buildTree, el, withEntries } from '../../ir/testSupport';
import type { ElementTree, Requirement } from '../../ir/types';
import { modelFinding, ruleFinding, type Finding } from './findings';
import { runLadder, runTier1, tier0Findings, tier1ContextFor } from './ladder';
import {
  applyTreeProposal,
  autoFixSignatureOf,
  readTreeProposal,
  rejectTreeProposal,
  treeProposalFrom,
  treeProposalSignatureOf,
  UNKNOWN_REPAIR_SENTENCE,
} from './proposals';
import { REMOVE_DUPLICATE_REQUIREMENTS_LABEL } from './repairs';
import { compiledText, contextOf, page, patch } from './reviewTestSupport';
import { clearRejections, isRejected } from './signature';

afterEach(() => clearRejections());

const twice = (role: string): Requirement[] => [
  { role, reason: 'r' },
  { role, reason: 'r' },
];

/** A page of two texts, each listing a requirement twice, and both unresolved. */
function doubled(): { tree: ElementTree; ids: string[] } {
  let { tree, ids } = page(2);
  tree = patch(tree, ids[0], { requires: twice('x') });
  tree = patch(tree, ids[1], { requires: twice('y') });
  return { tree, ids };
}

describe('runTier1', () => {
  it('composes every repair on the tree it was given, and answers null when none applies', () => {
    const { tree, ids } = doubled();
    const result = runTier1(contextOf(tree));
    expect(result.findings.map((finding) => finding.ruleId)).toEqual([
      'unresolved-requires',
      'unresolved-requires',
      'duplicate-requirements',
      'duplicate-requirements',
    ]);
    expect(el(result.fixedTree!, ids[0]).requires).toHaveLength(1);
    expect(el(result.fixedTree!, ids[1]).requires).toHaveLength(1);
    expect(el(tree, ids[0]).requires).toHaveLength(2);
    expect(runTier1(contextOf(page(2).tree)).fixedTree).toBeNull();
  });

  it('never applies a repair the user dismissed: the card writes the very key the ladder reads', () => {
    const { tree, ids } = doubled();
    const first = runTier1(contextOf(tree)).findings.find((finding) => finding.elementId === ids[0])!;
    const proposal = treeProposalFrom(first)!;
    expect(treeProposalSignatureOf(proposal)).toBe(autoFixSignatureOf(first));
    rejectTreeProposal(proposal, 'The user declined this fix.');
    const again = runTier1(contextOf(tree));
    expect(el(again.fixedTree!, ids[0]).requires).toHaveLength(2);
    expect(el(again.fixedTree!, ids[1]).requires).toHaveLength(1);
    // The finding is still reported.
    expect(again.findings.map((finding) => finding.id)).toContain(first.id);
  });

  it('skips a rule that cannot read its input and a repair that throws, and keeps the rest', () => {
    const { tree } = doubled();
    const broken = contextOf(tree, {
      manifest: { entries: [], assets: [], unresolved: null as never, conflicts: [] },
      overflow: () => {
        throw new Error('no layout here');
      },
    });
    const result = runTier1(broken);
    expect(result.findings.map((finding) => finding.ruleId)).toEqual([
      'duplicate-requirements',
      'duplicate-requirements',
    ]);
  });
});

describe('tree proposals kept as data', () => {
  it('survive a JSON round trip and still apply after it', () => {
    const { tree, ids } = doubled();
    const finding = runTier1(contextOf(tree)).findings.find((each) => each.ruleId === 'duplicate-requirements')!;
    const stored = JSON.parse(JSON.stringify({ treeProposals: [treeProposalFrom(finding)] })) as {
      treeProposals: unknown[];
    };
    const read = readTreeProposal(stored.treeProposals[0]);
    expect(read).toEqual({
      kind: 'tree',
      id: `tier1:duplicate-requirements:${ids[0]}`,
      tier: 1,
      source: 'rule-engine',
      reasoning: 'Text A declares 1 of its requirements twice.',
      fix: {
        label: REMOVE_DUPLICATE_REQUIREMENTS_LABEL,
        repair: { kind: 'remove-duplicate-requirements', elementId: ids[0] },
      },
    });
    // Applied to the tree as it stands now.
    const repaired = applyTreeProposal(read!, tree);
    expect(el(repaired, ids[0]).requires).toEqual([{ role: 'x', reason: 'r' }]);
    expect(el(repaired, ids[1])).toBe(el(tree, ids[1]));
    // Its key is unchanged by the trip.
    rejectTreeProposal(read!, 'No.');
    expect(isRejected(autoFixSignatureOf(finding))).toBe(true);
  });

  it('refuses a repair this version does not know, and reads nothing else as a proposal', () => {
    const alien = {
      kind: 'tree',
      id: 'x',
      tier: 1,
      source: 'rule-engine',
      reasoning: 'r',
      fix: { label: 'l', repair: { kind: 'rewrite-everything' } },
    };
    expect(() => applyTreeProposal(alien as never, buildTree([]))).toThrow(UNKNOWN_REPAIR_SENTENCE);
    expect(readTreeProposal(alien)).toBeNull();
    for (const value of [null, 'tree', [], { kind: 'code' }, { ...alien, fix: null }, { ...alien, id: 3 }]) {
      expect(readTreeProposal(value)).toBeNull();
    }
  });

  it('come only from tier 1 findings with a repair', () => {
    expect(treeProposalFrom(ruleFinding({ ruleId: 'r', message: 'm', elementId: null }))).toBeNull();
    expect(treeProposalFrom(modelFinding({ ruleId: 'r', message: 'm', elementId: null }))).toBeNull();
  });
});

describe('runLadder', () => {
  const warnings = [
    { code: 'unresolved-token-ref' as const, elementId: 'T-1' as never, message: 'The token brand is not defined.' },
    { code: 'unresolved-token-ref' as const, elementId: 'T-1' as never, message: 'The token ink is not defined.' },
    { code: 'root-missing' as const, elementId: null, message: 'The page has no root.' },
  ];

  it('lists tier 0, then tier 1, with every id distinct', async () => {
    const { tree } = doubled();
    const result = await runLadder(contextOf(tree, { compiled: compiledText({ warnings }) }));
    expect(result.findings.map((finding) => `${finding.tier}:${finding.ruleId}`)).toEqual([
      '0:unresolved-token-ref',
      '0:unresolved-token-ref',
      '0:root-missing',
      '1:unresolved-requires',
      '1:unresolved-requires',
      '1:duplicate-requirements',
      '1:duplicate-requirements',
    ]);
    expect(new Set(result.findings.map((finding) => finding.id)).size).toBe(7);
    expect(tier0Findings({ warnings })[2]).toMatchObject({
      tier: 0,
      source: 'compiler',
      elementId: null,
      message: 'The page has no root.',
      autoFix: null,
    });
  });

  it('runs the model pass only when allowed, on a copy, and never keeps a repair it returns', async () => {
    const { tree } = doubled();
    const seen: Finding[][] = [];
    const modelReview = (findings: Finding[]) => {
      seen.push(findings);
      findings.length = 0;
      const smuggled = {
        ...modelFinding({ ruleId: 'model-background-1', message: 'Add a heading.', elementId: null }),
        autoFix: { label: 'x' },
      };
      return Promise.resolve([smuggled as Finding, 'noise' as never]);
    };
    const skipped = await runLadder(contextOf(tree), { modelReview, modelAllowed: () => false });
    expect(seen).toHaveLength(0);
    expect(skipped.findings.some((finding) => finding.source === 'model')).toBe(false);

    const ran = await runLadder(contextOf(tree), { modelReview, modelAllowed: () => true });
    expect(seen[0]).toHaveLength(0); // emptied by the pass, yet the ladder's own list is intact:
    expect(ran.findings).toHaveLength(5);
    expect(ran.findings[4]).toMatchObject({ tier: 2, source: 'model', message: 'Add a heading.', autoFix: null });
  });

  it('turns a model pass that fails into one finding and keeps the rest', async () => {
    const { tree } = doubled();
    const result = await runLadder(contextOf(tree), {
      modelAllowed: () => true,
      modelReview: () => Promise.reject(new Error('No model provider is selected.')),
    });
    expect(result.findings).toHaveLength(5);
    expect(result.findings[4]).toMatchObject({
      ruleId: 'model-review-failed',
      tier: 2,
      message: 'The model review did not run: No model provider is selected.',
      elementId: null,
      autoFix: null,
    });
    expect(result.fixedTree).not.toBeNull();
  });

  it('finds nothing to report about the balance or placeholders of a real compile', async () => {
    const tree = buildTree(['text', ['section', ['text', 'button', 'image']], 'list', ['form', ['text']]]);
    const compiled = compile(tree);
    const result = await runLadder(tier1ContextFor({ tree, compiled, registry: {} }));
    expect(result.findings.filter((finding) => finding.tier === 1)).toEqual([]);
  });
});

describe('bad input', () => {
  it('reads 5 MB of compiled text to the end', async () => {
    const block = '<div class="x">[[left]]</div>\n';
    const html = block.repeat(Math.ceil((5 * 1024 * 1024) / block.length)) + '<section>';
    const css = '.a { color: red; }\n'.repeat(Math.ceil((5 * 1024 * 1024) / 19)) + '}';
    const js = 'let a = 1;\n'.repeat(Math.ceil((5 * 1024 * 1024) / 11));
    const result = await runLadder(contextOf(buildTree([]), { compiled: compiledText({ html, css, js }) }));
    const messages = result.findings.map((finding) => finding.message);
    expect(messages).toContain('The compiled markup looks truncated: unclosed tag(s) at snippet boundary: section');
    expect(messages).toContain(
      'The compiled stylesheet is unbalanced: unbalanced CSS braces: closing brace without an opening',
    );
    expect(messages.filter((message) => message.startsWith('A [[left]]'))).toHaveLength(100);
  });

  it('finishes on compiled output it cannot read', async () => {
    const compiled = { html: null, css: 5, js: undefined, warnings: 'none' } as never;
    await expect(runLadder(contextOf(buildTree([]), { compiled }))).resolves.toMatchObject({ findings: [] });
    const withJunk = {
      ...compiledText(),
      warnings: [null, 7, { code: 3 }, { code: 'root-missing', message: 4, elementId: {} }],
    } as never;
    const result = await runLadder(contextOf(buildTree([]), { compiled: withJunk }));
    expect(result.findings).toEqual([
      expect.objectContaining({ ruleId: 'root-missing', message: '', elementId: null }),
    ]);
  });

  it('scans a tree that runs in a circle, holds dangling ids and damaged records, and never throws', async () => {
    let { tree, ids } = page(3);
    const root = tree.root;
    tree = patch(tree, ids[0], { children: [root, 'ghost', ids[1]], parent: ids[1], requires: twice('x') });
    tree = patch(tree, ids[1], {
      children: [ids[0], ids[0]],
      parent: 'nowhere',
      style: null,
      bindings: [null, 7, { id: 'b', trigger: null, targets: 'x' }],
    });
    tree = patch(tree, ids[2], {
      style: { color: '#777', 'background-color': '#fff' },
      requires: 'all of them',
      bindings: 'none',
    });
    tree = withEntries(tree, {
      junk: null,
      text: 'a string',
      deep: { id: 'deep', children: 5, requires: [null, 3, { role: 'x', reason: 'r' }, { role: 'x', reason: 'r' }] },
    });
    const context = tier1ContextFor({ tree, compiled: compiledText(), registry: {} });
    expect(context.manifest.entries).toEqual([]); // the manifest could not walk it, and the ladder goes on
    const result = await runLadder(context);
    const rows = result.findings.map((finding) => `${finding.ruleId} ${finding.elementId}`);
    expect(rows).toEqual([
      `duplicate-requirements ${ids[0]}`,
      'duplicate-requirements deep',
      `duplicate-stable-ids ${ids[1]}`,
      `contrast-below-aa ${ids[2]}`,
    ]);
    expect(el(result.fixedTree!, 'deep').requires).toEqual([null, 3, { role: 'x', reason: 'r' }]);
  });
});
