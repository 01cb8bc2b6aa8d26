// The fixture pages the compiler's tests compile, each with the options its tests give it, and the document an
// export writes for one of them. One catalogue, so a check that every compiled fixture passes the HTML
// validator reaches every page the other tests build on. Not part of the application.

import type { ElementId } from '../ir/ids';
import { withElements } from '../ir/insert';
import { parameter, snippetRecord } from '../ir/testSupport';
import type { Element, ElementTree } from '../ir/types';
import { findElement } from '../ir/walk';
import { compile } from './compile';
import { buildDocumentHtml } from './document';
import { deriveDocumentHead, themeBootScriptSrc } from './head';
import {
  homeTree,
  MANIFEST,
  node,
  PAGES,
  pageTree,
  REGISTRY,
  snippetNode,
  STAR_GEOMETRY,
  THEMES,
  TOKENS,
} from './testSite';
import type { CompileOptions, CompileResult, DocumentOptions } from './types';

export const FONT_FACES = [
  { family: 'Inter', file: 'Inter-Regular.woff2', weight: '400', style: 'normal', src: "url('Inter-Regular.woff2')" },
];

/** The options a whole-site compile gives: every site fact, a fixed clock. */
export function siteOptions(currentPageId: string, extra: CompileOptions = {}): CompileOptions {
  return {
    snippets: { ...REGISTRY, [MANIFEST.id]: MANIFEST },
    theme: { tokens: TOKENS, themes: THEMES, defaultThemeId: 'light' },
    pages: PAGES,
    currentPageId,
    viewportWidthPx: 1440,
    siteAssets: {
      knownFontFamilies: ['Inter'],
      fontFaces: FONT_FACES,
      iconGeometry: { 'outline/star': STAR_GEOMETRY },
    },
    contactEmail: 'hello@shop.example',
    now: () => 0,
    ...extra,
  };
}

/** The document an export writes for one page, with its head and its way to the boot script. */
export function exportDocument(
  result: CompileResult,
  pageId: string,
  layout: DocumentOptions['layout'] = 'inline',
): string {
  const page = PAGES.find((each) => each.id === pageId);
  if (page === undefined) throw new Error(pageId);
  const head = deriveDocumentHead(
    { siteName: 'Shop', publicAddress: 'https://shop.example', themes: { themes: THEMES, defaultThemeId: 'light' } },
    { name: page.name ?? page.id, fileName: page.fileName, route: page.route },
    PAGES,
    pageId,
  );
  return buildDocumentHtml(result, {
    title: page.name,
    head,
    layout,
    cssName: 'index.css',
    jsName: 'index.js',
    dataTheme: 'light',
    bootScriptSrc: themeBootScriptSrc(page.route),
  });
}

/** The home tree with a manifest record placed, so the page has a head link and a data file. */
export function richTree(): ElementTree {
  const tree = homeTree();
  const root = findElement(tree, 'D-1') as Element;
  return withElements(tree, [
    { ...root, children: [...root.children, 'D-1-S-1' as ElementId] } as Element,
    { ...snippetNode('D-1-S-1', 'web-manifest'), parent: 'D-1' as ElementId } as Element,
  ]);
}

/** A record with two regions, parameters of two types, hooks known and unknown, and a script. */
export const BOX = snippetRecord('box', {
  parameters: [parameter('tone', 'red'), parameter('count', 3, { type: 'number' })],
  regions: [
    { name: 'main', empty: 'demo', demo: '<p>Demo</p>' },
    { name: 'side', empty: 'collapse' },
  ],
  hooks: [
    { name: 'dom.event', weight: 230 },
    { name: 'made.up', weight: 1 },
  ],
  code_blocks: {
    html_code: '<div class="box" data-count="{{count}}">{{region:main}}{{children}}</div>',
    css_code:
      '.box { color: {{tone}}; }\n@keyframes spin { to { transform: rotate(1turn) } }\n.el-{{id}}:hover { animation: spin 1s; }',
    javascript_code: 'setTimeout(function () {}, {{count}});',
    php_code: null,
    sql_code: null,
  },
});

/** Forms of every field type, a region, a hidden anchored element, a list, a video and a divider. */
export function formsTree(): ElementTree {
  return pageTree(
    node('D-1', 'div', {
      children: ['D-1-FORM-1', 'D-1-S-1', 'D-1-D-1', 'D-1-LIST-1', 'D-1-VID-1', 'D-1-DIV-1'] as ElementId[],
    }),
    node('D-1-FORM-1', 'form', {
      props: { action: '/contact', method: 'post' },
      schema: [
        { name: 'name', type: 'text', required: true },
        { name: 'agree', type: 'checkbox', required: true, label: 'I agree' },
        { name: 'size', type: 'select', required: false, options: ['S', 'M'] },
        { name: 'note', type: 'textarea', required: false },
        { name: 'source', type: 'hidden', required: false, value: 'fixture' },
      ],
      children: ['D-1-FORM-1-B-1'] as ElementId[],
    }),
    node('D-1-FORM-1-B-1', 'button', { props: { label: 'Send', buttonType: 'submit' } }),
    snippetNode('D-1-S-1', 'box', { children: ['D-1-S-1-T-1'] as ElementId[] }),
    node('D-1-S-1-T-1', 'text', { region: 'side', props: { content: 'Side' } }),
    node('D-1-D-1', 'div', {
      kind: 'anchored',
      anchor: { strategy: 'hidden', left: 0, top: 0, width: 100, height: 100 },
    }),
    node('D-1-LIST-1', 'list', { props: { items: ['x'] } }),
    node('D-1-VID-1', 'video', { props: { src: 'assets/videos/intro.mp4', poster: 'assets/images/poster.jpg' } }),
    node('D-1-DIV-1', 'divider'),
  );
}

/** Two forms that declare fields of the same names, and a copy of the card beside the original. */
export function twoFormsTree(): ElementTree {
  const fields = [
    { name: 'email', type: 'email', label: 'Email', required: true },
    { name: 'topic', type: 'select', required: false, options: ['A', 'B'] },
  ];
  const form = (id: string, action: string) =>
    node(id, 'form', { props: { action, method: 'post' }, schema: fields, children: [`${id}-B-1`] as ElementId[] });
  return pageTree(
    node('D-1', 'div', { children: ['D-1-FORM-1', 'D-1-SEC-1', 'D-1-S-1', 'D-1-S-2'] as ElementId[] }),
    form('D-1-FORM-1', '/contact'),
    node('D-1-FORM-1-B-1', 'button', { props: { label: 'Send', buttonType: 'submit' } }),
    node('D-1-SEC-1', 'section', { children: ['D-1-SEC-1-FORM-1'] as ElementId[] }),
    form('D-1-SEC-1-FORM-1', '/join'),
    node('D-1-SEC-1-FORM-1-B-1', 'button', { props: { label: 'Join', buttonType: 'submit' } }),
    snippetNode('D-1-S-1', 'feature-card'),
    snippetNode('D-1-S-2', 'feature-card', { params: { title: 'Again' } }),
  );
}

/** The mobile variant's fixture: one anchored badge and a text with a hover style. */
export function mobileAnchoredTree(): ElementTree {
  return pageTree(
    node('D-1', 'div', { children: ['D-1-D-1', 'D-1-T-1'] as ElementId[] }),
    node('D-1-D-1', 'div', {
      name: 'Badge',
      kind: 'anchored',
      anchor: { strategy: 'scale', left: 20, top: 20, width: '30vw', height: '10vw' },
      style: { 'background-color': 'var(--mx-brand)', opacity: 0.9 },
    }),
    node('D-1-T-1', 'text', { props: { content: 'Hello' }, states: { hover: { color: 'var(--mx-brand)' } } }),
  );
}

export const MOBILE_OPTIONS: CompileOptions = {
  theme: { tokens: TOKENS },
  mobileOverride: true,
  mobileCompile: true,
  viewportWidthPx: 390,
};

/** Anchored elements of every strategy, state styles, and icons drawn inline and from a sprite. */
export function anchoredTree(): ElementTree {
  return pageTree(
    node('D-1', 'div', {
      children: ['D-1-D-1', 'D-1-T-1', 'D-1-D-2', 'D-1-D-3', 'D-1-ICON-1', 'D-1-ICON-2'] as ElementId[],
    }),
    node('D-1-D-1', 'div', {
      name: 'Badge',
      kind: 'anchored',
      anchor: { strategy: 'scale', left: 20, top: 20, width: '30vw', height: '10vw' },
      style: { 'background-color': 'var(--mx-brand)', opacity: 0.9 },
    }),
    node('D-1-T-1', 'text', { props: { content: 'Hello' }, states: { hover: { color: 'var(--mx-brand)' } } }),
    node('D-1-D-2', 'div', {
      kind: 'anchored',
      anchor: { strategy: 'fixed', left: 0, top: 0, width: '100%', height: 48 },
    }),
    node('D-1-D-3', 'div', {
      kind: 'anchored',
      anchor: { strategy: 'reflow', left: '2vw', top: 10, width: 200, height: '10%' },
    }),
    node('D-1-ICON-1', 'icon', { props: { name: 'star', variant: 'outline' } }),
    node('D-1-ICON-2', 'icon', { props: { name: 'star', variant: 'outline' } }),
  );
}

const SPRITE = { key: 'outline/star', id: 'icon-outline-star', geometry: STAR_GEOMETRY };

export interface Fixture {
  name: string;
  tree: () => ElementTree;
  options: (pageId: string) => CompileOptions;
}

/** Every fixture page, with the options its tests compile it with. */
export const FIXTURES: Fixture[] = [
  { name: 'home page with a manifest', tree: richTree, options: (pageId) => siteOptions(pageId) },
  { name: 'bare home page', tree: homeTree, options: (pageId) => siteOptions(pageId, { contactEmail: undefined }) },
  {
    name: 'forms, regions and media',
    tree: formsTree,
    options: (pageId) => siteOptions(pageId, { snippets: { ...REGISTRY, box: BOX } }),
  },
  { name: 'two forms with the same field names', tree: twoFormsTree, options: (pageId) => siteOptions(pageId) },
  { name: 'mobile variant with tokens alone', tree: mobileAnchoredTree, options: () => MOBILE_OPTIONS },
  {
    name: 'anchored elements, mobile variant of the site',
    tree: anchoredTree,
    options: (pageId) => siteOptions(pageId, { mobileOverride: true, mobileCompile: true, viewportWidthPx: 390 }),
  },
  {
    name: 'anchored elements and a sprite',
    tree: anchoredTree,
    options: (pageId) =>
      siteOptions(pageId, { siteAssets: { iconGeometry: { 'outline/star': STAR_GEOMETRY }, spriteSymbols: [SPRITE] } }),
  },
];

/** A fixture compiled for one page and written as an export writes it. */
export function compileFixture(
  fixture: Fixture,
  pageId: string,
  layout: DocumentOptions['layout'] = 'inline',
): { result: CompileResult; doc: string } {
  const result = compile(fixture.tree(), fixture.options(pageId));
  return { result, doc: exportDocument(result, pageId, layout) };
}
