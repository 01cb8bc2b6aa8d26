import { describe, expect, it } from 'vitest';

import { clampGridColumns } from '../../ir/edit';
import {
  aliasRefusal,
  CUSTOM_PROPERTY_BOTH,
  CUSTOM_PROPERTY_DASHES,
  customPropertyRefusal,
  gridColumnsFromText,
  isResolvableSrc,
  listNames,
  scriptAddressRefusal,
  siteApplicationSentence,
  splitItems,
} from './values';

describe('the panel rules', () => {
  it.each([
    ['images/a.png', false],
    ['./a.png', false],
    ['//cdn.example.com/a.png', false],
    ['assets/images/a.png', true],
    ['HTTPS://x/y.png', true],
    ['http://x/y.png', true],
    ['data:image/png;base64,AAAA', true],
    ['', true],
    ['   ', true],
    ['  https://x/y.png ', true],
  ])('isResolvableSrc %j is %s', (src, answer) => {
    expect(isResolvableSrc(src)).toBe(answer);
  });

  it.each([
    ['a\nb\n', ['a', 'b']],
    ['a\nb', ['a', 'b']],
    ['a\n\n', ['a', '']],
    ['', []],
    ['\n', ['']],
    [' one \ntwo', [' one ', 'two']],
  ])('splitItems %j', (text, items) => {
    expect(splitItems(text)).toEqual(items);
  });

  it.each([
    ['3', 3],
    [' 20 ', 12],
    ['12', 12],
    ['1', 1],
    ['0', null],
    ['x', null],
    ['', null],
    ['-2', null],
    ['2.5', null],
    ['1e1', null],
  ])('gridColumnsFromText %j is %j', (text, count) => {
    expect(gridColumnsFromText(text)).toBe(count);
  });

  it.each([
    [0, 1],
    [1, 1],
    [7, 7],
    [12, 12],
    [99, 12],
  ])('clampGridColumns %d is %d', (count, clamped) => {
    expect(clampGridColumns(count)).toBe(clamped);
  });

  it('refuses script addresses, overlong aliases and custom properties without both parts or the dashes', () => {
    expect(scriptAddressRefusal('javascript:alert(1)', 'An image source')).toMatch(
      /^An image source cannot be a javascript:/,
    );
    expect(scriptAddressRefusal(' JavaScript:void 0', 'A link')).not.toBeNull();
    expect(scriptAddressRefusal('https://example.com/', 'A link')).toBeNull();
    expect(aliasRefusal('x'.repeat(200))).toBeNull();
    expect(aliasRefusal('x'.repeat(10_000))).toBe(
      'An alias can be at most 200 characters long, and this one has 10000. Shorten it and try again.',
    );
    expect(customPropertyRefusal('color', 'red')).toBe(CUSTOM_PROPERTY_DASHES);
    expect(customPropertyRefusal('--x', '')).toBe(CUSTOM_PROPERTY_BOTH);
    expect(customPropertyRefusal('', 'red')).toBe(CUSTOM_PROPERTY_BOTH);
    expect(customPropertyRefusal('--x', 'red')).toBeNull();
  });

  it.each([
    [[], ''],
    [['Home'], 'Home'],
    [['Home', 'Second'], 'Home and Second'],
    [['A', 'B', 'C'], 'A, B and C'],
  ])('listNames %j', (names, text) => {
    expect(listNames(names)).toBe(text);
  });

  it.each([
    [
      'one added, two already',
      { changed: ['Third'], already: ['Home', 'Second'], refused: [] },
      'The banner was added to Third. To take it off, open that page, select the banner in the layers panel, and delete it. Home and Second already had one and were left alone.',
    ],
    [
      'two added, one already',
      { changed: ['Second', 'Third'], already: ['Home'], refused: [] },
      'The banner was added to Second and Third. To take it off one of them, open that page, select the banner in the layers panel, and delete it. Home already had one and was left alone.',
    ],
    [
      'a refusal',
      { changed: [], already: ['Home'], refused: [{ name: 'Blog', reason: 'the page has no tree to copy into.' }] },
      'Home already had one and was left alone. Blog was not given the banner: the page has no tree to copy into.',
    ],
    ['nothing', { changed: [], already: [], refused: [] }, 'Nothing was changed.'],
  ])('the consent outcome: %s', (_name, outcome, sentence) => {
    expect(siteApplicationSentence(outcome)).toBe(sentence);
  });
});
