import { describe, expect, it } from 'vitest';

import { createElement } from '../ir/insert';
import { isRefused } from '../ir/refusal';
import { buildTree, el, snippetRecord, withEntries } from '../ir/testSupport';
import type { ElementTree, SnippetId } from '../ir/types';
import { buildManifest, manifestAssets } from './dependencyManifest';

function place(tree: ElementTree, snippetId: string): { tree: ElementTree; id: string } {
  const outcome = createElement(tree, tree.root as never, 'snippet', undefined, { snippetId: snippetId as SnippetId });
  if (isRefused(outcome)) throw new Error(outcome.refused);
  return { tree: outcome.tree, id: outcome.id };
}

function set(tree: ElementTree, id: string, fields: Record<string, unknown>): ElementTree {
  return withEntries(tree, { [id]: { ...el(tree, id), ...fields } });
}

describe('buildManifest', () => {
  it('lists declared roles with their provision, and as unresolved those neither satisfied nor linked', () => {
    let tree = buildTree(['text', 'text']);
    const [a, b] = el(tree, tree.root).children;
    tree = set(tree, a, {
      requires: [
        { role: 'tom-select', reason: 'r' },
        { role: 'linked.trigger', reason: 'r' },
      ],
    });
    tree = set(tree, b, {
      requires: [
        { role: 'MySQL', reason: 'r', satisfied: true },
        { role: 'tom-select', reason: 'r' },
      ],
    });
    const manifest = buildManifest(tree, {});
    expect(
      manifest.entries.map((entry) => [
        entry.role,
        entry.provision,
        entry.linkage,
        entry.satisfied,
        entry.owners.map((owner) => owner.elementId),
      ]),
    ).toEqual([
      ['tom-select', 'vendor', false, false, [a, b]],
      ['linked.trigger', 'engine', true, false, [a]],
      ['MySQL', 'host', false, true, [b]],
    ]);
    expect(manifest.unresolved.map((entry) => entry.role)).toEqual(['tom-select']);
    expect(manifest.entries[2].how).toBe('a MySQL server this page connects to at run time');
  });

  it('attributes roles pulled in through other snippets to each element that places them, and ends a cycle', () => {
    const registry = {
      a: snippetRecord('a', { requires: ['b'] }),
      b: snippetRecord('b', { requires: ['c', 'a'] }),
      c: snippetRecord('c', { dependencies: ['plyr'] }),
    };
    let placed = place(buildTree([]), 'a');
    const first = placed.id;
    placed = place(placed.tree, 'a');
    const manifest = buildManifest(placed.tree, registry);
    const pulled = manifest.entries.find((entry) => entry.role === 'plyr')!;
    expect(pulled).toMatchObject({ provision: 'vendor', satisfied: false, linkage: false });
    expect(pulled.owners.map((owner) => [owner.elementId, owner.satisfied])).toEqual([
      [first, false],
      [placed.id, false],
    ]);
    expect(manifest.unresolved.map((entry) => entry.role)).toContain('plyr');
  });

  it('reports the conflicts of the placed records', () => {
    const reset = '* { box-sizing: border-box; }';
    const registry = {
      r1: snippetRecord('r1', {
        code_blocks: {
          html_code: '<div></div>',
          css_code: reset,
          javascript_code: null,
          php_code: null,
          sql_code: null,
        },
      }),
      r2: snippetRecord('r2', {
        code_blocks: {
          html_code: '<div></div>',
          css_code: reset,
          javascript_code: null,
          php_code: null,
          sql_code: null,
        },
      }),
    };
    const tree = place(place(buildTree([]), 'r1').tree, 'r2').tree;
    expect(buildManifest(tree, registry).conflicts.map((conflict) => conflict.culprits)).toEqual([['r1', 'r2']]);
  });

  it('names font families (merged without case, tokens as a null owner) before icons', () => {
    let tree = buildTree(['text', 'text', 'icon', 'icon']);
    const [t1, t2, i1, i2] = el(tree, tree.root).children;
    tree = set(tree, t1, { style: { 'font-family': '"Inter", sans-serif' } });
    tree = set(tree, t2, { style: { 'font-family': 'inter' } });
    tree = set(tree, i1, { props: { name: 'star', variant: 'outline' } });
    tree = set(tree, i2, { props: { name: 'star', variant: 'filled' } });
    const tokens = [
      { id: 'body', cssName: '--mx-body', name: 'Body', kind: 'font-family' as const, value: 'Lora, serif' },
      { id: 'head', cssName: '--mx-head', name: 'Head', kind: 'font-family' as const, value: 'INTER' },
    ];
    expect(manifestAssets(tree, tokens)).toEqual([
      { kind: 'font', name: 'Inter', owners: [t1, t2, null] },
      { kind: 'font', name: 'Lora', owners: [null] },
      { kind: 'icon', name: 'star', owners: [i1, i2] },
    ]);
  });
});
