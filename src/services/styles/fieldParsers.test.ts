import { describe, expect, it } from 'vitest';

import { asHex } from './colourHex';
import {
  couldStillBecomeValid,
  DECLARATION_END_REFUSAL,
  isUnsafeStyleText,
  LENGTH_UNITS,
  parseFieldText,
  parseLengthValue,
  parseNumberValue,
  UNSAFE_VALUE_REFUSAL,
} from './fieldParsers';

describe('parseLengthValue', () => {
  it.each([
    ['0', '0'],
    ['0.0', '0'],
    ['-0', '0'],
    ['12', '12px'],
    [' 12 ', '12px'],
    ['1.50', '1.5px'],
    ['-4', '-4px'],
    ['1rem', '1rem'],
    ['1.5REM', '1.5REM'],
    ['50%', '50%'],
    ['80vh', '80vh'],
    ['', null],
    ['abc', null],
    ['1r', null],
    ['1re', null],
    ['1 rem', null],
    ['12px;', null],
    ['.5rem', null],
    ['1.', null],
    ['1furlong', null],
  ])('%j stores %j', (text, stored) => {
    expect(parseLengthValue(text)).toBe(stored);
  });

  it('takes every unit, in either case', () => {
    for (const unit of LENGTH_UNITS) {
      expect(parseLengthValue(`3${unit}`)).toBe(`3${unit}`);
      expect(parseLengthValue(`3${unit.toUpperCase()}`)).toBe(`3${unit.toUpperCase()}`);
    }
  });
});

describe('parseNumberValue', () => {
  it.each([
    ['0', 0],
    ['12', 12],
    ['2.50', 2.5],
    ['-1', -1],
    ['0.', null],
    ['.5', null],
    ['0.5.1', null],
    ['1e3', null],
    ['', null],
    ['two', null],
  ])('%j reads %j', (text, number) => {
    expect(parseNumberValue(text)).toBe(number);
  });
});

describe('could still become valid', () => {
  it.each([
    ['number', '', true],
    ['number', '-', true],
    ['number', '0.', true],
    ['number', '.', true],
    ['number', '0.5.1', false],
    ['number', '1a', false],
    ['length', '1r', true],
    ['length', '1re', true],
    ['length', '1 r', true],
    ['length', '5%', true],
    ['length', '1vm', true],
    ['length', 'abc', false],
    ['length', '1x', false],
    ['length', '1rem5', false],
    ['text', 'anything at all', true],
    ['text', 'url(javascript:alert(1))', false],
  ] as const)('%s %j -> %s', (editor, text, expected) => {
    expect(couldStillBecomeValid(editor, text)).toBe(expected);
  });

  it('refuses text that would run script, however it is spelled', () => {
    for (const text of [
      'url(javascript:alert(1))',
      'URL( JavaScript : x)',
      'expression(alert(1))',
      'EXPRESSION (1)',
      'url(java\\script:x)',
      'url(vbscript:x)',
    ]) {
      expect(isUnsafeStyleText(text), text).toBe(true);
      expect(parseFieldText('text', text).refused).toBe(UNSAFE_VALUE_REFUSAL);
    }
    expect(parseFieldText('text', 'url(images/a.png)')).toEqual({ value: 'url(images/a.png)', refused: '' });
    for (const text of ['red; color: blue', 'x}', '{']) {
      expect(couldStillBecomeValid('text', text), text).toBe(false);
      expect(parseFieldText('text', text).refused).toBe(DECLARATION_END_REFUSAL);
    }
  });
});

describe('asHex', () => {
  it.each([
    [undefined, '#000000'],
    [null, '#000000'],
    ['#ABC', '#aabbcc'],
    [' #0F766E ', '#0f766e'],
    ['#0f766e', '#0f766e'],
    ['red', '#000000'],
    ['#abcd', '#000000'],
    ['var(--mx-brand)', '#000000'],
    ['rgb(1, 2, 3)', '#000000'],
  ])('%j -> %s', (value, hex) => {
    expect(asHex(value)).toBe(hex);
  });
});
