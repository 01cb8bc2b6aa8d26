import { describe, expect, it } from 'vitest';

import { parameter, snippetRecord } from '../ir/testSupport';
import { compile } from './compile';
import { collectDataFileContributions, collectDataFiles, collectHeadLinks, resolveSiteFileOverlap } from './pageData';
import { MANIFEST, node, PAGES, pageTree, snippetNode } from './testSite';

const blocks = (data_code: string | null) => ({
  html_code: null,
  css_code: null,
  javascript_code: null,
  php_code: null,
  sql_code: null,
  data_code,
});

const robotsA = snippetRecord('robots-a', {
  data_file_name: 'robots.txt',
  parameters: [parameter('path', '/private/')],
  code_blocks: blocks('Disallow: {{path}}'),
});
const robotsB = snippetRecord('robots-b', { data_file_name: 'robots.txt', code_blocks: blocks('Disallow: /tmp/') });
const empty = snippetRecord('empty-data', { data_link: { rel: 'alternate' }, code_blocks: blocks('   ') });
const broken = snippetRecord('broken-data', { code_blocks: blocks('{"x": "{{nothing}}"}') });
const registry = {
  'robots-a': robotsA,
  'robots-b': robotsB,
  'empty-data': empty,
  'broken-data': broken,
  'web-manifest': MANIFEST,
};

const tree = pageTree(
  node('D-1', 'div', {
    children: ['D-1-S-1', 'D-1-S-2', 'D-1-S-3', 'D-1-S-4', 'D-1-S-5', 'D-1-S-6', 'D-1-S-7'] as never,
  }),
  snippetNode('D-1-S-1', 'robots-b'),
  snippetNode('D-1-S-2', 'robots-a', { params: { path: '/admin/', items: ['x'] } }),
  snippetNode('D-1-S-3', 'robots-a', { params: { path: '/never/' } }),
  snippetNode('D-1-S-4', 'empty-data'),
  snippetNode('D-1-S-5', 'broken-data'),
  snippetNode('D-1-S-6', 'web-manifest', { params: { app_name: 'My "shop"' } }),
  snippetNode('D-1-S-7', 'missing'),
);

describe('data files', () => {
  it('renders each placed record once with its first placement values; a failing render stays as written', () => {
    expect(collectDataFileContributions(tree, registry)).toEqual([
      { fileName: 'robots.txt', recordId: 'robots-b', content: 'Disallow: /tmp/' },
      { fileName: 'robots.txt', recordId: 'robots-a', content: 'Disallow: /admin/' },
      { fileName: 'broken-data.json', recordId: 'broken-data', content: '{"x": "{{nothing}}"}' },
      { fileName: 'site.webmanifest', recordId: 'web-manifest', content: '{"name": "My "shop""}' },
    ]);
  });

  it('joins contributions to one file with an empty line and sorts the files by name', () => {
    expect(collectDataFiles(tree, registry).map((file) => [file.fileName, file.content])).toEqual([
      ['broken-data.json', '{"x": "{{nothing}}"}'],
      ['robots.txt', 'Disallow: /tmp/\n\nDisallow: /admin/'],
      ['site.webmanifest', '{"name": "My "shop""}'],
    ]);
  });

  it('replaces the site file a record writes, with a notice', () => {
    const resolution = resolveSiteFileOverlap(
      [
        { kind: 'robots', fileName: 'robots.txt' },
        { kind: 'sitemap', fileName: 'sitemap.xml' },
      ],
      collectDataFiles(tree, registry),
    );
    expect(resolution.siteFiles.map((file) => file.fileName)).toEqual(['sitemap.xml']);
    expect(resolution.dataFiles.map((file) => file.fileName)).toEqual([
      'broken-data.json',
      'robots.txt',
      'site.webmanifest',
    ]);
    expect(resolution.notices).toEqual([
      "A placed record wrote robots.txt, so the application's own robots.txt was not written: the site's robots.txt holds the rules the placed records carry.",
    ]);
  });
});

describe('head links', () => {
  const icons = snippetRecord('icons', {
    data_link: { rel: 'icon', href: 'favicon.svg' },
    data_file_name: 'favicon.svg',
    code_blocks: blocks('<svg></svg>'),
  });
  const external = snippetRecord('feed', {
    data_link: { rel: 'alternate', href: 'https://example.com/feed.xml' },
    code_blocks: blocks('x'),
  });
  const linked = { ...registry, icons, feed: external };
  const page = pageTree(
    node('D-1', 'div', { children: ['D-1-S-1', 'D-1-S-2', 'D-1-S-3', 'D-1-S-4', 'D-1-S-5'] as never }),
    snippetNode('D-1-S-1', 'web-manifest'),
    snippetNode('D-1-S-2', 'icons'),
    snippetNode('D-1-S-3', 'empty-data'),
    snippetNode('D-1-S-4', 'feed'),
    snippetNode('D-1-S-5', 'icons'),
  );

  it('names each filled data file once, sorted by relation and target; an empty data slot earns none', () => {
    expect(collectHeadLinks(page, linked)).toEqual([
      { rel: 'alternate', href: 'https://example.com/feed.xml' },
      { rel: 'icon', href: 'favicon.svg' },
      { rel: 'manifest', href: 'site.webmanifest' },
    ]);
  });

  it('reaches the data files at the export root from a routed page', () => {
    const result = compile(page, { snippets: linked, pages: PAGES, currentPageId: 'widget' });
    expect(result.headLinks).toEqual([
      { rel: 'alternate', href: 'https://example.com/feed.xml' },
      { rel: 'icon', href: '../../favicon.svg' },
      { rel: 'manifest', href: '../../site.webmanifest' },
    ]);
    // The files themselves are still named from the export root.
    expect(result.dataFiles.map((file) => file.fileName)).toEqual(['favicon.svg', 'feed.json', 'site.webmanifest']);
  });
});
