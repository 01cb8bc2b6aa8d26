import { describe, expect, it } from 'vitest';

import { setStateStyle, setStyle } from '../ir/edit';
import { createElement, withElements } from '../ir/insert';
import { removeElement } from '../ir/remove';
import { buildTree, parameter, readSound, snippetRecord } from '../ir/testSupport';
import { writeTree } from '../ir/treeDoor';
import type { Element, ElementTree } from '../ir/types';
import {
  collectIconUses,
  firstFontFamilyName,
  spriteSymbolId,
  usedFontFamilies,
  usedIconNames,
  usedProjectImagePaths,
  usedProjectImagePathsInSite,
} from './pageAssets';
import { readCssUrls, rewriteCssUrls } from './references';
import { node, pageTree, snippetNode, token } from './testSite';

describe('font families', () => {
  it.each([
    ['"Playfair Display", serif', 'Playfair Display'],
    ["  'Inter' ", 'Inter'],
    ['sans-serif', 'sans-serif'],
    ['', ''],
  ])('reads the first family of %j', (value, name) => {
    expect(firstFontFamilyName(value)).toBe(name);
  });

  it('records first uses without case repeats, generic names or token references; state maps and tokens count', () => {
    const tree = pageTree(
      node('D-1', 'div', { children: ['D-1-T-1', 'D-1-T-2', 'D-1-T-3', 'D-1-B-1'] as never }),
      node('D-1-T-1', 'text', { style: { 'font-family': "'Lora', serif" } }),
      node('D-1-T-2', 'text', { style: { 'font-family': 'LORA' } }),
      node('D-1-T-3', 'text', {
        style: { 'font-family': 'sans-serif' },
        states: { hover: { 'font-family': 'var(--mx-font)' } },
      }),
      node('D-1-B-1', 'button', {
        states: { active: { 'font-family': 'Bitter' }, bogus: { 'font-family': 'Never' } } as never,
      }),
    );
    expect(
      usedFontFamilies(tree, [token('font', 'font-family', '"Inter", sans-serif'), token('brand', 'color', 'Lora')]),
    ).toEqual(['Lora', 'Bitter', 'Inter']);
  });
});

describe('icons', () => {
  it('records names once across variants and derives sprite symbol ids', () => {
    const tree = pageTree(
      node('D-1', 'div', { children: ['D-1-ICON-1', 'D-1-ICON-2', 'D-1-ICON-3'] as never }),
      node('D-1-ICON-1', 'icon', { props: { name: 'star', variant: 'filled' } }),
      node('D-1-ICON-2', 'icon', { props: { name: 'star' } }),
      node('D-1-ICON-3', 'icon', { props: { name: '' } }),
    );
    expect(collectIconUses(tree).map((use) => use.key)).toEqual(['filled/star', 'outline/star', 'outline/']);
    expect(usedIconNames(tree)).toEqual(['star']);
    expect(spriteSymbolId('Arrow Right!', 'outline')).toBe('icon-outline-arrow-right');
    expect(spriteSymbolId('***', 'filled')).toBe('icon-filled-symbol');
    expect(spriteSymbolId('a.b_c', 'filled')).toBe('icon-filled-a.b_c');
  });
});

describe('project images', () => {
  it('reads url() paths with spaces and quotes, and rewrites only the path', () => {
    const value = 'url( \'assets/a.png\' ), URL("assets/b c.png"), url(https://x.example/y.png)';
    expect(readCssUrls(value).map((url) => url.path)).toEqual([
      'assets/a.png',
      'assets/b c.png',
      'https://x.example/y.png',
    ]);
    expect(rewriteCssUrls(value, (path) => `../${path}`)).toBe(
      'url( \'../assets/a.png\' ), URL("../assets/b c.png"), url(../https://x.example/y.png)',
    );
    expect(readCssUrls('url(unclosed')).toEqual([]);
  });

  it('collects image sources, asset parameters and style urls in first-use order', () => {
    const gallery = snippetRecord('gallery', {
      parameters: [
        parameter('cover', 'assets/images/default.png', { type: 'asset' }),
        parameter('caption', 'assets/not-an-asset', { type: 'string' }),
      ],
    });
    const tree = pageTree(
      node('D-1', 'div', {
        children: ['D-1-IMG-1', 'D-1-S-1', 'D-1-SEC-1'] as never,
        style: { 'background-image': "url( 'assets/images/bg.png' )" },
      }),
      node('D-1-IMG-1', 'image', { props: { src: ' assets/images/hero.png ' } }),
      snippetNode('D-1-S-1', 'gallery', {
        params: { cover: 'assets/images/cover.png', caption: 'assets/images/x.png' },
      }),
      node('D-1-SEC-1', 'section', {
        style: { background: 'url(https://cdn.example/a.png)' },
        states: { hover: { 'background-image': 'url(assets/images/bg.png), url("assets/images/hover.png")' } },
      }),
    );
    expect(usedProjectImagePaths(tree, { gallery })).toEqual([
      'assets/images/bg.png',
      'assets/images/hero.png',
      'assets/images/cover.png',
      'assets/images/hover.png',
    ]);
    expect(usedProjectImagePaths(tree)).toEqual([
      'assets/images/bg.png',
      'assets/images/hero.png',
      'assets/images/hover.png',
    ]);
    expect(
      usedProjectImagePathsInSite({
        tokens: [token('paper', 'other', 'url(assets/images/paper.png)')],
        themes: [{ id: 'dark', name: 'Dark', tokens: [token('paper', 'other', "url('assets/images/night.png')")] }],
      }),
    ).toEqual(['assets/images/paper.png', 'assets/images/night.png']);
  });
});

describe('fonts and icons across edits', () => {
  // A copy made through the saved record shares no element with the trees read before it, so it is walked
  // afresh: the trees of an edit sequence, read in order, must each answer what their copies answer.
  const fresh = (tree: ElementTree): ElementTree => readSound(JSON.parse(JSON.stringify(writeTree(tree))));
  const base = buildTree([['section', ['text', 'icon']], 'icon']);
  const [outer, lone] = base.elements.get(base.root)!.children;
  const [text, inner] = base.elements.get(outer)!.children;
  const renamedIcon = (tree: ElementTree) => {
    const icon = tree.elements.get(inner)!;
    return withElements(tree, [{ ...icon, props: { ...icon.props, name: 'star' } } as Element]);
  };
  const withProps = (key: string, props: Record<string, unknown>) => (tree: ElementTree) => {
    const element = tree.elements.get(key)!;
    return withElements(tree, [{ ...element, props: { ...element.props, ...props } } as Element]);
  };
  const steps: Array<[string, (tree: ElementTree) => ElementTree]> = [
    ['a background', (tree) => setStyle(tree, outer, { 'background-color': 'red' })],
    ['a font on the text', (tree) => setStyle(tree, text, { 'font-family': '"Lora", serif' })],
    ['a colour on the text', (tree) => setStyle(tree, text, { color: 'blue' })],
    ['words of the text', withProps(text, { content: 'Hello' })],
    ['an icon made filled', withProps(inner, { variant: 'filled' })],
    ['the text renamed', (tree) => withElements(tree, [{ ...tree.elements.get(text)!, name: 'Intro' }])],
    ['another font', (tree) => setStyle(tree, text, { 'font-family': 'Inter' })],
    ['a hover font', (tree) => setStateStyle(tree, outer, 'hover', { 'font-family': 'Manrope' })],
    ['a style on an icon', (tree) => setStyle(tree, lone, { width: '3px' })],
    ['an icon named', renamedIcon],
    ['an icon added', (tree) => createElement(tree, tree.root, 'icon').tree],
    ['the root styled', (tree) => setStyle(tree, tree.root, { 'font-family': 'Jost' })],
    ['an icon removed', (tree) => removeElement(tree, lone)],
  ];
  it('answer what a fresh walk of each tree answers', () => {
    const trees: Array<[string, ElementTree]> = [['the page', base]];
    for (const [name, step] of steps) trees.push([name, step(trees[trees.length - 1][1])]);
    const expected = trees.map(([, tree]) => {
      const copy = fresh(tree);
      return { fonts: usedFontFamilies(copy), icons: collectIconUses(copy) };
    });
    trees.forEach(([name, tree], index) => {
      expect(usedFontFamilies(tree), name).toEqual(expected[index].fonts);
      expect(collectIconUses(tree), name).toEqual(expected[index].icons);
    });
    expect(expected[expected.length - 1].fonts).toEqual(['Jost', 'Manrope', 'Inter']);
  });
});
