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
const tail = 'so it cannot enter the site record';

interface RecordCase {
  about: string;
  text: string;
  sentence: string | null;
}

const sharedCases = <T>(name: string): T =>
  JSON.parse(readFileSync(resolve(process.cwd(), 'testdata/shared', name), 'utf8')) as T;

// The host holds its own check to the same file: one truth for both sides.
const recordCases = sharedCases<{ cases: RecordCase[] }>('site-records.json').cases;

describe('siteRecordIssue, shared with the host', () => {
  it('holds a sound record and every sentence the host refuses a record with', () => {
    const sentences = recordCases.map((c) => c.sentence ?? '');
    for (const start of [
      "The project's site record could not be read",
      'is not a valid token id',
      'cannot be a token id, so it cannot enter the site record: the id names',
      'must not begin with "inh-"',
      'is not a valid theme id',
      'Two themes of this site',
      "The site's default theme",
      'is not a valid page route',
      'is not a valid page id',
      'is not a plain file name',
      'Two pages of this site share the id',
      'Two pages of this site share the file name',
      "The site's home page",
    ]) {
      expect(
        sentences.some((sentence) => sentence.includes(start)),
        start,
      ).toBe(true);
    }
    expect(recordCases.some((c) => c.sentence === null)).toBe(true);
  });

  it.each(recordCases)('$about', (c) => {
    expect(siteRecordIssue(JSON.parse(c.text))).toBe(c.sentence);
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

const fileNameCases = sharedCases<{ cases: FileNameCase[] }>('page-file-names.json').cases;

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
