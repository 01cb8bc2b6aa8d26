// Builders the review tests share. Not part of the application.

import { buildManifest, emptyManifest, type DependencyManifest } from '../../compiler/dependencyManifest';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import { buildTree, el, withEntries } from '../../ir/testSupport';
import type { Element, ElementTree } from '../../ir/types';
import { findElement } from '../../ir/walk';
import type { Finding } from './findings';
import { noOverflowProbe, TIER1_RULES, type Tier1Context } from './tier1Rules';

export type Compiled = Tier1Context['compiled'];

export function compiledText(over: Partial<Compiled> = {}): Compiled {
  return { html: '<div class="el-D-1"></div>', css: '', js: '', warnings: [], ...over };
}

/** A root with `count` text elements named "Text A", "Text B", ...; answers the tree and their ids. */
export function page(count: number): { tree: ElementTree; ids: string[] } {
  let tree = buildTree(Array.from({ length: count }, () => 'text' as const));
  const ids = [...findElement(tree, tree.root)!.children];
  ids.forEach((id, i) => {
    tree = patch(tree, id, { name: `Text ${String.fromCharCode(65 + i)}` });
  });
  return { tree, ids };
}

/** The element under `id` with the given fields replaced, written unchecked. */
export function patch(tree: ElementTree, id: string, fields: Partial<Element> | Record<string, unknown>): ElementTree {
  return withEntries(tree, { [id]: { ...el(tree, id), ...fields } });
}

/** The page's manifest, or the empty one for a damaged tree the manifest cannot walk (as the ladder's context does). */
function manifestOf(tree: ElementTree, registry: SnippetRegistry): DependencyManifest {
  try {
    return buildManifest(tree, registry);
  } catch {
    return emptyManifest();
  }
}

export function contextOf(
  tree: ElementTree,
  over: Partial<Tier1Context> & { registry?: SnippetRegistry } = {},
): Tier1Context {
  const registry = over.registry ?? {};
  return {
    tree,
    compiled: compiledText(),
    manifest: manifestOf(tree, registry),
    registry,
    overflow: noOverflowProbe,
    ...over,
  };
}

export function detect(ruleId: string, context: Tier1Context): Finding[] {
  const rule = TIER1_RULES.find((each) => each.id === ruleId);
  if (rule === undefined) throw new Error(`no rule ${ruleId}`);
  return rule.detect(context);
}

/** [element id, message] of each finding, and whether every id is distinct. */
export function summary(findings: Finding[]): { rows: Array<[string | null, string]>; distinct: boolean } {
  return {
    rows: findings.map((finding) => [finding.elementId, finding.message]),
    distinct: new Set(findings.map((finding) => finding.id)).size === findings.length,
  };
}
