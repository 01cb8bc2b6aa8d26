import { describe, expect, it } from 'vitest';

import { buildTree, id } from './testSupport';
import type { ElementTree } from './types';
import {
  classNameFor,
  compareCodePoints,
  elementDepth,
  findElement,
  isContainer,
  isInside,
  subtreeHeight,
  walkFrom,
  walkTree,
} from './walk';

const ids = (elements: Array<{ id: string }>) => elements.map((element) => element.id);

/** A tree whose children lists and parent links loop, as a damaged file might hold. */
function looping(): ElementTree {
  const tree = buildTree([['section', ['text']]]);
  const section = tree.elements['D-1-SEC-1' as never];
  const text = tree.elements['D-1-SEC-1-T-1' as never];
  return {
    ...tree,
    elements: {
      ...tree.elements,
      'D-1-SEC-1': { ...section, children: ['D-1-SEC-1-T-1', 'D-1', 'D-1-T-9'], parent: 'D-1-SEC-1-T-1' },
      'D-1-SEC-1-T-1': { ...text, children: ['D-1-SEC-1'] },
    },
  } as ElementTree;
}

describe('compareCodePoints', () => {
  it.each([
    ['a', 'b', -1],
    ['b', 'a', 1],
    ['a', 'a', 0],
    ['', 'a', -1],
    ['ab', 'a', 1],
    ['B', 'a', -1],
    ['a10', 'a9', -1],
    ['é', 'z', 1],
    ['😀', 'ｚ', -1],
  ])('%j against %j is %i', (left, right, order) => {
    expect(compareCodePoints(left, right)).toBe(order);
  });

  it('sorts as the default string sort does, never by locale', () => {
    const words = ['b', 'B', 'á', 'a', 'Z', 'ｚ', '😀', 'a-b', 'a_b', 'ab'];
    expect([...words].sort(compareCodePoints)).toEqual([...words].sort());
  });
});

describe('walks', () => {
  const tree = buildTree(['text', ['section', [['div', ['button']], 'image']], 'list']);

  it('walks in document order', () => {
    expect(ids(walkTree(tree))).toEqual([
      'D-1',
      'D-1-T-1',
      'D-1-SEC-1',
      'D-1-SEC-1-D-1',
      'D-1-SEC-1-D-1-B-1',
      'D-1-SEC-1-IMG-1',
      'D-1-LIST-1',
    ]);
    expect(ids(walkFrom(tree, 'D-1-SEC-1-D-1'))).toEqual(['D-1-SEC-1-D-1', 'D-1-SEC-1-D-1-B-1']);
    expect(walkFrom(tree, 'D-1-X-1')).toEqual([]);
  });

  it('measures depth and height', () => {
    expect(elementDepth(tree, 'D-1')).toBe(0);
    expect(elementDepth(tree, 'D-1-SEC-1-D-1-B-1')).toBe(3);
    expect(subtreeHeight(tree, 'D-1')).toBe(4);
    expect(subtreeHeight(tree, 'D-1-SEC-1')).toBe(3);
    expect(subtreeHeight(tree, 'D-1-T-1')).toBe(1);
    expect(subtreeHeight(tree, 'D-1-T-9')).toBe(0);
    expect(isInside(tree, 'D-1-SEC-1-D-1-B-1', 'D-1-SEC-1')).toBe(true);
    expect(isInside(tree, 'D-1-SEC-1', 'D-1-SEC-1')).toBe(true);
    expect(isInside(tree, 'D-1-T-1', 'D-1-SEC-1')).toBe(false);
  });

  it('stops at repeats and missing ids in a damaged tree', () => {
    const damaged = looping();
    expect(ids(walkTree(damaged))).toEqual(['D-1', 'D-1-SEC-1', 'D-1-SEC-1-T-1']);
    expect(elementDepth(damaged, 'D-1-SEC-1')).toBe(1);
    expect(subtreeHeight(damaged, 'D-1')).toBe(3);
    expect(isInside(damaged, 'D-1-SEC-1', 'D-1')).toBe(false);
  });

  it('does not read members inherited from the prototype', () => {
    expect(findElement(tree, 'constructor')).toBeNull();
    expect(findElement(tree, '__proto__')).toBeNull();
  });

  it('handles a very deep file without overflowing the stack', () => {
    const elements: Record<string, unknown> = {};
    const depth = 20000;
    for (let i = 1; i <= depth; i += 1) {
      elements[`D-${i}`] = { id: `D-${i}`, type: 'div', children: i < depth ? [`D-${i + 1}`] : [], ...(i > 1 ? { parent: `D-${i - 1}` } : {}) };
    }
    const deep = { root: 'D-1', version: 1, elements } as unknown as ElementTree;
    expect(walkTree(deep)).toHaveLength(depth);
    expect(subtreeHeight(deep, 'D-1')).toBe(depth);
    expect(elementDepth(deep, `D-${depth}`)).toBe(depth - 1);
  });

  it('knows containers and class names', () => {
    expect(['div', 'section', 'nav', 'header', 'footer', 'main', 'form', 'snippet'].every(isContainer)).toBe(true);
    expect(['text', 'button', 'image', 'list', 'divider', 'icon', 'video', 'link'].some(isContainer)).toBe(false);
    expect(classNameFor(id('D-1-T-1'))).toBe('el-D-1-T-1');
  });
});
