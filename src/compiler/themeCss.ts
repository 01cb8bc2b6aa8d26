// The site's design tokens as custom properties (one :root block, or one block per named theme, recoloured
// by the html element's data-theme attribute with no script), and the font-face blocks of offered fonts.
// Both are also written into the site's error page.

import { cssValueRunsScript, tokenCssName, tokenRecordIssue } from '../ir/tokens';
import type { DesignToken, SiteTheme } from '../ir/types';
import { compareCodePoints } from '../ir/walk';
import { cssValue } from './layout';
import type { FontFaceDeclaration } from './types';

export interface ThemeSetInput {
  themes: readonly SiteTheme[];
  defaultThemeId?: string;
}

/** A flat token list, or a theme set. */
export type ThemeRootInput = readonly DesignToken[] | ThemeSetInput;

const PROPERTY_NAME = /^(?:--)?[A-Za-z][A-Za-z0-9-]*$/;

export function isValidPropertyName(name: string): boolean {
  return PROPERTY_NAME.test(name);
}

function tokensOf(value: unknown): DesignToken[] {
  return Array.isArray(value) ? value.filter((token) => typeof token === 'object' && token !== null) : [];
}

function cssNameOf(token: DesignToken): string {
  // The stored name is trusted only when it is a property name; the id's own name stands in otherwise.
  return typeof token.cssName === 'string' && isValidPropertyName(token.cssName)
    ? token.cssName
    : tokenCssName(String(token.id));
}

function tokenBlock(
  selector: string,
  tokens: readonly DesignToken[],
  indent: string,
  rewrite: (value: string) => string,
): string {
  const usable = tokens
    .filter((token) => tokenRecordIssue(token) === null && !cssValueRunsScript(String(token.value)))
    .sort((left, right) => compareCodePoints(left.id, right.id));
  if (usable.length === 0) return '';
  const lines = usable.map((token) => `${indent}${cssNameOf(token)}: ${rewrite(cssValue(token.value))};`);
  return [`${selector} {`, ...lines, '}'].join('\n');
}

/** The default theme's id: the set's own when a theme holds it, else the first theme's. */
export function defaultThemeIdOf(set: ThemeSetInput): string | undefined {
  const themes = Array.isArray(set.themes) ? set.themes : [];
  const held = themes.find((theme) => theme?.id === set.defaultThemeId);
  return (held ?? themes[0])?.id;
}

/**
 * The token block or blocks, joined by one empty line, or nothing. Tokens the site record refuses are left
 * out. `rewrite` adjusts each written value (the compile uses it to reach project images from a routed
 * page).
 */
export function themeRootCss(
  input: ThemeRootInput,
  indent = '  ',
  rewrite: (value: string) => string = (value) => value,
): string {
  if (Array.isArray(input)) return tokenBlock(':root', tokensOf(input), indent, rewrite);
  const set = input as ThemeSetInput;
  const themes = (Array.isArray(set.themes) ? set.themes : []).filter(
    (theme) => typeof theme === 'object' && theme !== null,
  );
  if (themes.length === 0) return '';
  const defaultId = defaultThemeIdOf(set);
  const defaultTheme = themes.find((theme) => theme.id === defaultId) ?? themes[0];
  const blocks = [tokenBlock(':root', tokensOf(defaultTheme.tokens), indent, rewrite)];
  for (const theme of themes) {
    if (theme === defaultTheme) continue;
    const id = String(theme.id).replace(/\\/g, '\\\\').replace(/"/g, '\\"');
    blocks.push(tokenBlock(`[data-theme="${id}"]`, tokensOf(theme.tokens), indent, rewrite));
  }
  return blocks.filter((block) => block !== '').join('\n\n');
}

/** One font-face block with a fixed two-space indent. */
export function fontFaceBlock(declaration: FontFaceDeclaration): string {
  const family = String(declaration.family).replace(/\\/g, '\\\\').replace(/'/g, "\\'");
  const format = String(declaration.file).toLowerCase().endsWith('.woff2') ? 'woff2' : 'woff';
  return [
    '@font-face {',
    `  font-family: '${family}';`,
    `  src: ${String(declaration.src)} format('${format}');`,
    `  font-weight: ${cssValue(declaration.weight)};`,
    `  font-style: ${cssValue(declaration.style)};`,
    '  font-display: swap;',
    '}',
  ].join('\n');
}
