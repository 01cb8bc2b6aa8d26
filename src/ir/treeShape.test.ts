import { describe, expect, it } from 'vitest';

import { assertTreeShape, treeShapeIssue } from './treeShape';

type Raw = Record<string, unknown>;

function node(id: string, children: string[] = [], parent?: string, extra: Raw = {}): Raw {
  const out: Raw = {
    id,
    name: id,
    type: 'div',
    kind: 'flow',
    params: {},
    children,
    bindings: [],
    requires: [],
    props: {},
  };
  if (parent !== undefined) out.parent = parent;
  return { ...out, ...extra };
}

/** A sound three-element tree as a file would hold it; each row edits a fresh copy. */
function base(): Raw {
  return {
    root: 'D-1',
    version: 1,
    elements: {
      'D-1': node('D-1', ['D-1-T-1', 'D-1-SEC-1']),
      'D-1-T-1': node('D-1-T-1', [], 'D-1', { type: 'text' }),
      'D-1-SEC-1': node('D-1-SEC-1', [], 'D-1', { type: 'section' }),
    },
  };
}

function edit(change: (tree: Raw, elements: Record<string, Raw>) => void): Raw {
  const tree = base();
  change(tree, tree.elements as Record<string, Raw>);
  return tree;
}

const rows: Array<[string, unknown, string | null]> = [
  ['null', null, 'The page tree is not an object, so it cannot be a tree.'],
  ['an array', [], 'The page tree is not an object, so it cannot be a tree.'],
  ['a string', 'D-1', 'The page tree is not an object, so it cannot be a tree.'],
  ['no root', edit((t) => delete t.root), 'The page tree names no root element.'],
  ['an empty root', edit((t) => (t.root = '')), 'The page tree names no root element.'],
  ['a numeric root', edit((t) => (t.root = 1)), 'The page tree names no root element.'],
  [
    'no version',
    edit((t) => delete t.version),
    'The page tree declares schema version undefined, and only version 1 can be loaded.',
  ],
  [
    'version as text',
    edit((t) => (t.version = '1')),
    'The page tree declares schema version 1, and only version 1 can be loaded.',
  ],
  [
    'version 2',
    edit((t) => (t.version = 2)),
    'The page tree declares schema version 2, and only version 1 can be loaded.',
  ],
  [
    'version NaN',
    edit((t) => (t.version = NaN)),
    'The page tree declares schema version NaN, and only version 1 can be loaded.',
  ],
  [
    'version null',
    edit((t) => (t.version = null)),
    'The page tree declares schema version null, and only version 1 can be loaded.',
  ],
  ['no element map', edit((t) => delete t.elements), 'The page tree carries no element map.'],
  ['an element list', edit((t) => (t.elements = [])), 'The page tree carries no element map.'],
  ['a null element map', edit((t) => (t.elements = null)), 'The page tree carries no element map.'],
  [
    'a root missing from the map, before any element is examined',
    edit((t, e) => {
      t.root = 'D-2';
      e['X-1'] = node('X-1');
    }),
    "The page tree's root D-2 is not among its elements.",
  ],
  [
    'a key outside the grammar',
    edit((_, e) => (e['BTN-1'] = node('BTN-1'))),
    'The element id "BTN-1" does not match the id grammar.',
  ],
  [
    'an element that is a number',
    edit((_, e) => (e['D-1-T-1'] = 5 as unknown as Raw)),
    'The element D-1-T-1 is not an object.',
  ],
  [
    'an element that is null',
    edit((_, e) => (e['D-1-T-1'] = null as unknown as Raw)),
    'The element D-1-T-1 is not an object.',
  ],
  ['no children list', edit((_, e) => delete e['D-1-T-1'].children), 'The element D-1-T-1 declares no children list.'],
  ['children as text', edit((_, e) => (e['D-1'].children = 'D-1-T-1')), 'The element D-1 declares no children list.'],
  [
    'a numeric child',
    edit((_, e) => (e['D-1'].children = [5])),
    'The element D-1 names a child 5 that is not an element id.',
  ],
  [
    'a child outside the grammar',
    edit((_, e) => (e['D-1'].children = ['x'])),
    'The element D-1 names a child "x" that is not an element id.',
  ],
  [
    'a child the tree does not hold',
    edit((_, e) => (e['D-1'].children = ['D-1-T-1', 'D-1-T-9'])),
    'The element D-1 names the child D-1-T-9, which the tree does not hold.',
  ],
  [
    'a child naming another parent',
    edit((_, e) => (e['D-1-T-1'].parent = 'D-2')),
    'The element D-1-T-1 is a child of D-1 but names D-2 as its parent.',
  ],
  [
    'a parent that is not an id',
    edit((_, e) => (e['D-1-SEC-1-T-1'] = node('D-1-SEC-1-T-1', [], 7 as unknown as string))),
    'The element D-1-SEC-1-T-1 names a parent that is not an element id.',
  ],
  [
    'a parent the tree does not hold',
    edit((_, e) => (e['D-9-T-1'] = node('D-9-T-1', [], 'D-9'))),
    'The element D-9-T-1 names the parent D-9, which the tree does not hold.',
  ],
  [
    'a root with a parent',
    edit((_, e) => (e['D-1'].parent = 'D-1-T-1')),
    'The root D-1 declares a parent, and only a non-root element may have one.',
  ],
  [
    'a root whose parent is null',
    edit((_, e) => (e['D-1'].parent = null)),
    'The element D-1 names a parent that is not an element id.',
  ],
  [
    'parents that point at each other, away from the root',
    edit((_, e) => {
      e['D-2'] = node('D-2', [], 'D-3');
      e['D-3'] = node('D-3', [], 'D-2');
    }),
    'The page tree runs in a circle: D-2 is its own ancestor.',
  ],
  [
    'children that list each other',
    edit((_, e) => {
      e['D-1-SEC-1'].children = ['D-1-SEC-1-D-1'];
      e['D-1-SEC-1-D-1'] = node('D-1-SEC-1-D-1', ['D-1-SEC-1']);
      delete e['D-1-SEC-1'].parent;
    }),
    'The page tree runs in a circle: D-1-SEC-1 is reached again through its own descendants.',
  ],
  [
    'unreachable elements that loop among themselves',
    edit((_, e) => {
      e['D-5'] = node('D-5', ['D-6']);
      e['D-6'] = node('D-6', ['D-5']);
    }),
    'The page tree runs in a circle: D-5 is reached again through its own descendants.',
  ],
  ['a sound tree', base(), null],
  ['version 1.0', edit((t) => (t.version = 1.0)), null],
  ['extra keys on the tree and its elements', edit((t, e) => ((t.extra = { a: 1 }), (e['D-1'].color = 'red'))), null],
  ['an element type outside the table', edit((_, e) => (e['D-1-T-1'].type = 'widget')), null],
  ['an id field that differs from its key', edit((_, e) => (e['D-1-T-1'].id = 'D-7')), null],
  ['an element its parent does not list', edit((_, e) => (e['D-1-T-2'] = node('D-1-T-2', [], 'D-1'))), null],
];

describe('treeShapeIssue', () => {
  it.each(rows)('%s', (_, value, expected) => {
    expect(treeShapeIssue(value)).toBe(expected);
    if (expected === null) expect(() => assertTreeShape(value)).not.toThrow();
    else expect(() => assertTreeShape(value)).toThrow(expected);
  });

  it('refuses a key that would reach the prototype', () => {
    const parsed = JSON.parse(
      '{"root":"D-1","version":1,"elements":{"D-1":{"children":[]},"__proto__":{"children":[]}}}',
    );
    expect(treeShapeIssue(parsed)).toBe('The element id "__proto__" does not match the id grammar.');
  });

  it('walks a deep chain without overflowing the stack', () => {
    const elements: Record<string, Raw> = {};
    let parent: string | undefined;
    let idText = 'D-1';
    const depth = 20000;
    for (let i = 0; i < depth; i += 1) {
      const child = i + 1 < depth ? `D-${i + 2}` : undefined;
      elements[idText] = node(idText, child === undefined ? [] : [child], parent);
      parent = idText;
      if (child !== undefined) idText = child;
    }
    expect(treeShapeIssue({ root: 'D-1', version: 1, elements })).toBeNull();
  });
});
