import { describe, expect, it } from 'vitest';

import { setStyle } from '../ir/edit';
import { withElements } from '../ir/insert';
import { buildTree } from '../ir/testSupport';
import type { DesignToken, Element, ElementId, ElementTree } from '../ir/types';
import {
  allTokenShadows,
  applyTokenToPages,
  inlineTokenInPages,
  renameTokenInPages,
  tokenReferenceLocations,
  tokenShadowLocations,
} from './sweeps';

const id = (text: string) => text as ElementId;
const TEXT = id('D-1-T-1');
const OTHER = id('D-1-T-2');

const token = (value: string): DesignToken => ({
  id: 'brand',
  cssName: '--mx-brand',
  name: 'Brand',
  kind: 'color',
  value,
});

/** A page whose first text carries the given style, params and mobile bags; a second text stays bare. */
function pageWith(
  style: Record<string, string>,
  params: Record<string, string> = {},
  mobileStyle?: Record<string, string>,
): ElementTree {
  const tree = setStyle(buildTree(['text', 'text']), TEXT, style);
  const text = tree.elements.get(TEXT)!;
  const next = { ...text, params } as Element;
  if (mobileStyle !== undefined)
    next.mobile = { style: mobileStyle, maxWidth: 768, params: { tint: 'var(--mx-space-md)' } };
  return withElements(tree, [next]);
}

describe('token sweeps', () => {
  it('apply a token only to style literals equal to its trimmed value', () => {
    const pages = {
      home: pageWith({ color: '#fff', border: 'var(--mx-brand)', '--mx-brand': '#fff' }, { tint: '#fff' }),
    };
    const outcome = applyTokenToPages(pages, ['home'], token(' #fff '));
    expect(outcome).toMatchObject({ changedPageIds: ['home'], pages: 1, elements: 1, replacements: 1 });
    const text = outcome.nextPages.home.elements.get(TEXT)!;
    expect(text.style).toEqual({ color: 'var(--mx-brand)', border: 'var(--mx-brand)', '--mx-brand': '#fff' });
    expect(text.params).toEqual({ tint: '#fff' });
    expect(outcome.nextPages.home.elements.get(OTHER)!).toBe(pages.home.elements.get(OTHER)!);
  });

  it('apply only within the listed pages, keeping the others the same objects', () => {
    const pages = { a: pageWith({ color: '#fff' }), b: pageWith({ color: '#fff' }) };
    const outcome = applyTokenToPages(pages, ['b'], token('#fff'));
    expect(outcome.changedPageIds).toEqual(['b']);
    expect(outcome.nextPages.a).toBe(pages.a);
  });

  it('rename references in style and parameters and move the shadow, counting both', () => {
    const pages = {
      home: pageWith(
        { gap: 'var(--mx-space-md)', '--mx-space-md': '16px' },
        { size: 'var(--mx-space-md)' },
        { pad: 'var(--mx-space-md)' },
      ),
    };
    const outcome = renameTokenInPages(pages, 'space-md', 'gap-md');
    const text = outcome.nextPages.home.elements.get(TEXT)!;
    expect(text.style).toEqual({ gap: 'var(--mx-gap-md)', '--mx-gap-md': '16px' });
    expect(text.params).toEqual({ size: 'var(--mx-gap-md)' });
    expect(text.mobile).toEqual({
      style: { pad: 'var(--mx-gap-md)' },
      maxWidth: 768,
      params: { tint: 'var(--mx-gap-md)' },
    });
    expect(outcome).toMatchObject({ elements: 1, replacements: 5 });
  });

  it('inline every reference, styles and parameters alike', () => {
    const pages = { home: pageWith({ color: 'var(--mx-brand)' }, { tint: 'var(--mx-brand)', n: 'x' }) };
    const outcome = inlineTokenInPages(pages, 'brand', '#123');
    expect(outcome.nextPages.home.elements.get(TEXT)!.style).toEqual({ color: '#123' });
    expect(outcome.nextPages.home.elements.get(TEXT)!.params).toEqual({ tint: '#123', n: 'x' });
  });

  it('never take a published-property name for a token reference', () => {
    const pages = { home: pageWith({ padding: 'var(--mx-inh-padding)' }) };
    expect(tokenReferenceLocations(pages, 'inh-padding')).toEqual([]);
    expect(applyTokenToPages(pages, ['home'], { ...token('8px'), id: 'pad' }).changedPageIds).toEqual([]);
  });

  it('answer the same pages record when nothing changes', () => {
    const pages = { home: pageWith({ color: 'red' }) };
    const outcome = inlineTokenInPages(pages, 'brand', '#fff');
    expect(outcome.nextPages).toBe(pages);
    expect(outcome.changedPageIds).toEqual([]);
  });

  it('find shadows in the base and mobile bags, once per element', () => {
    const pages = {
      home: pageWith(
        { '--mx-brand': '#fff', '--mx-inh-padding': '1px', '--other': '1' },
        {},
        { '--mx-brand': '#000', '--mx-x': '1' },
      ),
    };
    expect(allTokenShadows(pages).map((each) => each.tokenId)).toEqual(['brand', 'x']);
    expect(tokenShadowLocations(pages, 'brand')).toEqual([
      { pageId: 'home', elementId: TEXT, property: '--mx-brand', tokenId: 'brand' },
    ]);
  });
});
