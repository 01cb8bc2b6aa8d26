// The font families and icon names a page names: the derivation behind the site's asset record, which
// autosave keeps current. The compiler owns the full page asset record (sprite symbols, project images);
// this module holds only the two lists persistence needs and goes once the compiler's own lands.

import type { DesignToken, ElementTree, StyleMap } from '../../ir/types';
import { walkTree } from '../../ir/walk';

/** Generic families and the keywords a font-family value may carry: they name no asset. */
export const GENERIC_FONT_FAMILIES: readonly string[] = [
  'serif',
  'sans-serif',
  'cursive',
  'fantasy',
  'monospace',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'ui-monospace',
  'ui-rounded',
  'math',
  'emoji',
  'fangsong',
  'inherit',
  'initial',
  'revert',
  'revert-layer',
  'unset',
];

const STATE_ORDER = ['hover', 'focus-visible', 'focus', 'active'] as const;

/** The text before the first comma, trimmed, with one leading and one trailing quote removed. */
export function firstFontFamilyName(value: string): string {
  let name = value.split(',')[0].trim();
  if (name.startsWith('"') || name.startsWith("'")) name = name.slice(1);
  if (name.endsWith('"') || name.endsWith("'")) name = name.slice(0, -1);
  return name;
}

export function isGenericFontFamily(name: string): boolean {
  return GENERIC_FONT_FAMILIES.includes(name);
}

function fontFamilyOf(bag: StyleMap | undefined | null): string | null {
  if (bag === undefined || bag === null) return null;
  const value = Object.prototype.hasOwnProperty.call(bag, 'font-family') ? bag['font-family'] : undefined;
  return typeof value === 'string' ? value : null;
}

/** Every declared font-family value: elements in document order (base, then states), then the tokens. */
function fontFamilyValues(tree: ElementTree, tokens: readonly DesignToken[]): string[] {
  const values: string[] = [];
  for (const element of walkTree(tree)) {
    const own = fontFamilyOf(element.style);
    if (own !== null) values.push(own);
    for (const state of STATE_ORDER) {
      const value = fontFamilyOf(element.states?.[state]);
      if (value !== null) values.push(value);
    }
  }
  for (const token of tokens) if (token.kind === 'font-family' && typeof token.value === 'string') values.push(token.value);
  return values;
}

/** The families the page names, first spelling kept, without generic names or repeats (any letter case). */
export function usedFontFamilies(tree: ElementTree, tokens: readonly DesignToken[]): string[] {
  const families: string[] = [];
  const seen = new Set<string>();
  for (const value of fontFamilyValues(tree, tokens)) {
    const name = firstFontFamilyName(value);
    if (name === '' || isGenericFontFamily(name)) continue;
    const key = name.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    families.push(name);
  }
  return families;
}

/** The icon names the page draws, first use first, without empty names or repeats. */
export function usedIconNames(tree: ElementTree): string[] {
  const names: string[] = [];
  for (const element of walkTree(tree)) {
    if (element.type !== 'icon') continue;
    const raw = (element.props as { name?: unknown } | undefined)?.name;
    const name = raw === undefined || raw === null ? '' : String(raw);
    if (name !== '' && !names.includes(name)) names.push(name);
  }
  return names;
}
