import { describe, expect, it } from 'vitest';

import type { ElementType } from './ids';
import { canNest, createElement, createTree, defaultName, defaultProps, type CreateOutcome } from './insert';
import { isRefused } from './refusal';
import { removeElement } from './remove';
import { buildTree, chain, el, expectTreeChange, id, outline } from './testSupport';
import type { ElementTree } from './types';

describe('createTree', () => {
  it.each([
    ['div', 'D-1'],
    ['section', 'SEC-1'],
    ['divider', 'DIV-1'],
  ] as Array<[ElementType, string]>)('a %s root is %s', (type, rootId) => {
    const tree = createTree(type);
    expect(tree).toStrictEqual({
      root: rootId,
      version: 1,
      elements: {
        [rootId]: {
          id: rootId,
          name: 'Page',
          type,
          kind: 'flow',
          props: defaultProps(type),
          style: {},
          params: {},
          children: [],
          bindings: [],
          requires: [],
        },
      },
    });
  });

  it('defaults to a div root', () => {
    expect(createTree().root).toBe('D-1');
  });
});

interface InsertRow {
  name: string;
  tree: () => ElementTree;
  parent: string;
  type: ElementType;
  index?: number;
  overrides?: Parameters<typeof createElement>[4];
  /** The id taken (or that would have been taken). */
  id: string;
  refused?: string;
  outline?: string;
  element?: Record<string, unknown>;
}

const insertRows: InsertRow[] = [
  {
    name: 'a text under the root',
    tree: () => createTree(),
    parent: 'D-1',
    type: 'text',
    id: 'D-1-T-1',
    outline: 'D-1(D-1-T-1)',
    element: {
      id: 'D-1-T-1',
      name: 'Text',
      type: 'text',
      kind: 'flow',
      parent: 'D-1',
      props: { content: 'Text' },
      style: {},
      params: {},
      children: [],
      bindings: [],
      requires: [],
    },
  },
  {
    name: 'a text after a removed one takes the next ordinal',
    tree: () => removeElement(buildTree(['text']), 'D-1-T-1'),
    parent: 'D-1',
    type: 'text',
    id: 'D-1-T-2',
    outline: 'D-1(D-1-T-2)',
  },
  {
    name: 'the lowest free ordinal, not the count',
    tree: () => removeElement(buildTree(['text', 'text', 'text']), 'D-1-T-2'),
    parent: 'D-1',
    type: 'text',
    id: 'D-1-T-4',
  },
  {
    name: 'at the front',
    tree: () => buildTree(['text', 'button']),
    parent: 'D-1',
    type: 'image',
    index: 0,
    id: 'D-1-IMG-1',
    outline: 'D-1(D-1-IMG-1 D-1-T-1 D-1-B-1)',
  },
  {
    name: 'in the middle',
    tree: () => buildTree(['text', 'button']),
    parent: 'D-1',
    type: 'image',
    index: 1,
    id: 'D-1-IMG-1',
    outline: 'D-1(D-1-T-1 D-1-IMG-1 D-1-B-1)',
  },
  {
    name: 'an index past the end appends',
    tree: () => buildTree(['text']),
    parent: 'D-1',
    type: 'list',
    index: 99,
    id: 'D-1-LIST-1',
    outline: 'D-1(D-1-T-1 D-1-LIST-1)',
  },
  {
    name: 'a negative index goes first',
    tree: () => buildTree(['text']),
    parent: 'D-1',
    type: 'list',
    index: -3,
    id: 'D-1-LIST-1',
    outline: 'D-1(D-1-LIST-1 D-1-T-1)',
  },
  {
    name: 'a NaN index appends',
    tree: () => buildTree(['text']),
    parent: 'D-1',
    type: 'list',
    index: NaN,
    id: 'D-1-LIST-1',
    outline: 'D-1(D-1-T-1 D-1-LIST-1)',
  },
  {
    name: 'a divider beside a div',
    tree: () => buildTree(['div']),
    parent: 'D-1',
    type: 'divider',
    id: 'D-1-DIV-1',
    outline: 'D-1(D-1-D-1 D-1-DIV-1)',
  },
  {
    name: 'inside a form',
    tree: () => buildTree(['form']),
    parent: 'D-1-FORM-1',
    type: 'button',
    id: 'D-1-FORM-1-B-1',
  },
  { name: 'inside a snippet', tree: () => buildTree(['snippet']), parent: 'D-1-S-1', type: 'text', id: 'D-1-S-1-T-1' },
  {
    name: 'with overrides, dropping an empty region',
    tree: () => createTree(),
    parent: 'D-1',
    type: 'snippet',
    overrides: {
      name: 'Hero',
      style: { color: 'red' },
      params: { title: 'Hi' },
      snippetId: 'hero-banner' as never,
      region: '',
    },
    id: 'D-1-S-1',
    element: { name: 'Hero', style: { color: 'red' }, params: { title: 'Hi' }, snippetId: 'hero-banner' },
  },
  {
    name: 'with a region',
    tree: () => buildTree(['snippet']),
    parent: 'D-1-S-1',
    type: 'text',
    overrides: { region: 'aside' },
    id: 'D-1-S-1-T-1',
    element: { region: 'aside' },
  },
  {
    name: 'into an image',
    tree: () => buildTree(['image']),
    parent: 'D-1-IMG-1',
    type: 'text',
    id: 'D-1-IMG-1-T-1',
    refused: 'An image cannot hold children, so nothing was added inside it.',
  },
  {
    name: 'into an icon',
    tree: () => buildTree(['icon']),
    parent: 'D-1-ICON-1',
    type: 'text',
    id: 'D-1-ICON-1-T-1',
    refused: 'An icon cannot hold children, so nothing was added inside it.',
  },
  {
    name: 'into a button',
    tree: () => buildTree(['button']),
    parent: 'D-1-B-1',
    type: 'text',
    id: 'D-1-B-1-T-1',
    refused: 'A button cannot hold children, so nothing was added inside it.',
  },
  {
    name: 'into a list',
    tree: () => buildTree(['list']),
    parent: 'D-1-LIST-1',
    type: 'text',
    id: 'D-1-LIST-1-T-1',
    refused: 'A list cannot hold children, so nothing was added inside it.',
  },
  {
    name: 'a leaf at depth 8',
    tree: () => chain(7).tree,
    parent: chain(7).deepest,
    type: 'text',
    id: `${chain(7).deepest}-T-1`,
  },
  {
    name: 'a leaf at depth 9',
    tree: () => chain(8).tree,
    parent: chain(8).deepest,
    type: 'text',
    id: `${chain(8).deepest}-T-1`,
    refused: 'Nesting here would put an element 9 levels deep, past the limit of 8.',
  },
];

describe('createElement', () => {
  it.each(insertRows)('$name', (row) => {
    const outcome = expectTreeChange(
      row.tree(),
      (tree) => createElement(tree, id(row.parent), row.type, row.index, row.overrides),
      (result: CreateOutcome) => result.tree,
      {
        same: row.refused !== undefined,
        check: (tree) => {
          if (row.outline !== undefined) expect(outline(tree)).toBe(row.outline);
          if (row.element !== undefined) expect(el(tree, row.id)).toMatchObject(row.element);
        },
      },
    );
    expect(outcome.id).toBe(row.id);
    expect(outcome.refused).toBe(row.refused ?? '');
  });

  it('raises for a parent the tree does not hold', () => {
    expect(() => createElement(createTree(), id('D-9'), 'text')).toThrow('Cannot insert into missing parent D-9');
  });

  it('leaves out a region or snippet id that was not given', () => {
    const { tree } = createElement(createTree(), id('D-1'), 'text');
    expect(Object.keys(el(tree, 'D-1-T-1'))).not.toContain('region');
    expect(Object.keys(el(tree, 'D-1-T-1'))).not.toContain('snippetId');
  });

  it('copies the override bags, so a later edit of them cannot reach the tree', () => {
    const style = { color: 'red' };
    const { tree } = createElement(createTree(), id('D-1'), 'text', undefined, { style });
    style.color = 'blue';
    expect(el(tree, 'D-1-T-1').style).toEqual({ color: 'red' });
  });

  it('gives each type its default props and name', () => {
    expect(defaultProps('list')).toEqual({ items: ['First item', 'Second item'], ordered: false });
    expect(defaultProps('video')).toEqual({
      src: '',
      poster: '',
      controls: true,
      autoplay: false,
      loop: false,
      muted: false,
    });
    expect(defaultProps('link')).toEqual({ label: 'Link', href: '', targetPageId: '' });
    expect(defaultProps('form')).toEqual({ action: '', method: 'post' });
    expect(defaultProps('icon')).toEqual({ name: '', variant: 'outline' });
    expect(defaultProps('image')).toEqual({ src: '', alt: '' });
    expect(defaultProps('button')).toEqual({ label: 'Button', buttonType: 'button' });
    expect(defaultProps('section')).toEqual({});
    // Each call answers a fresh bag.
    expect(defaultProps('list')).not.toBe(defaultProps('list'));
    expect(['divider', 'section', 'text'].map((type) => defaultName(type as ElementType))).toEqual([
      'Divider',
      'Section',
      'Text',
    ]);
  });
});

describe('canNest', () => {
  const deep = chain(6);
  const withSubtree = buildTree([['section', [['div', ['text']]]]]); // D-1-SEC-1 has height 3

  it.each([
    ['a missing parent', createTree(), 'D-9', undefined, 'D-9 is not in the tree.'],
    ['a missing child', createTree(), 'D-1', 'D-1-T-1', 'D-1-T-1 is not in the tree.'],
    ['the element itself', withSubtree, 'D-1-SEC-1', 'D-1-SEC-1', 'D-1-SEC-1 cannot be moved inside itself.'],
    ['its own descendant', withSubtree, 'D-1-SEC-1-D-1', 'D-1-SEC-1', 'D-1-SEC-1 cannot be moved inside itself.'],
    ['a new leaf at depth 8', chain(7).tree, chain(7).deepest, undefined, ''],
    [
      'a new leaf at depth 9',
      chain(8).tree,
      chain(8).deepest,
      undefined,
      'Nesting here would put an element 9 levels deep, past the limit of 8.',
    ],
  ])('%s', (_, tree, parent, child, reason) => {
    expect(canNest(tree, parent, child)).toEqual({ refused: reason });
  });

  it('counts the height of a moved subtree', () => {
    // A subtree of height 3 under a parent at depth 6 would reach 9 levels.
    let tree = deep.tree;
    const outcome = createElement(tree, tree.root, 'section');
    tree = outcome.tree;
    const inner = createElement(tree, outcome.id, 'div');
    tree = createElement(inner.tree, inner.id, 'text').tree;
    expect(canNest(tree, deep.deepest, outcome.id)).toEqual({
      refused: 'Nesting here would put an element 9 levels deep, past the limit of 8.',
    });
    expect(isRefused(canNest(tree, tree.elements.get(deep.deepest)!.parent as string, outcome.id))).toBe(false);
  });
});
