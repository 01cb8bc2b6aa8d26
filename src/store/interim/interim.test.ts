import { describe, expect, it } from 'vitest';

import { setStyle, setStateStyle } from '../../ir/edit';
import { withElements } from '../../ir/insert';
import { buildTree, withBinding } from '../../ir/testSupport';
import type { DesignToken, Element, ElementId, SnippetId } from '../../ir/types';
import { firstFontFamilyName, usedFontFamilies, usedIconNames } from './pageAssetNames';
import { pageExportPath } from './pageExportPath';

const id = (text: string) => text as ElementId;

describe('page asset names', () => {
  it('lists families in document order, states after the base, tokens last, without generic names or repeats', () => {
    let tree = buildTree(['text', 'text', 'text']);
    tree = setStyle(tree, 'D-1-T-1', { 'font-family': '"Inter", sans-serif' });
    tree = setStateStyle(tree, 'D-1-T-1', 'hover', { 'font-family': "'Lora'" });
    tree = setStyle(tree, 'D-1-T-2', { 'font-family': 'inter' });
    tree = setStyle(tree, 'D-1-T-3', { 'font-family': 'monospace' });
    const tokens: DesignToken[] = [
      { id: 'body', cssName: '--mx-body', name: 'Body', kind: 'font-family', value: 'Roboto, serif' },
      { id: 'c', cssName: '--mx-c', name: 'C', kind: 'color', value: 'Arial' },
    ];
    expect(usedFontFamilies(tree, tokens)).toEqual(['Inter', 'Lora', 'Roboto']);
    expect(firstFontFamilyName(' "Open Sans" , x')).toBe('Open Sans');
  });

  it('lists icon names once, first use first, without empty ones', () => {
    const tree = buildTree(['icon', 'icon', 'icon', 'icon']);
    const named = (at: string, name: string, variant: 'outline' | 'filled') =>
      ({ ...tree.elements.get(id(at))!, props: { name, variant } }) as Element;
    const next = withElements(tree, [
      named('D-1-ICON-1', 'star', 'outline'),
      named('D-1-ICON-2', '', 'outline'),
      named('D-1-ICON-3', 'star', 'filled'),
      named('D-1-ICON-4', 'home', 'outline'),
    ]);
    expect(usedIconNames(next)).toEqual(['star', 'home']);
  });

  it('places a page’s document by its route', () => {
    expect(pageExportPath({ fileName: 'about' })).toBe('about');
    expect(pageExportPath({ fileName: 'about', route: '/' })).toBe('index');
    expect(pageExportPath({ fileName: 'about', route: '/company/about/' })).toBe('company/about/index');
  });
});
