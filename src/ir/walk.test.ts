import { describe, expect, it } from 'vitest';

import { buildTree, id, seededRandom, withEntries } from './testSupport';
import { readTree, uncheckedTree, writeTree } from './treeDoor';
import type { ElementTree, ElementTreeRecord } from './types';
import {
  classNameFor,
  compareCodePoints,
  elementDepth,
  findElement,
  isContainer,
  isInside,
  listedOnceWalk,
  subtreeHeight,
  subtreeOrder,
  treeOrder,
  walkFrom,
  walkTree,
} from './walk';

const ids = (elements: Array<{ id: string }>) => elements.map((element) => element.id);

/** A tree whose children lists and parent links loop, as a damaged file might hold. */
function looping(): ElementTree {
  const tree = buildTree([['section', ['text']]]);
  const section = tree.elements.get('D-1-SEC-1')!;
  const text = tree.elements.get('D-1-SEC-1-T-1')!;
  return withEntries(tree, {
    'D-1-SEC-1': { ...section, children: ['D-1-SEC-1-T-1', 'D-1', 'D-1-T-9'], parent: 'D-1-SEC-1-T-1' },
    'D-1-SEC-1-T-1': { ...text, children: ['D-1-SEC-1'] },
  });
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
    expect(treeOrder(tree)).toEqual(walkTree(tree));
    expect(subtreeOrder(tree, 'D-1-X-1')).toEqual([]);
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

  it('stops at repeats and missing ids in a damaged tree; the sound-tree walks never meet one past the door', () => {
    const damaged = looping();
    expect(ids(walkTree(damaged))).toEqual(['D-1', 'D-1-SEC-1', 'D-1-SEC-1-T-1']);
    // The check lives at the door: such a file is refused with the loader's sentence.
    expect(readTree(writeTree(damaged)).refused).toMatch(/names .* as its parent|runs in a circle|does not hold/);
    // Handed one anyway, the walks that trust a tree raise instead of spinning.
    expect(() => subtreeOrder(damaged, 'D-1')).toThrow('runs in a circle');
    expect(() => elementDepth(damaged, 'D-1-SEC-1')).toThrow('runs in a circle');
    expect(() => subtreeHeight(damaged, 'D-1')).toThrow('runs in a circle');
    expect(() => isInside(damaged, 'D-1-SEC-1', 'D-1')).toThrow('runs in a circle');
  });

  it('does not read members inherited from the prototype', () => {
    expect(findElement(tree, 'constructor')).toBeNull();
    expect(findElement(tree, '__proto__')).toBeNull();
  });

  it('handles a very deep file without overflowing the stack', () => {
    const elements: Record<string, unknown> = {};
    const depth = 20000;
    for (let i = 1; i <= depth; i += 1) {
      elements[`D-${i}`] = {
        id: `D-${i}`,
        type: 'div',
        children: i < depth ? [`D-${i + 1}`] : [],
        ...(i > 1 ? { parent: `D-${i - 1}` } : {}),
      };
    }
    const deep = uncheckedTree({ root: 'D-1', version: 1, elements } as unknown as ElementTreeRecord);
    expect(walkTree(deep)).toHaveLength(depth);
    expect(treeOrder(deep)).toHaveLength(depth);
    expect(subtreeHeight(deep, 'D-1')).toBe(depth);
    expect(elementDepth(deep, `D-${depth}`)).toBe(depth - 1);
  });

  it('knows containers and class names', () => {
    expect(['div', 'section', 'nav', 'header', 'footer', 'main', 'form', 'snippet'].every(isContainer)).toBe(true);
    expect(['text', 'button', 'image', 'list', 'divider', 'icon', 'video', 'link'].some(isContainer)).toBe(false);
    expect(classNameFor(id('D-1-T-1'))).toBe('el-D-1-T-1');
  });
});

describe('the walk without a visited set', () => {
  /** The plain reference: recursion with a visited set of keys. */
  function reference(tree: ElementTree, at: string, seen = new Set<string>(), out: string[] = []): string[] {
    const element = findElement(tree, at);
    if (element === null || seen.has(at)) return out;
    seen.add(at);
    out.push(element.id);
    for (const child of Array.isArray(element.children) ? element.children : []) reference(tree, child, seen, out);
    return out;
  }

  /** Height and depth by plain recursion with the checks the walks no longer make. */
  function checkedHeight(tree: ElementTree, at: string, seen = new Set<string>()): number {
    const element = findElement(tree, at);
    if (element === null || seen.has(at)) return 0;
    seen.add(at);
    return 1 + Math.max(0, ...element.children.map((child) => checkedHeight(tree, child, seen)));
  }
  function checkedDepth(tree: ElementTree, at: string): number {
    const parent = findElement(tree, at)?.parent;
    return parent === undefined || findElement(tree, parent) === null ? 0 : 1 + checkedDepth(tree, parent);
  }

  const base = () => buildTree(['text', ['section', [['div', ['button']], 'image']], 'list']);
  const change = (tree: ElementTree, key: string, fields: Record<string, unknown>) =>
    withEntries(tree, { [key]: { ...tree.elements.get(key)!, ...fields } }) as ElementTree;

  it.each([
    [
      'a child listed twice',
      (tree: ElementTree) =>
        change(tree, 'D-1-SEC-1', { children: ['D-1-SEC-1-D-1', 'D-1-SEC-1-IMG-1', 'D-1-SEC-1-D-1'] }),
    ],
    [
      'a child listed by an element it does not name',
      (tree: ElementTree) => change(tree, 'D-1-SEC-1', { children: ['D-1-SEC-1-D-1', 'D-1-T-1'] }),
    ],
    [
      'the start listed below itself',
      (tree: ElementTree) =>
        change(change(tree, 'D-1-SEC-1-D-1-B-1', { children: ['D-1'] }), 'D-1', { parent: 'D-1-SEC-1-D-1-B-1' }),
    ],
    [
      'a child id that is not text',
      (tree: ElementTree) => change(tree, 'D-1', { children: ['D-1-T-1', ['D-1-LIST-1']] }),
    ],
    [
      'two elements under different keys carrying one id, both listing a child that names it',
      (tree: ElementTree) => {
        const twin = { ...tree.elements.get('D-1-SEC-1-D-1')!, id: 'D-1-SEC-1-D-1' };
        const next = change(tree, 'D-1-SEC-1', { children: ['D-1-SEC-1-D-1', 'D-1-SEC-1-D-2'] });
        return withEntries(next, { 'D-1-SEC-1-D-2': { ...twin, parent: 'D-1-SEC-1' } });
      },
    ],
  ])('declines %s, and walkFrom answers as the visited walk does', (_label, damage) => {
    const tree = damage(base());
    expect(listedOnceWalk(tree, tree.root)).toBeNull();
    expect(ids(walkTree(tree))).toEqual(reference(tree, tree.root));
  });

  it('answers the visited walk for sound trees grown at random, from the root and from any element', () => {
    const next = seededRandom(17);
    let tree = base();
    for (let step = 0; step < 200; step += 1) {
      const keys = tree.elements.keys();
      const parent = keys[Math.floor(next() * keys.length)];
      if (!isContainer(tree.elements.get(parent)!.type)) continue;
      const key = `${parent}-T-${step}`;
      tree = change(tree, parent, { children: [...tree.elements.get(parent)!.children, key] });
      tree = withEntries(tree, { [key]: { id: key, type: 'text', children: [], parent } });
    }
    const keys = tree.elements.keys();
    for (const start of [tree.root, ...keys.filter((_, i) => i % 7 === 0)]) {
      expect(listedOnceWalk(tree, start)?.map((element) => element.id)).toEqual(reference(tree, start));
      expect(ids(walkFrom(tree, start))).toEqual(reference(tree, start));
      // The walks that trust a sound tree answer what the checking ones do.
      expect(ids(subtreeOrder(tree, start))).toEqual(reference(tree, start));
      expect(subtreeHeight(tree, start)).toBe(checkedHeight(tree, start));
      expect(elementDepth(tree, start)).toBe(checkedDepth(tree, start));
      for (const other of keys.filter((_, i) => i % 11 === 0)) {
        expect(isInside(tree, other, start)).toBe(reference(tree, start).includes(other));
      }
    }
    expect(listedOnceWalk(tree, 'D-1-X-1')).toBeNull();
  });
});
