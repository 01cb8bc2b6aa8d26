import { describe, expect, it } from 'vitest';

import {
  breadcrumbJsonLd,
  deriveDocumentHead,
  resolveThemeColors,
  themeBootScript,
  themeBootScriptSrc,
  type HeadContext,
} from './head';
import { PAGES, THEMES, token } from './testSite';

/** Runs the boot script against a stored value and a system preference; answers the theme it sets. */
function runBoot(script: string, stored: string | null, prefersDark: boolean, storageThrows = false): string | null {
  let applied: string | null = null;
  const window = {
    localStorage: {
      getItem: (key: string) => {
        if (storageThrows) throw new Error('denied');
        return key === 'marlixx:theme' ? stored : null;
      },
    },
    matchMedia: (query: string) => ({ matches: prefersDark && query === '(prefers-color-scheme: dark)' }),
  };
  const document = {
    documentElement: {
      setAttribute: (name: string, value: string) => (applied = name === 'data-theme' ? value : applied),
    },
  };
  new Function('window', 'document', script)(window, document);
  return applied;
}

describe('theme boot script', () => {
  const lightDark = themeBootScript({ themes: THEMES, defaultThemeId: 'light' });

  it('lists the default theme first and falls back to the dark scheme only when a dark theme exists', () => {
    expect(lightDark).toContain("var THEMES = ['light', 'dark'];");
    expect(lightDark).toContain("var DEFAULT_THEME = 'light';");
    expect(lightDark.endsWith('})();\n')).toBe(true);
    const noDark = themeBootScript({
      themes: [
        { id: 'sea', name: 'Sea', tokens: [] },
        { id: 'sand', name: 'Sand', tokens: [] },
      ],
      defaultThemeId: 'sand',
    });
    expect(noDark).toContain("var THEMES = ['sand', 'sea'];");
    expect(noDark).not.toContain('prefers-color-scheme');
  });

  it.each([
    ['a stored theme of the site wins', 'dark', false, false, 'dark'],
    ['a stored id the site lacks leaves the default', 'neon', false, false, 'light'],
    ['nothing stored and a dark system picks dark', null, true, false, 'dark'],
    ['nothing stored and a light system keeps the default', null, false, false, 'light'],
    ['unreadable storage still applies a theme', null, false, true, 'light'],
  ])('%s', (_label, stored, dark, throws, expected) => {
    expect(runBoot(lightDark, stored, dark, throws)).toBe(expected);
  });

  it('is addressed from a page through its folders', () => {
    expect(themeBootScriptSrc('/products/widget/')).toBe('../../mx-theme.js');
    expect(themeBootScriptSrc('/')).toBe('mx-theme.js');
    expect(themeBootScriptSrc(undefined)).toBe('mx-theme.js');
  });
});

describe('document head', () => {
  const context: HeadContext = {
    siteName: 'Shop',
    publicAddress: 'https://shop.example//',
    socialImage: ' assets/images/card.png ',
    themes: { themes: THEMES, defaultThemeId: 'light' },
  };
  const widget = { name: 'Widget', fileName: 'widget', route: '/products/widget/' };

  it('derives the address facts, the theme colours and the breadcrumb', () => {
    expect(deriveDocumentHead(context, widget, PAGES, 'widget')).toEqual({
      siteName: 'Shop',
      themeColors: [
        { themeId: 'light', value: '#2255aa' },
        { themeId: 'dark', value: '#99bbff' },
      ],
      canonicalUrl: 'https://shop.example/products/widget/',
      ogUrl: 'https://shop.example/products/widget/',
      socialImage: '../../assets/images/card.png',
      breadcrumbJsonLd:
        '{"@context":"https://schema.org","@type":"BreadcrumbList","itemListElement":[{"@type":"ListItem","position":1,"name":"Products","item":"https://shop.example/products/"},{"@type":"ListItem","position":2,"name":"Widget","item":"https://shop.example/products/widget/"}]}',
    });
  });

  it('lets page overrides win; the canonical override leaves og:url derived', () => {
    const head = deriveDocumentHead(
      context,
      {
        ...widget,
        head: {
          title: '  Buy it ',
          description: 'Best widget',
          canonical: 'https://other.example/w',
          socialImage: 'https://cdn.example/w.png',
        },
      },
      PAGES,
      'widget',
    );
    expect(head.title).toBe('Buy it');
    expect(head.description).toBe('Best widget');
    expect(head.canonicalUrl).toBe('https://other.example/w');
    expect(head.ogUrl).toBe('https://shop.example/products/widget/');
    expect(head.socialImage).toBe('https://cdn.example/w.png');
  });

  it('leaves out every fact the site does not have', () => {
    const bare: HeadContext = {
      siteName: 'Shop',
      publicAddress: '  ',
      themes: { themes: [], defaultThemeId: 'default' },
    };
    expect(
      deriveDocumentHead(bare, { name: 'About', fileName: 'about', head: { title: ' ' } }, PAGES, 'about'),
    ).toEqual({ siteName: 'Shop', themeColors: [] });
  });

  it('writes no breadcrumb for a page outside the list, and escapes "<" for a script element', () => {
    expect(breadcrumbJsonLd(context, PAGES, 'nowhere')).toBeUndefined();
    expect(breadcrumbJsonLd(context, [{ id: 'x', fileName: 'x', name: '</script>' }], 'x')).toContain(
      '"name":"\\u003c/script>"',
    );
  });

  it('takes the first colour token of each theme that has one', () => {
    expect(
      resolveThemeColors({
        themes: [{ id: 'mono', name: 'Mono', tokens: [token('gap', 'length', '4px')] }, THEMES[1]],
        defaultThemeId: 'mono',
      }),
    ).toEqual([{ themeId: 'dark', value: '#99bbff' }]);
  });
});
