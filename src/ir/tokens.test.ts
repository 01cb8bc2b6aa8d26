import { describe, expect, it } from 'vitest';

import {
  isTokenRef,
  isValidTokenId,
  sortTokens,
  tokenCssName,
  tokenIdFromCssName,
  tokenIdFromRef,
  tokenIdIssue,
  tokenRecordIssue,
  tokenRefFor,
  tokenValueRefusal,
} from './tokens';
import type { DesignToken, TokenKind } from './types';

function token(id: string): DesignToken {
  return { id, cssName: tokenCssName(id), name: id, kind: 'color', value: '#000' };
}

describe('token ids', () => {
  it.each([
    ['gap-2', null, null],
    [
      'Gap',
      'A token id must start with a lowercase letter and use only lowercase letters, digits and hyphens; "Gap" is not one.',
      'The token Gap cannot be used: a token id must start with a lowercase letter and use only lowercase letters, digits and hyphens; "Gap" is not one.',
    ],
    [
      'default',
      '"default" is a reserved name and cannot be used as a token id.',
      'The token default cannot be used: "default" is a reserved name, because the id would name a CSS-wide keyword and no value could live under it.',
    ],
    [
      'none',
      '"none" is a reserved name and cannot be used as a token id.',
      expect.stringContaining('"none" is a reserved name'),
    ],
    [
      'inh-gap',
      'A token id must not begin with "inh-", because that namespace belongs to the published-property mechanism; "inh-gap" is one that does.',
      'The token inh-gap cannot be used: a token id must not begin with "inh-", because that namespace belongs to the published-property mechanism; "inh-gap" is one that does.',
    ],
    ['gap', 'A token with the id "gap" already exists.', null],
  ])('%s', (candidate, creating, reading) => {
    const existing = [token('gap'), token('brand')];
    expect(tokenIdIssue(candidate, existing)).toEqual(creating);
    expect(tokenRecordIssue(token(candidate))).toEqual(reading);
    expect(isValidTokenId(candidate)).toBe(reading === null);
  });
});

describe('token references', () => {
  it.each([
    ['var(--mx-space-md)', 'space-md'],
    ['var(--mx-inh-gap)', null],
    [' var(--mx-space-md)', null],
    ['calc(var(--mx-a) * 2)', null],
    ['var(--mx-Space)', null],
    ['var(--other)', null],
    [42, null],
    [null, null],
  ])('%s', (value, idText) => {
    expect(tokenIdFromRef(value)).toBe(idText);
    expect(isTokenRef(value)).toBe(idText !== null);
  });

  it('round-trips names and references', () => {
    expect(tokenCssName('brand')).toBe('--mx-brand');
    expect(tokenRefFor('brand')).toBe('var(--mx-brand)');
    expect(tokenIdFromCssName('--mx-brand')).toBe('brand');
    expect(tokenIdFromCssName('--mx-inh-gap')).toBeNull();
    expect(tokenIdFromCssName('--mx-')).toBeNull();
    expect(tokenIdFromCssName('--brand')).toBeNull();
  });
});

describe('tokenValueRefusal', () => {
  const refusals: Record<string, (value: string) => string> = {
    color: (v) =>
      `"${v}" is not a colour this token can hold. Type a colour such as #336699, rgb(51, 102, 153) or a colour name, then try again.`,
    length: (v) =>
      `"${v}" is not a length this token can hold. Type a length such as 16px, 1.5rem, 50% or 0, then try again.`,
    number: (v) => `"${v}" is not a plain number. Type a number such as 2 or 1.5, then try again.`,
    'font-weight': (v) =>
      `"${v}" is not a font weight. Type a number from 1 to 1000, or normal, bold, bolder or lighter, then try again.`,
    shadow: (v) =>
      `"${v}" cannot be held: a value cannot carry a semicolon or a brace, because either one would end the declaration the value is part of.`,
  };

  it.each([
    [
      'color',
      ['#abc', '#ABCDEF', '#abcd', '#aabbccdd', 'rgb(1 2 3)', 'OKLCH(0.5 0.1 20)', 'RebeccaPurple', ' #abc '],
      ['#abcg', '#GGG', '#abcde', 'red blue', '12'],
    ],
    [
      'length',
      ['0', '.5rem', '-2PX', '1.5em', '50%', '10vmin', 'calc(1px + 2%)', '2q'],
      ['0px5', '5', '1.px', 'px', '--2px'],
    ],
    ['radius', ['4px'], ['round']],
    ['number', ['-1.5', '2', '0'], ['1.', '1e3', '+1', '.5']],
    // Only spellings CSS reads as a number: its exponent form passes, script-only forms do not.
    [
      'font-weight',
      ['1000', '1e3', '1E3', '4e2', '.5e3', 'Bold', '400', '+700', '1.0'],
      [
        '0',
        '1001',
        '550.5',
        'heavy',
        '0x',
        '0x64',
        '0x10',
        '0X64',
        '0o144',
        '0b1',
        '1.',
        '400.',
        '1e-1',
        '4 00',
        '1_000',
      ],
    ],
    ['shadow', ['0 1px 2px black'], ['0 1px 2px black; color: red', '}']],
    ['font-family', ['"Inter", sans-serif'], ['a{']],
    ['other', ['anything at all'], ['x;']],
  ] as Array<[TokenKind, string[], string[]]>)('%s', (kind, accepted, refused) => {
    for (const value of accepted) expect(tokenValueRefusal(kind, value), value).toBeNull();
    for (const value of refused) {
      const sentence = tokenValueRefusal(kind, value);
      expect(sentence, value).not.toBeNull();
      const writer =
        refusals[kind === 'radius' ? 'length' : kind === 'font-family' || kind === 'other' ? 'shadow' : kind];
      expect(sentence).toBe(writer(value.trim()));
    }
  });

  it('refuses an empty value and takes a reference to another token for every kind', () => {
    for (const kind of ['color', 'length', 'number', 'font-weight', 'shadow'] as TokenKind[]) {
      expect(tokenValueRefusal(kind, '  ')).toBe(
        'The value cannot be empty. Type a value for the token, then try again.',
      );
      expect(tokenValueRefusal(kind, 'var(--brand-1)')).toBeNull();
    }
  });
});

describe('sortTokens', () => {
  it('sorts a copy by code unit, never by locale', () => {
    const tokens = [token('b'), token('a-2'), token('a'), token('a10'), token('a9')];
    const sorted = sortTokens(tokens);
    expect(sorted.map((t) => t.id)).toEqual(['a', 'a-2', 'a10', 'a9', 'b']);
    expect(tokens.map((t) => t.id)).toEqual(['b', 'a-2', 'a', 'a10', 'a9']);
  });
});
