import { describe, expect, it } from 'vitest';

import type { PageId } from './ids';
import {
  defaultThemeTokens,
  makePageMeta,
  makeSite,
  normalizePageRoute,
  pageIdIssue,
  pageRouteIssue,
  resolveSiteThemes,
  routeSegments,
  slugify,
  themeIdIssue,
  uniqueSlugId,
} from './site';
import { siteRecordIssue } from './siteRecordCheck';
import type { DesignToken, PageMeta, SiteTheme } from './types';

const now = '2024-05-01T10:00:00.000Z';
const page = (id: string, route?: string): PageMeta => ({
  ...makePageMeta(id as PageId, id, id, now),
  ...(route ? { route } : {}),
});
const token = (id: string): DesignToken => ({ id, cssName: `--mx-${id}`, name: id, kind: 'color', value: '#000' });

describe('slugs', () => {
  it.each([
    ['', 'page'],
    ['--A--B--', 'a-b'],
    ['9 lives', 'page-9-lives'],
    ['Café', 'caf'],
    ['Über uns', 'ber-uns'],
    ['About Us!', 'about-us'],
    ['!!!', 'page'],
    ['a1 b2', 'a1-b2'],
  ])('slugify(%j) is %s', (name, slug) => {
    expect(slugify(name)).toBe(slug);
  });

  it('finds the first free suffix', () => {
    expect(uniqueSlugId('home', ['home', 'home-2'])).toBe('home-3');
    expect(uniqueSlugId('home', new Set(['about']))).toBe('home');
  });
});

describe('routes', () => {
  it.each([
    ['  /Products//Shoes/ ', '/products/shoes/'],
    ['/', '/'],
    ['', '/'],
    ['about', '/about/'],
    ['Big Sale/Deals 2024', '/big-sale/deals-2024/'],
    ['Big Sale/2024 Deals', null],
    ['a/!!!', null],
    ['2020', null],
    ['/a/9-lives/', null],
  ])('normalizePageRoute(%j) is %s', (typed, stored) => {
    expect(normalizePageRoute(typed)).toBe(stored);
  });

  it('refuses an unroutable text and a route another page holds', () => {
    const pages = [page('home', '/'), page('shop', '/shop/')];
    expect(pageRouteIssue('  a/!!! ', pages, 'shop')).toBe(
      '"a/!!!" is not a route this page can hold. Type the address as folder names, such as /products/marlixx/, using letters, digits and hyphens.',
    );
    expect(pageRouteIssue('/', pages, 'shop')).toBe(
      'Another page already answers /. Two pages cannot share one address.',
    );
    expect(pageRouteIssue('', pages, 'home')).toBeNull();
    expect(pageRouteIssue('Shop', pages, 'shop')).toBeNull();
    expect(pageRouteIssue('/shop', pages, 'home')).toBe(
      'Another page already answers /shop/. Two pages cannot share one address.',
    );
  });

  it('splits a stored route into its segments', () => {
    expect(routeSegments('/')).toEqual([]);
    expect(routeSegments('/products/marlixx/')).toEqual(['products', 'marlixx']);
  });
});

describe('pages and the new site', () => {
  it('refuses a page id outside the grammar or already taken', () => {
    expect(pageIdIssue('About', [])).toBe(
      'A page id must start with a lowercase letter and use only lowercase letters, digits and hyphens; "About" is not one.',
    );
    expect(pageIdIssue('home', [page('home')])).toBe('A page with the id "home" already exists.');
    expect(pageIdIssue('about', [page('home')])).toBeNull();
  });

  it('makes a one-page site that the host would store', () => {
    const site = makeSite('My site', now);
    expect(site).toStrictEqual({
      schemaVersion: 2,
      name: 'My site',
      homePageId: 'home',
      pages: [{ id: 'home', name: 'My site', fileName: 'home', createdAt: now, updatedAt: now }],
      tokens: [],
    });
    expect(siteRecordIssue(JSON.parse(JSON.stringify(site)))).toBeNull();
  });
});

describe('themes', () => {
  const a: SiteTheme = { id: 'a', name: 'A', tokens: [token('x')] };
  const b: SiteTheme = { id: 'b', name: 'B', tokens: [token('y')] };

  it.each([
    ['no themes', undefined, undefined, ['default'], 'default', false],
    ['an empty theme list', [], 'a', ['default'], 'default', false],
    ['a recorded default that is held', [a, b], 'b', ['a', 'b'], 'b', true],
    ['a recorded default that is not held', [a, b], 'c', ['a', 'b'], 'a', true],
    ['no recorded default', [a, b], undefined, ['a', 'b'], 'a', true],
  ] as Array<[string, SiteTheme[] | undefined, string | undefined, string[], string, boolean]>)(
    '%s',
    (_, themes, chosen, ids, resolved, named) => {
      const result = resolveSiteThemes({ tokens: [token('flat')], themes, defaultThemeId: chosen });
      expect(result.themes.map((theme) => theme.id)).toEqual(ids);
      expect(result.defaultThemeId).toBe(resolved);
      expect(result.named).toBe(named);
      if (!named) expect(result.themes[0]).toEqual({ id: 'default', name: 'Default', tokens: [token('flat')] });
    },
  );

  it('reads the default theme tokens with two fallbacks', () => {
    expect(defaultThemeTokens([a, b], 'b', [])).toEqual(b.tokens);
    expect(defaultThemeTokens([a, b], 'z', [])).toEqual(a.tokens);
    expect(defaultThemeTokens([], 'z', [token('flat')])).toEqual([token('flat')]);
  });

  it('refuses a theme id outside the grammar or already taken', () => {
    expect(themeIdIssue('Dark', [a])).toBe(
      'A theme id must start with a lowercase letter and use only lowercase letters, digits and hyphens; "Dark" is not one.',
    );
    expect(themeIdIssue('a', [a])).toBe('A theme with the id "a" already exists.');
    expect(themeIdIssue('dark', [a])).toBeNull();
  });
});
