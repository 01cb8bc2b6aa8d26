import { describe, expect, it } from 'vitest';
import { REGISTRY, THEMES, TOKENS, node, pageTree } from '../../compiler/testSite';
import type { ElementId } from '../../ir/ids';
import type { ElementTree } from '../../ir/types';
import { checkPage } from './pageGate';
import {
  assembleExportedPage,
  exportSiteAssets,
  exportedSitePages,
  planSiteExport,
  usedFontFamiliesAcrossTrees,
  type ExportPageMeta,
  type SiteExportSettings,
} from './sitePlan';

function linkPage(target: string): ElementTree {
  return pageTree(
    node('D-1', 'div', { children: ['D-1-T-1', 'D-1-LINK-1'] as ElementId[] }),
    node('D-1-T-1', 'text', { props: { content: 'Hello' }, style: { 'font-family': '"Lora", serif' } }),
    node('D-1-LINK-1', 'link', { props: { label: 'Go', href: '', targetPageId: target } }),
  );
}

const flat: ExportPageMeta[] = [
  { id: 'home', name: 'Home', fileName: 'home' },
  { id: 'about', name: 'About', fileName: 'about' },
];

const settings = (over: Partial<SiteExportSettings> = {}): SiteExportSettings => ({
  snippets: REGISTRY,
  tokens: TOKENS,
  customScript: '',
  headFacts: { siteName: 'Shop', publicAddress: 'https://shop.example/', themes: null },
  ...over,
});

describe('which page answers the site root', () => {
  it.each([
    ['a flat home is written as index', flat, undefined, ['/', undefined]],
    ['the home page id picks the page', flat, 'about', [undefined, '/']],
    ['a page routed at the root keeps its place', [flat[0]!, { ...flat[1]!, route: '/' }], 'home', [undefined, '/']],
    [
      'a page named index keeps its place',
      [flat[0]!, { ...flat[1]!, fileName: 'index' }],
      'home',
      [undefined, undefined],
    ],
    ['a routed home is left where it is', [{ ...flat[0]!, route: '/shop/' }, flat[1]!], 'home', ['/shop/', undefined]],
  ] as const)('%s', (_label, pages, home, routes) => {
    expect(exportedSitePages(pages, home).map((p) => p.route)).toEqual(routes);
  });
});

describe('planSiteExport', () => {
  it('writes the flat home as index.html and every link reaches it there', () => {
    const planned = planSiteExport(flat, { home: linkPage('about'), about: linkPage('home') }, settings());
    expect(planned.map((p) => p.fileName)).toEqual(['index', 'about']);
    expect(planned[1]!.input.html).toContain('href="index.html"');
    expect(planned[0]!.input.html).toContain('href="about.html"');
    expect(planned[0]!.input.documentHtml).toContain('<link rel="canonical" href="https://shop.example/">');
    for (const entry of planned) expect(checkPage(entry.input).errorCount).toBe(0);
  });

  it('plans mobile variants, refused pages and routed stems', () => {
    const mobileOff = { ...linkPage('home'), mobileEnabled: false };
    const pages: ExportPageMeta[] = [
      { id: 'home', name: 'Home', fileName: 'home', route: '/' },
      { id: 'deep', name: 'Deep', fileName: 'deep', route: '/a/b/' },
      { id: 'ghost', name: 'Ghost', fileName: 'Ghost.HTML' },
      { id: 'fake', name: 'Fake', fileName: 'fake' },
      { id: 'waiting', name: 'Waiting', fileName: 'waiting' },
    ];
    const planned = planSiteExport(
      pages,
      { home: linkPage('deep'), deep: mobileOff, fake: linkPage('home'), waiting: mobileOff },
      settings({
        mode: 'multi-file',
        synthesizedPages: ['fake'],
        plans: { waiting: { decisions: [{ elementId: 'D-1-T-1', target: 'phone', resolved: false } as never] } },
        headFacts: { siteName: 'Shop', publicAddress: null, themes: { themes: THEMES, defaultThemeId: 'light' } },
      }),
    );
    expect(planned.map((p) => [p.fileName, p.variant, p.refusal.length])).toEqual([
      ['index', 'desktop', 0],
      ['a/b/index', 'desktop', 0],
      ['a/b/index-mobile', 'mobile', 0],
      ['Ghost.HTML', 'desktop', 1],
      ['fake', 'desktop', 1],
      ['waiting', 'desktop', 1],
      ['waiting-mobile', 'mobile', 1],
    ]);
    const deep = planned[1]!.input.documentHtml;
    expect(deep).toContain('<link rel="stylesheet" href="index.css">');
    expect(deep).toContain('<script src="index.js"></script>');
    expect(deep).toContain('<script src="../../mx-theme.js"></script>');
    expect(deep).toContain('data-theme="light"');
    expect(planned[0]!.input.html).toContain('href="a/b/"');
    expect(planned[2]!.input.documentHtml).toContain('<title>Deep (mobile)</title>');
    expect(planned[3]!.refusal[0]!.message).toBe(
      'Ghost has no readable page tree to export; edit the page to remake its tree, or delete the page, before exporting.',
    );
    expect(planned[4]!.refusal[0]!.message).toContain('Fake could not be read at load');
    expect(planned[5]!.refusal[0]!.message).toBe('scaling decision unresolved for D-1-T-1 at phone');
  });

  it('carries the contact address and the imported faces into every page, as the single-page export does', () => {
    const fonts = [
      {
        id: 'brandface',
        family: 'Brandface',
        file: 'assets/fonts/brandface.woff2',
        weight: '400',
        style: 'normal',
        licence: 'OFL 1.1',
      },
    ];
    const tree = pageTree(
      node('D-1', 'div', { children: ['D-1-T-1', 'D-1-FORM-1'] as ElementId[] }),
      node('D-1-T-1', 'text', { props: { content: 'Hi' }, style: { 'font-family': 'Brandface' } }),
      node('D-1-FORM-1', 'form', {
        props: { action: '', method: 'post' },
        schema: [{ name: 'email', type: 'email', required: true }],
        children: ['D-1-FORM-1-B-1'] as ElementId[],
      }),
      node('D-1-FORM-1-B-1', 'button', { props: { label: 'Send', buttonType: 'submit' } }),
    );
    const families = usedFontFamiliesAcrossTrees([tree], TOKENS);
    const siteAssets = exportSiteAssets({ fonts: fonts as never }, families, {});
    const common = { snippets: REGISTRY, tokens: TOKENS, customScript: 'console.log(1);' };
    const [site] = planSiteExport(
      [{ id: 'p', name: 'P', fileName: 'p', route: '/' }],
      { p: tree },
      { ...common, siteAssets, contactEmail: 'me@shop.example' },
    );
    const single = assembleExportedPage(tree, {
      ...common,
      title: 'P',
      pages: [{ id: 'p', name: 'P', fileName: 'p', route: '/' }],
      currentPageId: 'p',
      fileName: 'index',
      siteAssets,
      contactEmail: 'me@shop.example',
    });
    expect(site!.input.js).toContain('mailto:');
    expect(site!.input.js.endsWith('console.log(1);')).toBe(true);
    expect(site!.input.css).toContain("url('assets/fonts/brandface.woff2')");
    expect(site!.input.html).toBe(single.html);
    expect(site!.input.css).toBe(single.css);
    expect(site!.input.js).toBe(single.js);
  });
});
