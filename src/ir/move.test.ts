import { describe, expect, it } from 'vitest';

import { createElement } from './insert';
import { dropTargetFor, moveElement, type PointerZone } from './move';
import { buildTree, chain, el, expectTreeOp, outline, withEntries } from './testSupport';
import type { ElementTree } from './types';

// D-1( D-1-T-1  D-1-B-1  D-1-SEC-1( D-1-SEC-1-D-1( D-1-SEC-1-D-1-T-1 ) )  D-1-IMG-1 )
const page = () => buildTree(['text', 'button', ['section', [['div', ['text']]]], 'image']);

interface MoveRow {
  name: string;
  tree: () => ElementTree;
  id: string;
  parent: string;
  index?: number;
  /** Absent: the move answers the very same tree. */
  outline?: string;
}

const moveRows: MoveRow[] = [
  {
    name: 'the first of three to index 2',
    tree: () => buildTree(['text', 'button', 'image']),
    id: 'D-1-T-1',
    parent: 'D-1',
    index: 2,
    outline: 'D-1(D-1-B-1 D-1-IMG-1 D-1-T-1)',
  },
  {
    name: 'the first of two to index 1',
    tree: () => buildTree(['text', 'button']),
    id: 'D-1-T-1',
    parent: 'D-1',
    index: 1,
    outline: 'D-1(D-1-B-1 D-1-T-1)',
  },
  {
    name: 'the last to the front',
    tree: () => buildTree(['text', 'button', 'image']),
    id: 'D-1-IMG-1',
    parent: 'D-1',
    index: 0,
    outline: 'D-1(D-1-IMG-1 D-1-T-1 D-1-B-1)',
  },
  {
    name: 'an index beyond the count appends',
    tree: () => buildTree(['text', 'button', 'image']),
    id: 'D-1-T-1',
    parent: 'D-1',
    index: 40,
    outline: 'D-1(D-1-B-1 D-1-IMG-1 D-1-T-1)',
  },
  {
    name: 'no index appends',
    tree: page,
    id: 'D-1-T-1',
    parent: 'D-1-SEC-1',
    outline: 'D-1(D-1-B-1 D-1-SEC-1(D-1-SEC-1-D-1(D-1-SEC-1-D-1-T-1) D-1-T-1) D-1-IMG-1)',
  },
  {
    name: 'into another container at the front',
    tree: page,
    id: 'D-1-B-1',
    parent: 'D-1-SEC-1-D-1',
    index: 0,
    outline: 'D-1(D-1-T-1 D-1-SEC-1(D-1-SEC-1-D-1(D-1-B-1 D-1-SEC-1-D-1-T-1)) D-1-IMG-1)',
  },
  {
    name: 'a subtree out to the root, keeping its ids',
    tree: page,
    id: 'D-1-SEC-1-D-1',
    parent: 'D-1',
    index: 0,
    outline: 'D-1(D-1-SEC-1-D-1(D-1-SEC-1-D-1-T-1) D-1-T-1 D-1-B-1 D-1-SEC-1 D-1-IMG-1)',
  },
  { name: 'to the place it already holds', tree: page, id: 'D-1-B-1', parent: 'D-1', index: 1 },
  { name: 'the last child appended where it is', tree: page, id: 'D-1-IMG-1', parent: 'D-1' },
  { name: 'the root', tree: page, id: 'D-1', parent: 'D-1-SEC-1' },
  { name: 'into itself', tree: page, id: 'D-1-SEC-1', parent: 'D-1-SEC-1' },
  { name: 'into its own descendant', tree: page, id: 'D-1-SEC-1', parent: 'D-1-SEC-1-D-1' },
  { name: 'into a leaf', tree: page, id: 'D-1-T-1', parent: 'D-1-B-1' },
  { name: 'a missing element', tree: page, id: 'D-1-T-9', parent: 'D-1' },
  { name: 'to a missing parent', tree: page, id: 'D-1-T-1', parent: 'D-9' },
  {
    // A subtree of height 3 under a parent at depth 6 would reach 9 levels.
    name: 'past the nesting limit',
    tree: () => {
      const { tree } = chain(6);
      const section = createElement(tree, tree.root, 'section');
      const inner = createElement(section.tree, section.id, 'div');
      return createElement(inner.tree, inner.id, 'text').tree;
    },
    id: 'D-1-SEC-1',
    parent: chain(6).deepest,
  },
];

describe('moveElement', () => {
  it.each(moveRows)('$name', (row) => {
    expectTreeOp(row.tree(), (tree) => moveElement(tree, row.id, row.parent, row.index), {
      same: row.outline === undefined,
      check: (tree) => {
        expect(outline(tree)).toBe(row.outline);
        expect(el(tree, row.id).parent).toBe(row.parent);
      },
    });
  });

  it('keeps the moved element its region', () => {
    const base = buildTree(['snippet', 'section']);
    const placed = createElement(base, base.elements.get('D-1-S-1')!.id, 'text', undefined, { region: 'aside' }).tree;
    const moved = moveElement(placed, 'D-1-S-1-T-1', 'D-1-SEC-1');
    expect(el(moved, 'D-1-S-1-T-1').region).toBe('aside');
  });

  it('refuses an old parent the tree does not hold', () => {
    const base = buildTree(['text', 'section']);
    const orphaned = withEntries(base, { 'D-1-T-1': { ...base.elements.get('D-1-T-1')!, parent: 'D-7' } });
    expect(moveElement(orphaned, 'D-1-T-1', 'D-1-SEC-1')).toBe(orphaned);
  });
});

describe('dropTargetFor', () => {
  const tree = page();

  it.each([
    ['no hit', null, 'body', { parentId: 'D-1', index: 4, disposition: 'reorder' }],
    ['a malformed hit id', 'not an id', 'body', { parentId: 'D-1', index: 4, disposition: 'reorder' }],
    ['a hit the tree does not hold', 'D-1-T-9', 'edge-before', { parentId: 'D-1', index: 4, disposition: 'reorder' }],
    ['zone none', 'D-1-SEC-1', 'none', { parentId: 'D-1', index: 4, disposition: 'reorder' }],
    ["a section's body", 'D-1-SEC-1', 'body', { parentId: 'D-1-SEC-1', index: 1, disposition: 'nest' }],
    ["a text's body is its trailing edge", 'D-1-T-1', 'body', { parentId: 'D-1', index: 1, disposition: 'reorder' }],
    ["a button's leading edge", 'D-1-B-1', 'edge-before', { parentId: 'D-1', index: 1, disposition: 'reorder' }],
    ["a section's trailing edge", 'D-1-SEC-1', 'edge-after', { parentId: 'D-1', index: 3, disposition: 'reorder' }],
    [
      'the last element, trailing edge',
      'D-1-IMG-1',
      'edge-after',
      { parentId: 'D-1', index: 4, disposition: 'reorder' },
    ],
    [
      'a nested text',
      'D-1-SEC-1-D-1-T-1',
      'edge-before',
      { parentId: 'D-1-SEC-1-D-1', index: 0, disposition: 'reorder' },
    ],
    ["the root's edge", 'D-1', 'edge-before', { parentId: 'D-1', index: 4, disposition: 'reorder' }],
    ["the root's body", 'D-1', 'body', { parentId: 'D-1', index: 4, disposition: 'nest' }],
  ] as Array<[string, string | null, PointerZone, object]>)('%s', (_, hit, zone, expected) => {
    expect(dropTargetFor(tree, hit, zone)).toEqual(expected);
  });

  it('appends beside an element its parent does not list', () => {
    const base = buildTree(['text', 'section']);
    const stray = withEntries(base, {
      'D-1-SEC-1': { ...base.elements.get('D-1-SEC-1')!, children: [] },
      'D-1-SEC-1-T-1': { ...base.elements.get('D-1-T-1')!, id: 'D-1-SEC-1-T-1', parent: 'D-1-SEC-1' },
    });
    expect(dropTargetFor(stray, 'D-1-SEC-1-T-1', 'edge-before')).toEqual({
      parentId: 'D-1-SEC-1',
      index: 0,
      disposition: 'reorder',
    });
  });
});
