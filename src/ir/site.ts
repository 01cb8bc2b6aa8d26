// Pages, routes and themes of the site record, and the constructor of a new site. Page, token and theme ids
// share one slug grammar, which the host checks as well.

import { isSlugId, type PageId } from './ids';
import type { DesignToken, PageMeta, Site, SiteTheme } from './types';

export const DEFAULT_THEME_ID = 'default';

/** Lowercases a name into a slug: "My Page!" gives "my-page"; an empty result gives "page". */
export function slugify(name: string): string {
  let out = '';
  let pendingSeparator = false;
  for (const char of name.toLowerCase()) {
    if ((char >= 'a' && char <= 'z') || (char >= '0' && char <= '9')) {
      if (pendingSeparator) out += '-';
      pendingSeparator = false;
      out += char;
    } else if (out !== '') {
      // A run at the very start writes nothing; a run at the end is trimmed by never being flushed.
      pendingSeparator = true;
    }
  }
  if (out === '') return 'page';
  return /^[0-9]/.test(out) ? `page-${out}` : out;
}

/** The base when it is free, else the first of base-2, base-3, ... that is. */
export function uniqueSlugId(base: string, taken: Iterable<string>): string {
  const used = new Set(taken);
  if (!used.has(base)) return base;
  for (let n = 2; ; n += 1) {
    const candidate = `${base}-${n}`;
    if (!used.has(candidate)) return candidate;
  }
}

export function pageIdIssue(candidate: string, pages: readonly PageMeta[]): string | null {
  if (!isSlugId(candidate)) {
    return `A page id must start with a lowercase letter and use only lowercase letters, digits and hyphens; "${candidate}" is not one.`;
  }
  if (pages.some((page) => page.id === candidate)) return `A page with the id "${candidate}" already exists.`;
  return null;
}

/** The stored form of a typed route ("/" or "/a/b/"), or null when it cannot be a route. */
export function normalizePageRoute(typed: string): string | null {
  const segments = typed
    .trim()
    .replace(/^\/+|\/+$/g, '')
    .split('/')
    .filter((segment) => segment !== '');
  const slugs: string[] = [];
  for (const segment of segments) {
    const slug = segment
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, '-')
      .replace(/^-+|-+$/g, '');
    if (slug === '' || !isSlugId(slug)) return null;
    slugs.push(slug);
  }
  return slugs.length === 0 ? '/' : `/${slugs.join('/')}/`;
}

/** The refusal for a route typed for a page, or null; the asking page may keep its own route. */
export function pageRouteIssue(candidate: string, pages: readonly PageMeta[], askingPageId: string): string | null {
  const route = normalizePageRoute(candidate);
  if (route === null) {
    return `"${candidate.trim()}" is not a route this page can hold. Type the address as folder names, such as /products/marlixx/, using letters, digits and hyphens.`;
  }
  if (pages.some((page) => page.id !== askingPageId && page.route === route)) {
    return `Another page already answers ${route}. Two pages cannot share one address.`;
  }
  return null;
}

/** The slug segments of a stored route; the root gives none. */
export function routeSegments(route: string): string[] {
  return route
    .replace(/^\/+|\/+$/g, '')
    .split('/')
    .filter((segment) => segment !== '');
}

/** A page with both timestamps set to now and no route, error mark or head. */
export function makePageMeta(id: PageId, name: string, fileName: string, nowIso: string): PageMeta {
  return { id, name, fileName, createdAt: nowIso, updatedAt: nowIso };
}

/** A one-page site: the page "home" named after the site, no tokens, no optional field. */
export function makeSite(name: string, nowIso: string): Site {
  const home = 'home' as PageId;
  return { schemaVersion: 2, name, homePageId: home, pages: [makePageMeta(home, name, 'home', nowIso)], tokens: [] };
}

export interface ResolvedThemes {
  themes: SiteTheme[];
  defaultThemeId: string;
  /** False when the site has no named themes and the flat token list stands in as one. */
  named: boolean;
}

/** The one reading of a site's themes, for the compiler, the export and the boot script alike. */
export function resolveSiteThemes(site: Pick<Site, 'tokens' | 'themes' | 'defaultThemeId'>): ResolvedThemes {
  const themes = site.themes ?? [];
  if (themes.length === 0) {
    return {
      themes: [{ id: DEFAULT_THEME_ID, name: 'Default', tokens: site.tokens }],
      defaultThemeId: DEFAULT_THEME_ID,
      named: false,
    };
  }
  const held = site.defaultThemeId !== undefined && themes.some((theme) => theme.id === site.defaultThemeId);
  return { themes, defaultThemeId: held ? (site.defaultThemeId as string) : themes[0].id, named: true };
}

export function defaultThemeTokens(
  themes: readonly SiteTheme[],
  defaultThemeId: string,
  fallback: readonly DesignToken[],
): DesignToken[] {
  const theme = themes.find((each) => each.id === defaultThemeId) ?? themes[0];
  return [...(theme?.tokens ?? fallback)];
}

export function themeIdIssue(candidate: string, themes: readonly SiteTheme[]): string | null {
  if (!isSlugId(candidate)) {
    return `A theme id must start with a lowercase letter and use only lowercase letters, digits and hyphens; "${candidate}" is not one.`;
  }
  if (themes.some((theme) => theme.id === candidate)) return `A theme with the id "${candidate}" already exists.`;
  return null;
}
