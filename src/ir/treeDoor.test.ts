import { describe, expect, it } from 'vitest';

import { createElement, createTree } from './insert';
import { buildTree, outline, readSound, soundnessIssue } from './testSupport';
import { readTree, treeHoldsRecord, treeRecordTextParts, writeTree } from './treeDoor';
import { findElement } from './walk';

const sound = () => {
  const tree = buildTree(['text', ['section', ['button', 'image']]]);
  return { ...tree, retired: ['D-1-T-9'], mobileEnabled: false } as typeof tree;
};

describe('the door between a saved tree and the tree in memory', () => {
  it('writes back the very bytes it read, elements in their saved order', () => {
    const text = JSON.stringify(writeTree(sound()));
    expect(JSON.stringify(writeTree(readSound(JSON.parse(text))))).toBe(text);
    // A record whose elements were saved out of document order keeps that order.
    const record = JSON.parse(text);
    const reordered = { ...record, elements: Object.fromEntries(Object.entries(record.elements).reverse()) };
    const reorderedText = JSON.stringify(reordered);
    expect(JSON.stringify(readSound(JSON.parse(reorderedText)))).toBe(reorderedText);
  });

  it.each([1, 2, 4, 5, 1000])(
    'makes the saved text in parts of at most %i elements, byte for byte the text of the whole record',
    (perPart) => {
      // A field left undefined is dropped, as it is from the whole record's text; the elements sit where the
      // tree holds them among its fields.
      const { elements, ...fields } = sound();
      const tree = { before: undefined, ...fields, elements, after: [1, 'two'] } as ReturnType<typeof sound>;
      const parts = [...treeRecordTextParts(tree, perPart)];
      expect(parts.join('')).toBe(JSON.stringify(writeTree(tree)));
      // A part per `perPart` elements, and the closing part after them.
      expect(parts).toHaveLength(Math.floor(tree.elements.size / perPart) + 1);
    },
  );

  it.each([
    ['read as it was saved', () => undefined, true],
    ['an element stored under another id', (r: any) => (r.elements['D-1-T-1'].id = 'D-1-T-5'), false],
    ['a child listed twice', (r: any) => r.elements['D-1'].children.push('D-1-T-1'), false],
    ['props that are not a record', (r: any) => (r.elements['D-1-T-1'].props = null), false],
  ])('tells whether the tree read holds the record itself: %s', (_label, change, holds) => {
    const text = JSON.stringify(writeTree(sound()));
    const record = JSON.parse(text);
    change(record);
    const tree = readSound(record);
    expect(treeHoldsRecord(tree, record)).toBe(holds);
    // What the answer promises: the text the record was read from is the tree's own text.
    if (holds) expect(JSON.stringify(writeTree(tree))).toBe(text);
    else expect(JSON.stringify(writeTree(tree))).not.toBe(JSON.stringify(record));
  });

  it('keeps the saved order through edits: a changed element stays in place, a new one comes last', () => {
    const tree = readSound(JSON.parse(JSON.stringify(writeTree(createTree()))));
    const grown = createElement(tree, tree.root, 'text').tree;
    expect(Object.keys(writeTree(grown).elements)).toEqual(['D-1', 'D-1-T-1']);
  });

  it.each([
    [
      'a child the tree does not hold',
      (r: any) => (r.elements['D-1'].children = ['D-1-T-1', 'D-1-T-7']),
      'The element D-1 names the child D-1-T-7, which the tree does not hold.',
    ],
    [
      'a circle',
      (r: any) => {
        r.elements['D-1'].children = ['D-1-T-1'];
        r.elements['D-1-SEC-1'].parent = 'D-1-SEC-1-B-1';
        r.elements['D-1-SEC-1-B-1'].children = ['D-1-SEC-1'];
      },
      'The page tree runs in a circle: D-1-SEC-1',
    ],
    [
      'a "__proto__" key',
      (r: any) => Object.defineProperty(r.elements, '__proto__', { value: { children: [] }, enumerable: true }),
      'The element id "__proto__" does not match the id grammar.',
    ],
    [
      'a children list of the wrong type',
      (r: any) => (r.elements['D-1-T-1'].children = 'none'),
      'The element D-1-T-1 declares no children list.',
    ],
    [
      'another schema version',
      (r: any) => (r.version = 2),
      'The page tree declares schema version 2, and only version 1 can be loaded.',
    ],
  ])('refuses %s with the loader’s sentence', (_label, damage, sentence) => {
    const record = JSON.parse(JSON.stringify(writeTree(sound())));
    damage(record);
    const read = readTree(record);
    expect(read.tree).toBeNull();
    expect(read.refused).toContain(sentence.split(', which')[0]);
  });

  it.each([
    [null, 'The page tree is not an object, so it cannot be a tree.'],
    [undefined, 'The page tree is not an object, so it cannot be a tree.'],
    ['D-1', 'The page tree is not an object, so it cannot be a tree.'],
    [7, 'The page tree is not an object, so it cannot be a tree.'],
    [[], 'The page tree is not an object, so it cannot be a tree.'],
    [{ version: 1, elements: {} }, 'The page tree names no root element.'],
    [{ root: 'D-1', version: 1, elements: [] }, 'The page tree carries no element map.'],
    [{ root: 'D-1', version: 1, elements: { 'D-1': 'x' } }, 'The element D-1 is not an object.'],
  ])('refuses %j without throwing', (value, sentence) => {
    expect(readTree(value)).toEqual({ tree: null, refused: sentence });
  });

  it.each([
    [
      'a child its parent lists twice',
      (r: any) => (r.elements['D-1-SEC-1'].children = ['D-1-SEC-1-B-1', 'D-1-SEC-1-IMG-1', 'D-1-SEC-1-B-1']),
      'D-1(D-1-T-1 D-1-SEC-1(D-1-SEC-1-B-1 D-1-SEC-1-IMG-1))',
    ],
    [
      'a child naming no parent, listed by two elements',
      (r: any) => {
        delete r.elements['D-1-SEC-1-IMG-1'].parent;
        r.elements['D-1'].children = ['D-1-T-1', 'D-1-SEC-1-IMG-1', 'D-1-SEC-1'];
      },
      'D-1(D-1-T-1 D-1-SEC-1-IMG-1 D-1-SEC-1(D-1-SEC-1-B-1))',
    ],
    [
      'the root listed by an element the page never reaches',
      (r: any) => {
        r.elements['D-1-SEC-1'].children = ['D-1-SEC-1-IMG-1'];
        r.elements['D-1-SEC-1-B-1'].children = ['D-1'];
      },
      'D-1(D-1-T-1 D-1-SEC-1(D-1-SEC-1-IMG-1))',
    ],
  ])('repairs %s: each child listed once, under the element the page showed it in', (_label, damage, shape) => {
    const record = JSON.parse(JSON.stringify(writeTree(sound())));
    damage(record);
    const tree = readSound(record);
    expect(outline(tree)).toBe(shape);
    // Sound but for an element the file already left unreachable, which now lists nothing.
    const unreachable = tree.elements.values().filter((element) => !outline(tree).includes(element.id));
    if (unreachable.length === 0) expect(soundnessIssue(tree)).toBeNull();
    else expect(unreachable.map((element) => [element.id, element.children])).toEqual([['D-1-SEC-1-B-1', []]]);
  });

  it('refuses a file whose repaired parent link would close a circle', () => {
    const record = JSON.parse(JSON.stringify(writeTree(sound())));
    record.elements['D-1-SEC-1'].children = [];
    record.elements['D-1-SEC-1-B-1'].parent = 'D-1-SEC-1-IMG-1';
    record.elements['D-1-SEC-1-B-1'].children = ['D-1-SEC-1-IMG-1'];
    delete record.elements['D-1-SEC-1-IMG-1'].parent;
    expect(readTree(record)).toEqual({
      tree: null,
      refused: expect.stringContaining('The page tree runs in a circle'),
    });
  });

  it('renames ids of the older scheme and repairs an element stored under another id', () => {
    const legacy = {
      root: 'SECTION-1',
      version: 1,
      elements: {
        'SECTION-1': {
          id: 'SECTION-1',
          type: 'section',
          kind: 'flow',
          children: ['TXT-3'],
          bindings: [],
          requires: [],
          params: {},
          props: {},
          name: 'Page',
        },
        'TXT-3': {
          id: 'TXT-3',
          type: 'text',
          kind: 'flow',
          parent: 'SECTION-1',
          children: [],
          bindings: [],
          requires: [],
          params: {},
          props: { content: 'x' },
          name: 'Text',
        },
      },
    };
    const tree = readSound(legacy);
    expect(tree.root).toBe('SEC-1');
    expect(findElement(tree, 'SEC-1-T-3')?.parent).toBe('SEC-1');
    const misfiled = JSON.parse(JSON.stringify(writeTree(sound())));
    misfiled.elements['D-1-T-1'].id = 'D-1-T-5';
    expect(findElement(readSound(misfiled), 'D-1-T-1')?.id).toBe('D-1-T-1');
  });

  it.each([null, 'text', 7, ['a']])(
    'reads props of %j as none, so nothing past the door checks them again',
    (props) => {
      const damaged = JSON.parse(JSON.stringify(writeTree(sound())));
      damaged.elements['D-1-T-1'].props = props;
      const tree = readSound(damaged);
      expect(findElement(tree, 'D-1-T-1')?.props).toEqual({});
      // The repaired element keeps its place in the saved order.
      expect(Object.keys(writeTree(tree).elements)).toEqual(Object.keys(damaged.elements));
    },
  );
});
