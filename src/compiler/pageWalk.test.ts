import { describe, expect, it } from 'vitest';

import { uncheckedTree } from '../ir/treeDoor';
import type { ElementTree, ElementTreeRecord } from '../ir/types';
import { walkTree } from '../ir/walk';
import { compile } from './compile';
import { joinNonEmptyLines } from './joinText';
import { isSoundPage, pageElements, rememberWalk } from './pageWalk';
import { homeTree, node, pageTree } from './testSite';

/** A small tree with one edit made to its records after it is built. */
function edited(change: (elements: Record<string, Record<string, unknown>>) => void): ElementTree {
  const tree = pageTree(
    node('D-1', 'div', { children: ['D-1-SEC-1', 'D-1-T-1'] as never }),
    node('D-1-SEC-1', 'section', { children: ['D-1-SEC-1-T-1', 'D-1-SEC-1-T-2'] as never }),
    node('D-1-SEC-1-T-1', 'text', { props: { content: 'One' } }),
    node('D-1-SEC-1-T-2', 'text', { props: { content: 'Two' } }),
    node('D-1-T-1', 'text', { props: { content: 'Three' } }),
  );
  const elements = tree.elements.toRecord() as unknown as Record<string, Record<string, unknown>>;
  change(elements);
  return uncheckedTree({ ...tree, elements } as unknown as ElementTreeRecord);
}

const withChildren = (id: string, children: unknown[]) => (elements: Record<string, Record<string, unknown>>) => {
  elements[id] = { ...elements[id], children };
};

describe('the walk a compile keeps', () => {
  it.each([
    ['a sound tree', edited(() => {}), true],
    [
      'a child listed twice by its parent',
      edited(withChildren('D-1-SEC-1', ['D-1-SEC-1-T-1', 'D-1-SEC-1-T-2', 'D-1-SEC-1-T-1'])),
      false,
    ],
    [
      'a child listed by a second element',
      edited(withChildren('D-1-SEC-1', ['D-1-SEC-1-T-1', 'D-1-SEC-1-T-2', 'D-1-T-1'])),
      false,
    ],
    [
      'the root listed as a child, its parent naming the lister',
      edited((elements) => {
        withChildren('D-1-SEC-1', ['D-1-SEC-1-T-1', 'D-1'])(elements);
        elements['D-1'] = { ...elements['D-1'], parent: 'D-1-SEC-1' };
      }),
      false,
    ],
    [
      'a loop below the root',
      edited((elements) => {
        withChildren('D-1-SEC-1-T-1', ['D-1-SEC-1'])(elements);
        elements['D-1-SEC-1'] = { ...elements['D-1-SEC-1'], parent: 'D-1-SEC-1-T-1' };
      }),
      false,
    ],
    [
      'a child without a parent field',
      edited((elements) => {
        delete elements['D-1-T-1'].parent;
      }),
      false,
    ],
    ['a child id that is not text', edited(withChildren('D-1', ['D-1-SEC-1', ['D-1-T-1']])), false],
    ['a missing child', edited(withChildren('D-1', ['D-1-SEC-1', 'D-1-T-9', 'D-1-T-1'])), true],
    [
      'a long children list with a repeat at its end',
      edited((elements) => {
        const many = Array.from({ length: 20 }, (_, i) => `D-1-T-${i + 1}`);
        for (const id of many) elements[id] = { ...node(id, 'text'), parent: 'D-1' };
        withChildren('D-1', [...many, 'D-1-T-3'])(elements);
      }),
      false,
    ],
  ])('%s is walked as walkTree walks it', (_label, tree, sound) => {
    const compiled = { ...tree };
    rememberWalk(compiled);
    expect(pageElements(compiled).map((element) => element.id)).toEqual(walkTree(tree).map((element) => element.id));
    expect(isSoundPage(compiled)).toBe(sound);
  });

  it('writes each element once however the lists repeat it, as it does for a sound tree', () => {
    const sound = compile(edited(() => {}));
    const repeated = compile(edited(withChildren('D-1', ['D-1-SEC-1', 'D-1-T-1', 'D-1-SEC-1', 'D-1-T-1'])));
    expect(repeated.html).toBe(sound.html);
    expect(repeated.css).toBe(sound.css);
    const looped = compile(
      edited((elements) => {
        withChildren('D-1-SEC-1', ['D-1-SEC-1-T-1', 'D-1-SEC-1-T-2', 'D-1'])(elements);
      }),
    );
    expect(looped.html).toBe(sound.html);
  });

  it('walks any other tree afresh', () => {
    const tree = homeTree();
    expect(pageElements(tree)).toEqual(walkTree(tree));
    expect(isSoundPage(tree)).toBe(false);
  });
});

describe('joining large pieces', () => {
  it.each([[[]], [['']], [['a']], [['a', '', 'b']], [['', '', '']], [['x\ny', 'z', '']]])(
    '%j joins as join does',
    (parts) => {
      expect(joinNonEmptyLines(parts)).toBe(parts.filter((part) => part !== '').join('\n'));
    },
  );
});
