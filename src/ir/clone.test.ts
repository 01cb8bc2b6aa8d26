import { describe, expect, it } from 'vitest';

import { canonicalJson } from '../versions/canonical';
import { cloneSubtreeInto, cloneWholeTree, reclonedSubtree, type CloneOutcome } from './clone';
import { renameElement, setStyle } from './edit';
import { createElement, createTree } from './insert';
import { moveElement } from './move';
import { removeElement } from './remove';
import {
  buildTree,
  deepFreeze,
  el,
  id,
  expectTreeChange,
  outline,
  soundnessIssue,
  withBinding,
  withEntries,
} from './testSupport';
import type { ElementTree } from './types';

// D-1( D-1-T-1  D-1-SEC-1( D-1-SEC-1-B-1  D-1-SEC-1-T-1 ) )
const page = () => buildTree(['text', ['section', ['button', 'text']]]);

/** A section whose button is wired inside it twice and once to the outside text. */
const wired = () => {
  let tree = page();
  tree = withBinding(tree, 'D-1-SEC-1-B-1', 'click', ['D-1-SEC-1-T-1'], { params: { message: 'hi' } });
  tree = withBinding(tree, 'D-1-SEC-1-B-1', 'click', ['D-1-SEC-1'], {
    branch: { when: { kind: 'param-equals', param: 'mode', value: { deep: [1] } }, then: 'on-ok' as never },
    endpoint: { method: 'POST', url: '/api', contentType: 'multipart/form-data' },
  });
  tree = withBinding(tree, 'D-1-SEC-1-B-1', 'submit', ['D-1-T-1']);
  return tree;
};

/** Every bag of the clone is its own object: nothing reachable from it is shared with the source. */
function expectNoSharedObjects(source: ElementTree, clone: ElementTree, idMap: Record<string, string>) {
  const seen = new Set<object>();
  const collect = (value: unknown) => {
    if (typeof value !== 'object' || value === null) return;
    seen.add(value);
    Object.values(value).forEach(collect);
  };
  for (const sourceId of Object.keys(idMap)) collect(source.elements.get(sourceId)!);
  const check = (value: unknown) => {
    if (typeof value !== 'object' || value === null) return;
    expect(seen.has(value)).toBe(false);
    Object.values(value).forEach(check);
  };
  for (const cloneId of Object.values(idMap)) check(clone.elements.get(cloneId)!);
}

describe('cloneWholeTree', () => {
  it('copies a page under a fresh root with fresh ids and re-issued bindings', () => {
    const source = deepFreeze({ ...wired(), mobileEnabled: false, retired: ['D-1-T-7'] as never });
    const before = canonicalJson(source);
    const outcome = cloneWholeTree(source) as CloneOutcome;
    expect(canonicalJson(source)).toBe(before);
    expect(soundnessIssue(outcome.tree)).toBeNull();
    expect(outcome.rootId).toBe('D-2');
    expect(outline(outcome.tree)).toBe('D-2(D-2-T-1 D-2-SEC-1(D-2-SEC-1-B-1 D-2-SEC-1-T-1))');
    expect(outcome.tree).toMatchObject({
      root: 'D-2',
      retired: [],
      retiredBindings: [],
      version: 1,
      mobileEnabled: false,
    });
    expect(Object.keys(el(outcome.tree, 'D-2'))).not.toContain('parent');
    expect(outcome.idMap).toEqual({
      'D-1': 'D-2',
      'D-1-T-1': 'D-2-T-1',
      'D-1-SEC-1': 'D-2-SEC-1',
      'D-1-SEC-1-B-1': 'D-2-SEC-1-B-1',
      'D-1-SEC-1-T-1': 'D-2-SEC-1-T-1',
    });
    expect(outcome.droppedBindings).toEqual([]);
    expect(el(outcome.tree, 'D-2-SEC-1-B-1').bindings.map((b) => [b.id, b.trigger.element, b.targets])).toEqual([
      ['bind-click-D-2-SEC-1-B-1-1', 'D-2-SEC-1-B-1', ['D-2-SEC-1-T-1']],
      ['bind-click-D-2-SEC-1-B-1-2', 'D-2-SEC-1-B-1', ['D-2-SEC-1']],
      ['bind-submit-D-2-SEC-1-B-1-1', 'D-2-SEC-1-B-1', ['D-2-T-1']],
    ]);
    expectNoSharedObjects(source, outcome.tree, outcome.idMap);
  });

  it('takes the lowest root ordinal the source never used', () => {
    const source = { ...page(), retired: ['D-2'] as never };
    expect(cloneWholeTree(source)?.rootId).toBe('D-3');
    expect(cloneWholeTree(createTree('section'))?.rootId).toBe('SEC-2');
  });

  it('leaves the mobile flag out when the source states none', () => {
    expect(Object.keys((cloneWholeTree(page()) as CloneOutcome).tree)).not.toContain('mobileEnabled');
  });

  it('answers null for a source without its root element', () => {
    expect(cloneWholeTree({ ...page(), root: 'D-9' as never })).toBeNull();
  });
});

interface SubtreeRow {
  name: string;
  target: () => ElementTree;
  /** Absent: the target itself is the source. */
  source?: () => ElementTree;
  sourceId: string;
  parent: string;
  index?: number;
  rootId?: string;
  outline?: string;
  dropped?: string[];
}

const subtreeRows: SubtreeRow[] = [
  {
    name: 'a duplicate directly after its source',
    target: page,
    sourceId: 'D-1-SEC-1',
    parent: 'D-1',
    index: 2,
    rootId: 'D-1-SEC-2',
    outline: 'D-1(D-1-T-1 D-1-SEC-1(D-1-SEC-1-B-1 D-1-SEC-1-T-1) D-1-SEC-2(D-1-SEC-2-B-1 D-1-SEC-2-T-1))',
  },
  {
    name: 'past an id the target retired',
    target: () => removeElement(buildTree(['section', 'section']), 'D-1-SEC-2'),
    sourceId: 'D-1-SEC-1',
    parent: 'D-1',
    rootId: 'D-1-SEC-3',
  },
  {
    name: 'into the front of a nested container',
    target: page,
    sourceId: 'D-1-T-1',
    parent: 'D-1-SEC-1',
    index: -1,
    rootId: 'D-1-SEC-1-T-2',
    outline: 'D-1(D-1-T-1 D-1-SEC-1(D-1-SEC-1-T-2 D-1-SEC-1-B-1 D-1-SEC-1-T-1))',
  },
  {
    name: 'from another page, avoiding the ids of both',
    target: () => buildTree(['text']),
    source: () => removeElement(buildTree(['text', 'text', 'text']), 'D-1-T-2'),
    sourceId: 'D-1-T-3',
    parent: 'D-1',
    rootId: 'D-1-T-4',
    outline: 'D-1(D-1-T-1 D-1-T-4)',
  },
  {
    name: 'into a leaf, which the cloner does not refuse',
    target: () => buildTree(['image', 'text']),
    sourceId: 'D-1-T-1',
    parent: 'D-1-IMG-1',
    rootId: 'D-1-IMG-1-T-1',
  },
  {
    name: 'the wired section, dropping the binding that reaches outside it',
    target: wired,
    sourceId: 'D-1-SEC-1',
    parent: 'D-1',
    rootId: 'D-1-SEC-2',
    dropped: ['bind-submit-D-1-SEC-1-B-1-1'],
  },
  { name: 'a missing source element', target: page, sourceId: 'D-1-T-9', parent: 'D-1' },
  { name: 'a missing target parent', target: page, sourceId: 'D-1-T-1', parent: 'D-4' },
];

describe('cloneSubtreeInto', () => {
  it.each(subtreeRows)('$name', (row) => {
    const source = row.source === undefined ? undefined : deepFreeze(row.source());
    const target = row.target();
    if (row.rootId === undefined) {
      expect(cloneSubtreeInto(target, source ?? target, row.sourceId, row.parent, row.index)).toBeNull();
      return;
    }
    const outcome = expectTreeChange(
      target,
      (tree) => cloneSubtreeInto(tree, source ?? tree, row.sourceId, row.parent, row.index) as CloneOutcome,
      (result) => result.tree,
      {
        check: (tree) => {
          if (row.outline !== undefined) expect(outline(tree)).toBe(row.outline);
          expect(el(tree, row.rootId as string).parent).toBe(row.parent);
        },
      },
    );
    expect(outcome.rootId).toBe(row.rootId);
    expect(outcome.droppedBindings).toEqual(row.dropped ?? []);
    expectNoSharedObjects(source ?? target, outcome.tree, outcome.idMap);
  });

  it('re-issues carried bindings with fresh ordinals, mapped references and copied details', () => {
    const source = wired();
    const outcome = cloneSubtreeInto(source, source, 'D-1-SEC-1', 'D-1') as CloneOutcome;
    const [first, second] = el(outcome.tree, 'D-1-SEC-2-B-1').bindings;
    expect(first).toMatchObject({
      id: 'bind-click-D-1-SEC-2-B-1-1',
      trigger: { element: 'D-1-SEC-2-B-1', event: 'click' },
      targets: ['D-1-SEC-2-T-1'],
      params: { message: 'hi' },
    });
    expect(second).toMatchObject({
      id: 'bind-click-D-1-SEC-2-B-1-2',
      targets: ['D-1-SEC-2'],
      branch: { when: { kind: 'param-equals', param: 'mode', value: { deep: [1] } }, then: 'on-ok' },
      endpoint: { method: 'POST', url: '/api', contentType: 'multipart/form-data' },
    });
    // The source keeps its own bindings untouched.
    expect(el(outcome.tree, 'D-1-SEC-1-B-1').bindings).toBe(el(source, 'D-1-SEC-1-B-1').bindings);
  });

  it('never mints a retired binding id again', () => {
    const source = { ...wired(), retiredBindings: ['bind-click-D-1-SEC-2-B-1-1'] as never };
    const outcome = cloneSubtreeInto(source, source, 'D-1-SEC-1', 'D-1') as CloneOutcome;
    expect(el(outcome.tree, 'D-1-SEC-2-B-1').bindings.map((b) => b.id)).toEqual([
      'bind-click-D-1-SEC-2-B-1-2',
      'bind-click-D-1-SEC-2-B-1-3',
    ]);
  });

  it('clones a child a damaged source lists twice only once', () => {
    const base = page();
    const section = el(base, 'D-1-SEC-1');
    const damaged = withEntries(base, {
      'D-1-SEC-1': { ...section, children: [...section.children, 'D-1-SEC-1-B-1'] },
    });
    const outcome = cloneSubtreeInto(createTree(), damaged, 'D-1-SEC-1', 'D-1') as CloneOutcome;
    expect(outline(outcome.tree)).toBe('D-1(D-1-SEC-2(D-1-SEC-2-B-1 D-1-SEC-2-T-1))');
    expect(soundnessIssue(outcome.tree)).toBeNull();
  });
});

/** Every element of the tree as written, key order included: what a compile of it reads. */
function written(tree: ElementTree): string {
  const out: string[] = [];
  tree.elements.forEach((element, key) => out.push(`${key}=${JSON.stringify(element)}`));
  return out.sort().join('\n');
}

describe('reclonedSubtree', () => {
  const base = () => wired();
  const cloneOf = (source: ElementTree) => cloneSubtreeInto(createTree(), source, 'D-1-SEC-1', 'D-1') as CloneOutcome;

  it.each<{ name: string; edit: (tree: ElementTree) => ElementTree; follows: 'same' | 'recloned' | 'fresh' }>([
    { name: 'nothing changed', edit: (tree) => tree, follows: 'same' },
    {
      name: 'a style outside the subtree',
      edit: (tree) => setStyle(tree, 'D-1-T-1', { color: 'red' }),
      follows: 'same',
    },
    {
      name: "the subtree root's own style",
      edit: (tree) => setStyle(tree, 'D-1-SEC-1', { 'background-color': 'rgb(1, 2, 3)' }),
      follows: 'recloned',
    },
    {
      name: 'a wired button inside: its bindings stay as re-issued',
      edit: (tree) => setStyle(renameElement(tree, 'D-1-SEC-1-B-1', 'Go'), 'D-1-SEC-1-T-1', { 'font-size': '20px' }),
      follows: 'recloned',
    },
    {
      name: 'an element added elsewhere (ids are minted against it)',
      edit: (tree) => createElement(tree, id('D-1'), 'text').tree,
      follows: 'fresh',
    },
    {
      name: 'children reordered inside',
      edit: (tree) => moveElement(tree, 'D-1-SEC-1-T-1', 'D-1-SEC-1', 0),
      follows: 'fresh',
    },
    {
      name: 'a binding added inside',
      edit: (tree) => withBinding(tree, 'D-1-SEC-1-T-1', 'click', ['D-1-SEC-1']),
      follows: 'fresh',
    },
    { name: 'an element removed elsewhere', edit: (tree) => removeElement(tree, 'D-1-T-1'), follows: 'fresh' },
  ])('$name', ({ edit, follows }) => {
    const before = deepFreeze(base());
    const held = cloneOf(before);
    const after = edit(before);
    const next = reclonedSubtree(held, before, after);
    if (follows === 'fresh') {
      expect(next).toBeNull();
      return;
    }
    if (follows === 'same') {
      expect(next).toBe(held);
      return;
    }
    const outcome = next as CloneOutcome;
    expect(outcome).not.toBe(held);
    const fresh = cloneOf(after);
    expect(written(outcome.tree)).toBe(written(fresh.tree));
    expect(outcome.idMap).toEqual(fresh.idMap);
    expectNoSharedObjects(after, outcome.tree, outcome.idMap);
    // What the edit did not reach is the held clone's own object, so a compile of it can patch.
    for (const [sourceId, id] of Object.entries(held.idMap)) {
      if (el(before, sourceId) === el(after, sourceId)) expect(el(outcome.tree, id)).toBe(el(held.tree, id));
      else expect(el(outcome.tree, id)).not.toBe(el(held.tree, id));
    }
  });

  it('follows a chain of edits to what a fresh clone of the last tree is', () => {
    let tree = base();
    let held = cloneOf(tree);
    for (const [id, value] of [
      ['D-1-SEC-1-B-1', '1px'],
      ['D-1-T-1', '2px'],
      ['D-1-SEC-1', '3px'],
      ['D-1-SEC-1-B-1', '4px'],
    ]) {
      const next = setStyle(tree, id, { 'padding-top': value });
      held = reclonedSubtree(held, tree, next) as CloneOutcome;
      tree = next;
    }
    expect(written(held.tree)).toBe(written(cloneOf(tree).tree));
  });
});
