import { describe, expect, it } from 'vitest';
import { escapeForRegex } from './regex';

describe('escapeForRegex', () => {
  it('puts a backslash before every hyphen and full stop and leaves letters alone', () => {
    expect(escapeForRegex('a-b.c')).toBe('a\\-b\\.c');
  });

  it('escapes every pattern character', () => {
    expect(escapeForRegex('.*+?^${}()|[]\\-')).toBe('\\.\\*\\+\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\\\-');
  });

  it.each(['a-b.c', 'price: $5 (approx.)', '[x]|{y}', 'back\\slash', '^start*end$', 'a+b?'])(
    'builds a pattern that matches %j literally and nothing looser',
    (text) => {
      const pattern = new RegExp(`^${escapeForRegex(text)}$`);
      expect(pattern.test(text)).toBe(true);
      expect(pattern.test(`${text}x`)).toBe(false);
    },
  );

  it('stays literal inside a character class', () => {
    const cls = new RegExp(`^[${escapeForRegex('a-z')}]+$`);
    expect(cls.test('a-z')).toBe(true);
    expect(cls.test('m')).toBe(false);
    expect(new RegExp(`^[${escapeForRegex(']^\\')}]+$`).test(']^\\')).toBe(true);
  });
});
