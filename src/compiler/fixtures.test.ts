// Every fixture page the compiler's tests build, compiled for every page of the site in both document layouts:
// the HTML validator accepts the document and no id is written twice.

import { describe, expect, it } from 'vitest';

import { documentIssues, duplicateIds, elementIdIssue, tagBalanceIssue } from './testChecks';
import { compileFixture, FIXTURES } from './testFixtures';
import { PAGES } from './testSite';

describe('every compiled fixture', () => {
  const cases = FIXTURES.flatMap((fixture) =>
    PAGES.flatMap((page) =>
      (['inline', 'linked'] as const).map((layout) => [fixture.name, page.id, layout, fixture] as const),
    ),
  );

  it.each(cases)('%s, page %s (%s), passes the validator with unique ids', async (_name, pageId, layout, fixture) => {
    const { result, doc } = compileFixture(fixture, pageId, layout);
    expect(await documentIssues(doc)).toEqual([]);
    expect(tagBalanceIssue(doc)).toBeNull();
    expect(elementIdIssue(fixture.tree(), result.html)).toBeNull();
  });
});

describe('the duplicate id check', () => {
  it.each([
    ['two quoted ids', '<p id="a"></p><p id="a"></p>', ['a']],
    [
      'quoted, single-quoted and unquoted spellings',
      `<p id="a"></p><p ID='a'></p><p id=b></p><p id = b></p>`,
      ['a', 'b'],
    ],
    [
      'ids inside comments, scripts and styles',
      '<p id="a"></p><!-- <p id="a"> --><script>x = \'<p id="a">\'</script><style>/* id="a" */</style>',
      [],
    ],
    [
      'names that only end in id, and an id inside another value',
      '<p data-el-id="a" id="b"></p><p data-el-id="a" title=\' id="b"\'></p>',
      [],
    ],
    ['a value holding a closing bracket', '<p title="x > y" id="c"></p><p id="c"></p>', ['c']],
  ])('%s', (_label, html, expected) => {
    expect(duplicateIds(html)).toEqual(expected);
  });

  it('is reported beside the validator messages', async () => {
    const doc =
      '<!doctype html>\n<html lang="en">\n<head><title>x</title></head>\n<body>\n<p id="a">1</p>\n<p id="a">2</p>\n</body>\n</html>\n';
    const issues = await documentIssues(doc);
    expect(issues).toContain('no-dup-id at line 6: Duplicate ID "a"');
    expect(issues.at(-1)).toBe('the id a is written more than once');
  });
});
