import { describe, expect, it } from 'vitest';

import type { ValidationRule } from '../types';
import { readNumberText, ruleSummary, validateFieldValue, type ValidatableField } from './validation';

function field(type: string, extra: Partial<ValidatableField> = {}): ValidatableField {
  return { name: 'Age', type, required: false, ...extra };
}

describe('validateFieldValue: empty values and field types', () => {
  it.each([
    [
      'an empty required text',
      field('text', { required: true, validate: [{ kind: 'length', min: 3 }] }),
      '',
      'Age is required.',
    ],
    ['a null required number', field('number', { required: true }), null, 'Age is required.'],
    [
      'an absent optional text with rules',
      field('text', { validate: [{ kind: 'pattern', pattern: '(' }] }),
      undefined,
      null,
    ],
    ['a required checkbox holding false', field('checkbox', { required: true }), false, null],
    ['a checkbox holding a text', field('checkbox'), 'yes', 'Age must be true or false.'],
    ['a checkbox whose rules cannot apply', field('checkbox', { validate: [{ kind: 'length', min: 9 }] }), true, null],
    ['a valid email', field('email'), 'a.b@example.org', null],
    ['an email with no dot after the at sign', field('email'), 'a@example', 'Age must be a valid email address.'],
    ['an email with a space', field('email'), 'a b@example.org', 'Age must be a valid email address.'],
    ['an email with two at signs', field('email'), 'a@b@example.org', 'Age must be a valid email address.'],
    ['an email with nothing before the at sign', field('email'), '@example.org', 'Age must be a valid email address.'],
    ['a listed option', field('select', { options: ['S', 'M'] }), 'M', null],
    ['an unlisted option', field('select', { options: ['S', 'M'] }), 'XL', 'Age must be one of the listed options.'],
    ['a select that declares no options', field('select'), 'anything', null],
    [
      'a number to a text field',
      field('text', { validate: [{ kind: 'length', max: 2 }] }),
      12345,
      'Age must be at most 2 characters.',
    ],
  ] as Array<[string, ValidatableField, unknown, string | null]>)('%s', (_, f, value, expected) => {
    expect(validateFieldValue(f, value)).toBe(expected);
  });
});

describe('validateFieldValue: number fields', () => {
  it.each([
    ['12', null],
    ['-1.5', null],
    ['+.5', null],
    ['2e3', null],
    [42, null],
    ['12abc', 'Age must be a number.'],
    [' 12', 'Age must be a number.'],
    ['12 ', 'Age must be a number.'],
    ['1e999', 'Age must be a number.'],
    ['0x10', 'Age must be a number.'],
    ['1.', 'Age must be a number.'],
    ['Infinity', 'Age must be a number.'],
    ['1_000', 'Age must be a number.'],
    [Number.NaN, 'Age must be a number.'],
    [Number.POSITIVE_INFINITY, 'Age must be a number.'],
    [true, 'Age must be a number.'],
  ])('%s', (value, expected) => {
    expect(validateFieldValue(field('number'), value)).toBe(expected);
  });

  it('runs the rules on the number it read', () => {
    const f = field('number', { validate: [{ kind: 'range', min: 18, max: 99 }] });
    expect(validateFieldValue(f, '17')).toBe('Age must be between 18 and 99.');
    expect(validateFieldValue(f, '1.8e1')).toBeNull();
    expect(validateFieldValue(f, 100)).toBe('Age must be between 18 and 99.');
  });
});

describe('validateFieldValue: declared rules', () => {
  it.each([
    // length
    [[{ kind: 'length', min: 3, max: 5 }], 'ab', 'Age must be between 3 and 5 characters.'],
    [[{ kind: 'length', min: 3, max: 5 }], 'abcdef', 'Age must be between 3 and 5 characters.'],
    [[{ kind: 'length', min: 3, max: 5 }], 'abc', null],
    [[{ kind: 'length', min: 3 }], 'ab', 'Age must be at least 3 characters.'],
    [[{ kind: 'length', max: 2.5 }], 'abc', 'Age must be at most 2.5 characters.'],
    [[{ kind: 'length' }], 'anything', null],
    // pattern
    [[{ kind: 'pattern', pattern: '^[0-9]+$' }], '123', null],
    [[{ kind: 'pattern', pattern: '^[0-9]+$' }], '12a', 'Age does not have the required format.'],
    [[{ kind: 'pattern', pattern: '[' }], '12a', 'The validation rule on Age is not a usable pattern.'],
    // Compiled with the Unicode flag: a lone escape that only non-Unicode expressions allow is broken.
    [[{ kind: 'pattern', pattern: '\\q' }], 'q', 'The validation rule on Age is not a usable pattern.'],
    [[{ kind: 'pattern', pattern: '^.$' }], '😀', null],
    // range on a text
    [[{ kind: 'range', min: 1 }], 'ten', 'Age must be a number.'],
    [[{ kind: 'range', min: 1, max: 10 }], '11', 'Age must be between 1 and 10.'],
    [[{ kind: 'range', min: 1.5 }], '1', 'Age must be at least 1.5.'],
    [[{ kind: 'range', max: 10 }], '10.5', 'Age must be at most 10.'],
    [[{ kind: 'range' }], '-4', null],
    // in order, the first refusal winning
    [
      [
        { kind: 'length', max: 3 },
        { kind: 'pattern', pattern: '[' },
      ],
      'abcd',
      'Age must be at most 3 characters.',
    ],
    [
      [
        { kind: 'pattern', pattern: '[' },
        { kind: 'length', max: 3 },
      ],
      'abcd',
      'The validation rule on Age is not a usable pattern.',
    ],
  ] as Array<[ValidationRule[], string, string | null]>)('%j on %s', (validate, value, expected) => {
    expect(validateFieldValue(field('text', { validate }), value)).toBe(expected);
  });

  it('measures a number by its shortest decimal text', () => {
    const f = field('number', { validate: [{ kind: 'length', min: 3, max: 5 }] });
    expect(validateFieldValue(f, 123456)).toBe('Age must be between 3 and 5 characters.');
    expect(validateFieldValue(f, '1.50')).toBeNull(); // read as 1.5: three characters
    expect(validateFieldValue(f, '10.0')).toBe('Age must be between 3 and 5 characters.');
  });

  it('checks the email form before the rules', () => {
    const f = field('email', { validate: [{ kind: 'length', max: 3 }] });
    expect(validateFieldValue(f, 'not-an-address')).toBe('Age must be a valid email address.');
  });
});

describe('readNumberText', () => {
  it.each([
    ['5', 5],
    ['-0.25', -0.25],
    ['.5E+2', 50],
    ['', null],
    ['-', null],
    ['.', null],
    ['5e', null],
    ['1e400', null],
  ])('%s', (text, expected) => {
    expect(readNumberText(text)).toBe(expected);
  });
});

describe('ruleSummary', () => {
  it.each([
    [{ kind: 'pattern', pattern: '^[a-z]+$' }, 'matching ^[a-z]+$'],
    [{ kind: 'length', min: 2, max: 8 }, 'between 2 and 8 characters'],
    [{ kind: 'length', min: 2 }, 'at least 2 characters'],
    [{ kind: 'length', max: 8 }, 'at most 8 characters'],
    [{ kind: 'length' }, 'any length'],
    [{ kind: 'range', min: 0.5, max: 10 }, 'between 0.5 and 10'],
    [{ kind: 'range', min: 0 }, 'at least 0'],
    [{ kind: 'range', max: -1 }, 'at most -1'],
    [{ kind: 'range' }, 'any value'],
  ] as Array<[ValidationRule, string]>)('%j', (rule, expected) => {
    expect(ruleSummary(rule)).toBe(expected);
  });
});
