import { describe, expect, it } from 'vitest';

import {
  collectNavigation,
  navPayloadFiles,
  navPayloadJson,
  navTreeMarkup,
  normalizeAddress,
  pageExportPath,
  pagePublicUrl,
  pageTreePayload,
  pageUrlPath,
  relativePageHref,
} from './navigation';
import { node, PAGES, pageTree, REGISTRY, SITE_NAV, snippetNode } from './testSite';
import type { NavPage } from './types';
import { snippetRecord } from '../ir/testSupport';

describe('paths of one page', () => {
  const flat = { fileName: 'About' };
  const root = { fileName: 'home', route: '/' };
  const deep = { fileName: 'widget', route: '/products/widget/' };

  it.each([
    ['flat', flat, 'About', '/About.html'],
    ['root', root, 'index', '/'],
    ['two segments', deep, 'products/widget/index', '/products/widget/'],
  ])('%s page', (_label, page, exportPath, urlPath) => {
    expect(pageExportPath(page)).toBe(exportPath);
    expect(pageUrlPath(page)).toBe(urlPath);
  });

  it.each([
    [flat, flat, 'About.html'],
    [flat, root, 'index.html'],
    [flat, deep, 'products/widget/'],
    [deep, flat, '../../About.html'],
    [deep, root, '../../index.html'],
    [deep, deep, '../../products/widget/'],
    [null, { fileName: 'Page.HTML' }, 'Page.html'],
    [undefined, { fileName: 'styles.css' }, 'styles.html'],
    [root, { fileName: 'a.js.js' }, 'a.js.html'],
  ])('links %j to %j as %s', (from, to, href) => {
    expect(relativePageHref(from, to)).toBe(href);
  });

  it('builds public addresses from a normalised address, and none from a blank one', () => {
    expect(normalizeAddress('  https://Example.com// ')).toBe('https://Example.com');
    expect(pagePublicUrl('https://example.com//', deep)).toBe('https://example.com/products/widget/');
    expect(pagePublicUrl('https://example.com', flat)).toBe('https://example.com/About.html');
    expect(pagePublicUrl('  ', root)).toBeNull();
    expect(pagePublicUrl(null, root)).toBeNull();
  });
});

describe('the page tree', () => {
  it('nests a page under the page holding its parent route, keeping site order', () => {
    const pages: NavPage[] = [
      { id: 'widget', fileName: 'widget', route: '/products/widget/' },
      { id: 'products', fileName: 'products', name: 'Products', route: '/products/' },
      { id: 'orphan', fileName: 'orphan', name: ' ', route: '/missing/orphan/' },
      { id: 'solo', fileName: 'solo', route: '/solo/' },
      { id: 'gadget', fileName: 'gadget', name: 'Gadget', route: '/products/gadget/' },
    ];
    const tree = pageTreePayload(pages).tree;
    expect(tree.map((entry) => [entry.id, entry.label, entry.children.map((child) => child.id)])).toEqual([
      ['products', 'Products', ['widget', 'gadget']],
      ['orphan', 'orphan', []],
      ['solo', 'solo', []],
    ]);
  });

  it('writes the payload with version 1, members in order, two-space indent and a final newline', () => {
    expect(navPayloadJson([{ id: 'a', fileName: 'a', name: 'A' }])).toBe(
      '{\n  "version": 1,\n  "tree": [\n    {\n      "id": "a",\n      "label": "A",\n      "route": null,\n      "href": "/a.html",\n      "children": []\n    }\n  ]\n}\n',
    );
  });

  it('expands into markup marked at the current page, with links and the payload reached from its folder', () => {
    expect(navTreeMarkup(PAGES, 'products', 'site-nav.json')).toBe(
      [
        '<ul class="mx-page-tree" data-mx-page-tree="../site-nav.json">',
        '  <li class="mx-page-tree-item"><a href="../index.html">Home</a></li>',
        '  <li class="mx-page-tree-item"><a href="../about.html">About</a></li>',
        '  <li class="mx-page-tree-item">',
        '    <a href="../products/" aria-current="page">Products</a>',
        '    <ul class="mx-page-tree">',
        '      <li class="mx-page-tree-item"><a href="../products/widget/">Widget</a></li>',
        '    </ul>',
        '  </li>',
        '</ul>',
      ].join('\n'),
    );
    const unmarked = navTreeMarkup([{ id: 'x', fileName: 'x', name: 'A & <B>' }], undefined, 'n.json');
    expect(unmarked).toBe(
      '<ul class="mx-page-tree" data-mx-page-tree="n.json">\n  <li class="mx-page-tree-item"><a href="x.html">A &amp; &lt;B&gt;</a></li>\n</ul>',
    );
  });

  it('collects the first placement of each navigation record and one payload file per name', () => {
    const second = snippetRecord('footer-nav', { navigation: { payloadFile: 'a-nav.json' } });
    const tree = pageTree(
      node('D-1', 'div', { children: ['D-1-S-1', 'D-1-S-2', 'D-1-S-3', 'D-1-S-4'] as never }),
      snippetNode('D-1-S-1', 'site-nav'),
      snippetNode('D-1-S-2', 'footer-nav'),
      snippetNode('D-1-S-3', 'site-nav'),
      snippetNode('D-1-S-4', 'feature-card'),
    );
    const registry = { ...REGISTRY, 'footer-nav': second };
    const navigations = collectNavigation(tree, registry);
    expect(navigations.map((navigation) => `${navigation.snippetId}@${navigation.elementId}`)).toEqual([
      'site-nav@D-1-S-1',
      'footer-nav@D-1-S-2',
    ]);
    expect(navigations[0].declaration).toEqual(SITE_NAV.navigation);
    const files = navPayloadFiles(navigations, PAGES);
    expect(files.map((file) => file.fileName)).toEqual(['a-nav.json', 'site-nav.json']);
    expect(files[0].content).toBe(files[1].content);
    expect(collectNavigation(tree, undefined)).toEqual([]);
  });
});
