// What `read_design_tokens` answers: the site's own token list, as the Theme panel edits it, and its named
// themes, each told as what it changes against that list, so the model reads which theme overrides what
// without a full copy of every token per theme.

import { resolveSiteThemes } from '../../ir/site';
import type { DesignToken, SiteTheme } from '../../ir/types';
import { compareCodePoints } from '../../ir/walk';

export interface TokenValue {
  id: string;
  cssName: string;
  name: string;
  kind: string;
  value: string;
  description?: string;
}

export interface ThemeReport {
  id: string;
  name: string;
  default: boolean;
  /** Where the theme's values apply on a compiled page. */
  appliesAt: string;
  /** Tokens of the site's list the theme gives another value. */
  overrides: { id: string; value: string; siteValue: string }[];
  /** Tokens the theme holds that the site's list does not. */
  adds: TokenValue[];
  /** Ids of the site's list the theme does not hold; on a page in this theme they resolve nowhere. */
  lacks: string[];
}

export interface DesignTokensReport {
  summary: string;
  tokens: TokenValue[];
  themes: ThemeReport[];
}

function tokenValue(token: DesignToken): TokenValue {
  const out: TokenValue = {
    id: String(token.id),
    cssName: String(token.cssName),
    name: String(token.name),
    kind: String(token.kind),
    value: String(token.value),
  };
  if (typeof token.description === 'string' && token.description !== '') out.description = token.description;
  return out;
}

const byId = (left: { id: string }, right: { id: string }) => compareCodePoints(left.id, right.id);

const usable = (tokens: unknown): DesignToken[] =>
  Array.isArray(tokens) ? tokens.filter((t): t is DesignToken => typeof t?.id === 'string') : [];

function themeReport(theme: SiteTheme, site: Map<string, DesignToken>, isDefault: boolean): ThemeReport {
  const own = usable(theme.tokens);
  const held = new Set(own.map((t) => t.id));
  const overrides: ThemeReport['overrides'] = [];
  const adds: TokenValue[] = [];
  for (const token of own) {
    const base = site.get(token.id);
    if (base === undefined) adds.push(tokenValue(token));
    else if (String(base.value) !== String(token.value))
      overrides.push({ id: token.id, value: String(token.value), siteValue: String(base.value) });
  }
  const lacks = [...site.keys()].filter((id) => !held.has(id)).sort(compareCodePoints);
  return {
    id: String(theme.id),
    name: String(theme.name),
    default: isDefault,
    appliesAt: isDefault
      ? ':root, so every page opens with these values'
      : `[data-theme="${String(theme.id)}"], when the page's html element carries that attribute`,
    overrides: overrides.sort(byId),
    adds: adds.sort(byId),
    lacks,
  };
}

export function designTokensReport(site: {
  tokens: readonly DesignToken[];
  themes?: readonly SiteTheme[];
  defaultThemeId?: string;
}): DesignTokensReport {
  const tokens = usable(site.tokens).map(tokenValue).sort(byId);
  const resolved = resolveSiteThemes({
    tokens: [...usable(site.tokens)],
    themes: site.themes === undefined ? undefined : [...site.themes],
    ...(site.defaultThemeId !== undefined ? { defaultThemeId: site.defaultThemeId } : {}),
  });
  if (!resolved.named) {
    return {
      summary:
        tokens.length === 0
          ? 'The site has no design tokens and no named themes yet.'
          : `The site has ${tokens.length} design token${tokens.length === 1 ? '' : 's'} and no named themes: every page uses these values, as the custom properties named by cssName on :root. Refer to one in a style as var(<cssName>).`,
      tokens,
      themes: [],
    };
  }
  const siteMap = new Map(usable(site.tokens).map((t) => [t.id, t]));
  const themes = resolved.themes
    .filter((theme) => typeof theme === 'object' && theme !== null)
    .map((theme) => themeReport(theme, siteMap, theme.id === resolved.defaultThemeId));
  return {
    summary: `The site has ${tokens.length} design token${tokens.length === 1 ? '' : 's'} and ${themes.length} named theme${themes.length === 1 ? '' : 's'}; "${resolved.defaultThemeId}" is the default. With named themes the pages use the themes' values, not the site's list directly: each theme is listed with the tokens it overrides (a value other than the site's), adds, or lacks. Refer to a token in a style as var(<cssName>).`,
    tokens,
    themes,
  };
}
