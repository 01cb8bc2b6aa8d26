import { describe, expect, it } from 'vitest';

import { seededRandom } from '../ir/testSupport';
import { deadLinkWarnings, forgetLinkScans } from './deadLinks';
import type { CompileOptions } from './types';

const PAGES: CompileOptions['pages'] = [
  { id: 'home', fileName: 'home', name: 'Home' },
  { id: 'about', fileName: 'about', name: 'About' },
  { id: 'blog', fileName: 'blog', name: 'Blog', route: '/blog/' },
];

const page = (links: string) =>
  `<section class="el-S-1" data-el-id="S-1" id="contact"><div data-el-id="N-1">${links}</div></section>`;

describe('links inside the site that lead nowhere', () => {
  it.each<[string, string, string | null]>([
    ['an anchor an element carries', '#contact', null],
    ['an anchor nothing carries', '#pricing', 'no element on this page has the id "pricing"'],
    ['the page itself with a missing anchor', 'about.html#team', 'no element on this page has the id "team"'],
    ['another page', 'home.html', null],
    ['the home page as the export writes it', 'index.html', null],
    ['a routed page', 'blog/', null],
    ['a page no one writes', 'privacy.html', 'no page of this site is written at /privacy.html'],
    ['a stand-in', '#', null],
    ['another site', 'https://example.com/privacy.html', null],
    ['a mail address', 'mailto:a@example.com', null],
    ['a file that is not a page', 'assets/brochure.pdf', null],
  ])('%s', (_, href, sentence) => {
    const warnings = deadLinkWarnings(page(`<a href="${href}">x</a>`), { pages: PAGES, currentPageId: 'about' });
    if (sentence === null) {
      expect(warnings).toEqual([]);
    } else {
      expect(warnings).toHaveLength(1);
      expect(warnings[0].code).toBe('dead-link');
      expect(warnings[0].elementId).toBe('N-1');
      expect(warnings[0].message).toContain(sentence);
    }
  });

  it('names the element each dead link sits in, through a page of many elements', () => {
    // A link before any element, links in elements far apart, and two in one element.
    const html = [
      '<a href="#a0">x</a>',
      ...Array.from({ length: 300 }, (_, i) =>
        i % 100 === 7
          ? `<p data-el-id="P-${i}"><a href="#a${i}">x</a><a href="#b${i}">y</a></p>`
          : `<p data-el-id="P-${i}"></p>`,
      ),
      '<a href="#last">x</a>',
    ].join('');
    expect(deadLinkWarnings(html, {}).map((warning) => warning.elementId)).toEqual([
      null,
      'P-7',
      'P-7',
      'P-107',
      'P-107',
      'P-207',
      'P-207',
      'P-299',
    ]);
  });

  it('names each address once, and checks anchors even without a page list', () => {
    const html = page('<a href="#nowhere">a</a><a href="#nowhere">b</a><a href="privacy.html">c</a>');
    expect(deadLinkWarnings(html, {}).map((warning) => warning.message)).toEqual([
      'The link to #nowhere leads nowhere: no element on this page has the id "nowhere". Give the element it should reach that id, or change the link.',
    ]);
  });

  // Each check reads again only what changed since a recent one: after every edit of a markup (an insertion, a
  // removal or a replacement anywhere, cutting through links, ids and element starts or making them), the
  // warnings equal those of a check that kept nothing.
  const PIECES = [
    '<a href="#top">t</a>',
    '<a href="#s1">s</a>',
    '<a href="#gone">g</a>',
    '<a href="privacy.html">p</a>',
    '<a href="about.html#team">a</a>',
    '<a href="blog/">b</a>',
    ' id="s1"',
    ' id="gone"',
    ' id="team"',
    '<p data-el-id="P-1">',
    '<p data-el-id="P-2">',
    '</p>',
    ' href="',
    ' id="',
    'data-el-id="',
    '"',
    'text ',
    '<a\thref="#gone">',
    '<a xhref="#nowhere">',
    '<p data-id="gone">',
    '\nid="s1"',
  ];
  it.each([3, 17, 29, 41])('answers a check after edits as a check from nothing (seed %i)', (seed) => {
    const rng = seededRandom(seed);
    const pick = <T>(items: readonly T[]) => items[Math.floor(rng() * items.length)];
    forgetLinkScans();
    let html = Array.from({ length: 60 }, () => pick(PIECES)).join('');
    const sites: CompileOptions[] = [{}, { pages: PAGES, currentPageId: 'about' }];
    for (let step = 0; step < 150; step += 1) {
      const at = Math.floor(rng() * (html.length + 1));
      const cut = rng() < 0.5 ? Math.floor(rng() * 30) : 0;
      const put = rng() < 0.7 ? Array.from({ length: 1 + Math.floor(rng() * 3) }, () => pick(PIECES)).join('') : '';
      html = html.slice(0, at) + put + html.slice(Math.min(html.length, at + cut));
      const options = rng() < 0.8 ? sites[1] : sites[0];
      const kept = deadLinkWarnings(html, options);
      forgetLinkScans();
      const fresh = deadLinkWarnings(html, options);
      expect(kept, `seed ${seed}, step ${step}`).toEqual(fresh);
      // The next check follows the one before it, as an editor's next compile does.
      deadLinkWarnings(html, options);
    }
  });
});
