import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { describe, expect, it } from 'vitest';

import { createElement, createTree } from '../ir/insert';
import type { ElementTree } from '../ir/types';
import { canonicalJson, canonicalTreeJson } from './canonical';
import { renameElement, setStyle } from '../ir/edit';
import { removeElement } from '../ir/remove';
import { buildTree, withEntries } from '../ir/testSupport';
import { writeTree } from '../ir/treeDoor';

interface CanonicalCase {
  input: unknown;
  canonical: string;
  sha256: string;
}

const cases = JSON.parse(
  readFileSync(resolve(process.cwd(), 'testdata/shared/canonical-json.json'), 'utf8'),
) as CanonicalCase[];

function sha256(text: string): string {
  return createHash('sha256').update(Buffer.from(text, 'utf8')).digest('hex');
}

describe('canonical JSON shared with the host', () => {
  it.each(cases.map((c, index) => [index, c] as const))('case %i', (_, c) => {
    expect(canonicalJson(c.input)).toBe(c.canonical);
    expect(sha256(c.canonical)).toBe(c.sha256);
    // Canonical text is a fixed point: reading it back and writing it again changes nothing.
    expect(canonicalJson(JSON.parse(c.canonical))).toBe(c.canonical);
  });
});

describe('canonicalJson', () => {
  it('orders integer-like keys by code unit, which JSON.stringify of a sorted copy cannot', () => {
    const value = { '9': 'a', '10': 'b', b: 1, a: 2 };
    expect(canonicalJson(value)).toBe('{"10":"b","9":"a","a":2,"b":1}');
    const sorted = Object.fromEntries(Object.entries(value).sort(([x], [y]) => (x < y ? -1 : 1)));
    expect(JSON.stringify(sorted)).not.toBe(canonicalJson(value));
  });

  it('orders by UTF-16 code units, not by code points', () => {
    // U+FF5A sorts after the surrogate pair of U+1F600 in code units, before it in code points.
    expect(canonicalJson({ ｚ: 1, '😀': 2 })).toBe('{"😀":2,"ｚ":1}');
  });

  it('writes values as JSON.stringify does', () => {
    const value = {
      a: undefined,
      b: [undefined, () => 1, NaN, -0, Infinity],
      c: new Date(0),
      d: { toJSON: () => 'x' },
    };
    expect(canonicalJson(value)).toBe('{"b":[null,null,null,0,null],"c":"1970-01-01T00:00:00.000Z","d":"x"}');
    expect(canonicalJson(value)).toBe(JSON.stringify(value, ['b', 'c', 'd']));
  });

  it('refuses a value that contains itself instead of overflowing', () => {
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    expect(() => canonicalJson(loop)).toThrow(TypeError);
    expect(() => canonicalJson({ n: 10n })).toThrow(TypeError);
  });

  it('shares a value referenced twice without taking it for a loop', () => {
    const shared = { x: 1 };
    expect(canonicalJson({ a: shared, b: [shared] })).toBe('{"a":{"x":1},"b":[{"x":1}]}');
  });
});

describe('canonicalTreeJson', () => {
  const tree = (): ElementTree => createElement(createTree(), createTree().root, 'text').tree;

  it('gives two trees equal up to key order the same text', () => {
    const one = tree();
    const reordered = JSON.parse(JSON.stringify(one, Object.keys(one).reverse())) as ElementTree;
    const flipped = { version: 1, elements: one.elements.toRecord(), root: one.root };
    expect(canonicalTreeJson(flipped)).toBe(canonicalTreeJson(one));
    expect(Object.keys(reordered)).not.toEqual(Object.keys(one));
  });

  it('writes each tree of an edit sequence as its saved record is written, with the texts kept between them', () => {
    let page = buildTree([['section', ['text', 'image']], 'button']);
    const [section, button] = page.elements.get(page.root)!.children;
    const [text] = page.elements.get(section)!.children;
    const edits: Array<(tree: ElementTree) => ElementTree> = [
      (tree) => setStyle(tree, text, { color: 'red' }),
      (tree) => setStyle(tree, text, { color: 'blue', 'font-size': '10px' }),
      (tree) => renameElement(tree, section, 'Hero'),
      (tree) => createElement(tree, section, 'text').tree,
      (tree) => removeElement(tree, button),
      (tree) => setStyle(tree, section, { '10': 'x', '9': 'y' } as never),
    ];
    for (const edit of edits) {
      const before = page;
      page = edit(page);
      expect(canonicalTreeJson(before)).toBe(canonicalJson(writeTree(before)));
      expect(canonicalTreeJson(page)).toBe(canonicalJson(writeTree(page)));
    }
  });

  it('refuses a tree of the wrong shape before anything is serialised', () => {
    const broken = tree();
    const text = broken.elements.get('D-1-T-1')!;
    const bad = withEntries(broken, { 'D-1-T-1': { ...text, parent: 'D-2' } });
    expect(() => canonicalTreeJson(bad)).toThrow('The element D-1-T-1 is a child of D-1 but names D-2 as its parent.');
    expect(() => canonicalTreeJson(null)).toThrow('The page tree is not an object, so it cannot be a tree.');
  });
});
