import { describe, expect, it } from 'vitest';
import { pagePlacing, registry as handlerRegistry } from '../../compiler/php/fixtureSite';
import { node, pageTree, snippetNode } from '../../compiler/testSite';
import { makePageMeta, makeSite } from '../../ir/site';
import { snippetRecord } from '../../ir/testSupport';
import type { PageId } from '../../ir/ids';
import type { Site } from '../../ir/types';
import { gatherSiteFiles, siteExtraFiles } from './useSiteFiles';

const NOW = '2026-01-01T00:00:00.000Z';

function site(over: Partial<Site> = {}): Site {
  const base = makeSite('Shop', NOW);
  return { ...base, pages: [...base.pages, makePageMeta('about' as PageId, 'About', 'about', NOW)], ...over };
}

describe('gatherSiteFiles', () => {
  it('a flat site with a handler: the home answers the root, the runtime and entry point ship, the README names every file', () => {
    const trees = { home: pagePlacing(['contact-form']), about: pagePlacing(['hero-banner']) };
    const files = gatherSiteFiles({
      site: site({ delivery: { publicAddress: 'https://shop.example/', turnedOff: ['sitemap'] } }),
      trees,
      snippets: handlerRegistry,
    });
    expect(files.files.map((f) => [f.fileName, f.state])).toEqual([
      ['.htaccess', 'written'],
      ['index.php', 'written'],
      ['sitemap.xml', 'turned-off'],
      ['robots.txt', 'written'],
      ['404.html', 'written'],
      ['README.txt', 'written'],
    ]);
    const htaccess = files.files[0]!.content;
    expect(htaccess).toContain('DirectoryIndex index.html\n');
    expect(files.files[2]!.content).toContain('<loc>https://shop.example/</loc>');
    expect(files.files[4]!.content).toContain('<a href="/index.html">Go to the home page</a>');
    expect(files.files[5]!.content).toContain('sitemap.xml — turned off for this site, so it was not written.');
    expect(siteExtraFiles(files).map((f) => f.fileName)).toEqual([
      'mx-config.php',
      'mx-pdo.php',
      'mx-handlers.php',
      'mx-routes.php',
      '.htaccess',
      'index.php',
      'robots.txt',
      '404.html',
      'README.txt',
    ]);
    expect(files.facts.hasHandler).toBe(true);
  });

  it("a placed record's robots.txt replaces the site's own, and the outside origins the pages reference enter the policy", () => {
    const robots = snippetRecord('robots', {
      data_file_name: 'robots.txt',
      code_blocks: {
        html_code: null,
        css_code: null,
        javascript_code: null,
        php_code: null,
        sql_code: null,
        data_code: 'Disallow: /x/',
      },
    });
    const tree = pageTree(node('D-1', 'div', { children: ['D-1-S-1'] as never }), snippetNode('D-1-S-1', 'robots'));
    const files = gatherSiteFiles({
      site: site(),
      trees: { home: tree },
      snippets: { robots },
      documents: ['<img src="https://cdn.example/a.png" alt="">'],
    });
    expect(files.files.find((f) => f.fileName === 'robots.txt')).toMatchObject({ state: 'not-written' });
    expect(siteExtraFiles(files).filter((f) => f.fileName === 'robots.txt')).toEqual([
      { fileName: 'robots.txt', content: 'Disallow: /x/' },
    ]);
    expect(files.files[0]!.content).toContain("img-src 'self' data: https://cdn.example;");
    expect(files.resolution.notices).toHaveLength(1);
  });
});
