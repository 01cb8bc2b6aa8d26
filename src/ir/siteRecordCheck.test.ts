import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

import { describeJson, echoText, isPlainFileName, isStoredRoute, quotedText, siteRecordIssue } from './siteRecordCheck';

type Raw = Record<string, unknown>;

const stamp = '2024-05-01T10:00:00.000Z';
const pageRecord = (id: string, extra: Raw = {}): Raw => ({
  id,
  name: id,
  fileName: id,
  createdAt: stamp,
  updatedAt: stamp,
  ...extra,
});
const tokenRecord = (id: string, extra: Raw = {}): Raw => ({
  id,
  cssName: `--mx-${id}`,
  name: id,
  kind: 'color',
  value: '#000',
  ...extra,
});

function base(): Raw {
  return {
    schemaVersion: 2,
    name: 'Site',
    homePageId: 'home',
    pages: [pageRecord('home', { route: '/' }), pageRecord('shop', { route: '/shop/', head: { title: 'Shop' } })],
    tokens: [
      tokenRecord('brand', { description: 'Main colour' }),
      tokenRecord('gap', { kind: 'length', value: '8px' }),
    ],
    themes: [
      { id: 'light', name: 'Light', tokens: [tokenRecord('brand')] },
      { id: 'dark', name: 'Dark', tokens: [tokenRecord('Brand')] },
    ],
    defaultThemeId: 'dark',
  };
}

function edit(change: (site: Raw) => void): Raw {
  const site = base();
  change(site);
  return site;
}

const pages = (site: Raw) => site.pages as Raw[];
const unreadable = (why: string) =>
  `The project's site record could not be read: ${why}. Restore the project from a version, or repair the file by hand.`;
const tail = 'so it cannot enter the site record';

const rows: Array<[string, unknown, string | null]> = [
  ['a sound record', base(), null],
  [
    'keys the host does not know',
    edit((s) =>
      Object.assign(s, {
        scalingPlans: {},
        backend: { driver: 'sqlite' },
        delivery: {},
        lastPageId: 'x',
        unknown: NaN,
      }),
    ),
    null,
  ],
  [
    'optional keys given as null',
    edit((s) => {
      pages(s)[0].route = null;
      pages(s)[0].head = null;
      (s.tokens as Raw[])[0].description = null;
      s.themes = null;
      s.defaultThemeId = null;
    }),
    null,
  ],
  ['schema version 1, which the host leaves to the interface', edit((s) => (s.schemaVersion = 1)), null],
  ['a default theme without a theme list', edit((s) => delete s.themes), null],
  ['two pages sharing a route', edit((s) => (pages(s)[1].route = '/')), null],
  ['null', null, unreadable('invalid type: null, expected a map')],
  ['a list', [], unreadable('invalid type: sequence, expected a map')],
  ['no tokens', edit((s) => delete s.tokens), unreadable('missing field `tokens`')],
  ['a null name', edit((s) => (s.name = null)), unreadable('name: invalid type: null, expected a string')],
  [
    'schema version NaN',
    edit((s) => (s.schemaVersion = NaN)),
    unreadable('schemaVersion: invalid type: floating point `NaN`, expected an integer'),
  ],
  [
    'schema version as text',
    edit((s) => (s.schemaVersion = '2')),
    unreadable('schemaVersion: invalid type: string "2", expected an integer'),
  ],
  [
    'a fractional schema version',
    edit((s) => (s.schemaVersion = 2.5)),
    unreadable('schemaVersion: invalid type: floating point `2.5`, expected an integer'),
  ],
  [
    'a page without a file name',
    edit((s) => delete pages(s)[1].fileName),
    unreadable('pages[1]: missing field `fileName`'),
  ],
  [
    'a head title that is a number',
    edit((s) => (pages(s)[1].head = { title: 7 })),
    unreadable('pages[1].head.title: invalid type: integer `7`, expected a string'),
  ],
  [
    'an unknown token kind',
    edit((s) => ((s.tokens as Raw[])[1].kind = 'colour')),
    unreadable(
      'tokens[1].kind: unknown variant "colour", expected one of "color", "length", "font-family", "font-weight", "number", "radius", "shadow", "other"',
    ),
  ],
  [
    'a theme without tokens',
    edit((s) => delete (s.themes as Raw[])[0].tokens),
    unreadable('themes[0]: missing field `tokens`'),
  ],
  [
    'a token id outside the grammar',
    edit((s) => (s.tokens = [tokenRecord('Brand')])),
    `Brand is not a valid token id, ${tail}: a token id must start with a lowercase letter and use only lowercase letters, digits and hyphens.`,
  ],
  [
    'a reserved token id',
    edit((s) => (s.tokens = [tokenRecord('default')])),
    `default cannot be a token id, ${tail}: the id names a CSS-wide keyword, and no value could live under the custom property it would build.`,
  ],
  [
    'a token id in the published namespace, before a bad theme',
    edit((s) => {
      s.tokens = [tokenRecord('inh-x')];
      (s.themes as Raw[])[0].id = 'Light';
    }),
    `inh-x cannot be a token id, ${tail}: a token id must not begin with "inh-", because that namespace belongs to the published-property mechanism.`,
  ],
  [
    'a theme id outside the grammar',
    edit((s) => ((s.themes as Raw[])[1].id = 'Dark')),
    `Dark is not a valid theme id, ${tail}: a theme id must start with a lowercase letter and use only lowercase letters, digits and hyphens.`,
  ],
  [
    'two themes sharing an id',
    edit((s) => ((s.themes as Raw[])[1].id = 'light')),
    `Two themes of this site share the id "light", ${tail}: no two themes may answer to one data-theme value.`,
  ],
  [
    'a default theme with an empty theme list',
    edit((s) => (s.themes = [])),
    `The site's default theme is named "dark", which is not a theme the record holds, ${tail}: name one of the site's themes as the default.`,
  ],
  [
    'a route without its trailing slash',
    edit((s) => (pages(s)[1].route = '/shop')),
    `/shop is not a valid page route, ${tail}: a route is a leading and a trailing slash around slug segments, such as /products/marlixx/ or /.`,
  ],
  [
    'a page id outside the grammar',
    edit((s) => (pages(s)[1].id = 'Shop')),
    `Shop is not a valid page id, ${tail}: a page id must start with a lowercase letter and use only lowercase letters, digits and hyphens.`,
  ],
  [
    'two pages sharing an id',
    edit((s) => pages(s).push(pageRecord('shop', { fileName: 'shop-2' }))),
    `Two pages of this site share the id "shop", ${tail}: the id names the file the page's tree is stored under.`,
  ],
  [
    'two pages sharing a file name',
    edit((s) => (pages(s)[1].fileName = 'home')),
    `Two pages of this site share the file name "home", ${tail}: two pages exporting to one file would overwrite each other.`,
  ],
  [
    'a home page the record does not list',
    edit((s) => (s.homePageId = 'start')),
    `The site's home page is named "start", which is not a page the record lists, ${tail}: name one of the site's pages as the home page.`,
  ],
  [
    'no pages at all',
    edit((s) => (s.pages = [])),
    `The site's home page is named "home", which is not a page the record lists, ${tail}: name one of the site's pages as the home page.`,
  ],
];

describe('siteRecordIssue', () => {
  it.each(rows)('%s', (_, value, expected) => {
    expect(siteRecordIssue(value)).toBe(expected);
  });

  it.each([
    ['/', true],
    ['/shop/', true],
    ['/a-1/b/', true],
    ['/a--/', true],
    ['/shop', false],
    ['shop/', false],
    ['//', false],
    ['/a//b/', false],
    ['/Shop/', false],
    ['/1a/', false],
    ['', false],
  ])('route %j is %s', (route, valid) => {
    expect(isStoredRoute(route)).toBe(valid);
  });

  it('describes values in the reader words', () => {
    expect([null, 'x', true, 5, 1.5, [], {}].map(describeJson)).toEqual([
      'null',
      'string "x"',
      'boolean `true`',
      'integer `5`',
      'floating point `1.5`',
      'sequence',
      'map',
    ]);
  });
});

interface FileNameCase {
  value: string;
  plain: boolean;
  sentence?: string;
}

const fileNameCases = (
  JSON.parse(readFileSync(resolve(process.cwd(), 'testdata/shared/page-file-names.json'), 'utf8')) as {
    cases: FileNameCase[];
  }
).cases;

describe('page file names, shared with the host', () => {
  it('holds plain names and every kind of refused one', () => {
    expect(fileNameCases.some((c) => c.plain)).toBe(true);
    for (const fragment of ['..', '/', '\\', '\u0000', '\n']) {
      expect(fileNameCases.some((c) => !c.plain && c.value.includes(fragment))).toBe(true);
    }
  });

  it.each(fileNameCases)('$value', (c) => {
    expect(isPlainFileName(c.value)).toBe(c.plain);
    // The only page of an otherwise sound record carries the name.
    const site = {
      schemaVersion: 2,
      name: 'Site',
      homePageId: 'home',
      pages: [pageRecord('home', { fileName: c.value })],
      tokens: [],
    };
    expect(siteRecordIssue(site)).toBe(c.plain ? null : c.sentence);
  });
});

describe('caller text in sentences', () => {
  it('keeps a short plain id as it is and cuts a long one to a quoted excerpt', () => {
    expect(echoText('about-us')).toBe('about-us');
    const long = 'A'.repeat(5 * 1024 * 1024);
    const issue = siteRecordIssue(edit((site) => (pages(site)[1].id = long))) ?? '';
    expect(issue).toBe(
      `"${'A'.repeat(64)}…" (${long.length} bytes) is not a valid page id, ${tail}: a page id must start with a lowercase letter and use only lowercase letters, digits and hyphens.`,
    );
    expect(quotedText('a\nb"c')).toBe('"a\\nb\\"c"');
    expect(echoText('x\u0085y')).toBe('"x\u0085y"');
  });
});
