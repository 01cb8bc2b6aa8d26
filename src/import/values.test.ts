import { describe, expect, it } from 'vitest';

import type { TokenKind } from '../ir/types';
import { importedTokenValue } from './values';

describe('imported token values', () => {
  const taken: Array<[TokenKind, string, string]> = [
    ['color', '#e4572e', '#e4572e'],
    ['color', '  #FFF ', '#FFF'],
    ['color', 'rgb(23, 190, 187)', 'rgb(23, 190, 187)'],
    ['color', 'rgba(0 0 0 / 50%)', 'rgba(0 0 0 / 50%)'],
    ['color', 'hsl(210deg 40% 50%)', 'hsl(210deg 40% 50%)'],
    ['color', 'rebeccapurple', 'rebeccapurple'],
    ['font-family', 'Brandface', 'Brandface'],
    ['font-family', 'Open Sans, Georgia, serif', 'Open Sans, Georgia, serif'],
    ['font-family', '"Playfair Display"', '"Playfair Display"'],
    ['font-family', 'Font 3', '"Font 3"'],
    ['font-family', 'Noto Sans 日本語', '"Noto Sans 日本語"'],
    ['length', '16px', '16px'],
    ['length', '1.5rem', '1.5rem'],
    ['length', '0', '0'],
    ['length', '48px (3.00rem)', '48px'],
    ['radius', '0.5rem', '0.5rem'],
  ];
  it.each(taken)('takes a %s %j as %j', (kind, value, expected) => {
    expect(importedTokenValue(kind, value)).toEqual({ value: expected, refused: '' });
  });

  // What a hostile page could send to end a declaration, open a rule, close the style element or run script.
  const refused: Array<[TokenKind, string, string]> = [
    ['color', 'red; } body { display: none', 'is not a colour'],
    ['color', 'rgb(0,0,0)</style><script>alert(1)</script>', 'is not a colour'],
    ['color', 'rgb(0, 0, 0) } * { color: red', 'is not a colour'],
    ['color', 'url(javascript:alert(1))', 'is not a colour'],
    ['color', 'expression(alert(1))', 'is not a colour'],
    ['color', 'var(--mx-other)', 'is not a colour'],
    ['color', 'rgb(calc(1), 2, 3)', 'is not a colour'],
    ['color', 'rgb(1,2)', 'is not a colour'],
    ['font-family', 'Inter;}body{background:url(https://evil.example/x)', 'is not a font family'],
    ['font-family', '"Inter", "</style><img src=x onerror=alert(1)>"', 'is not a font family'],
    ['font-family', 'Inter\\"', 'is not a font family'],
    ['font-family', '"Inter" , , serif', 'is not a font family'],
    ['length', '16px; color: red', 'is not a length'],
    ['length', 'calc(1px + expression(alert(1)))', 'is not a length'],
    ['length', '16', 'is not a length'],
    ['length', '-4px', 'is not a length'],
    ['length', '16px </style>', 'is not a length'],
    ['radius', '8px (', 'is not a length'],
  ];
  it.each(refused)('refuses a %s %j with a sentence', (kind, value, part) => {
    const outcome = importedTokenValue(kind, value);
    expect(outcome.value).toBeNull();
    expect(outcome.refused).toContain(part);
    expect(outcome.refused).toMatch(/^".*" from the page .*\.$/s);
  });

  it('refuses a huge value without quoting it whole', () => {
    const outcome = importedTokenValue('color', `#${'f'.repeat(5000)}`);
    expect(outcome).toEqual({
      value: null,
      refused: 'A value of 5001 characters from the page is too long to be a token, so it was left out.',
    });
  });
});
