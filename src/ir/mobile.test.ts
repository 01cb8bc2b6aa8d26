import { describe, expect, it } from 'vitest';

import {
  DESIGN_WIDTH_PX,
  isMobileWidth,
  MOBILE_BREAKPOINT_PX,
  MOBILE_MAX_WIDTH_PX,
  mobileParameterValue,
} from './mobile';
import { decisionTargetsFor } from './scaling';
import { parameter } from './testSupport';
import type { JsonValue } from './types';

describe('the mobile breakpoint', () => {
  it.each([
    [0, false],
    [-1, false],
    [1, true],
    [390, true],
    [767.5, true],
    [768, true],
    [769, false],
    [1440, false],
    [Number.NaN, false],
  ])('%s px is mobile: %s', (px, mobile) => {
    expect(isMobileWidth(px)).toBe(mobile);
  });

  it('is one number for mobile values and scaling targets, and the design width lies above it', () => {
    expect(MOBILE_BREAKPOINT_PX).toBe(768);
    expect(MOBILE_MAX_WIDTH_PX).toBe(MOBILE_BREAKPOINT_PX);
    expect(DESIGN_WIDTH_PX).toBe(1440);
    // 768 itself is mobile, yet no scaling decision exists for it.
    expect(isMobileWidth(768)).toBe(true);
    expect(decisionTargetsFor({ tablet: 768 })).toEqual([]);
  });
});

describe('mobileParameterValue', () => {
  it.each([
    ['the element value first', 'Small', { title: 'Tiny' }, 'Tiny'],
    ['a false element value', true, { title: false }, false],
    ['a zero element value', 5, { title: 0 }, 0],
    ['the declared override without an element value', 'Small', {}, 'Small'],
    ['the declared override past a null element value', 'Small', { title: null }, 'Small'],
    ['the declared override without any mobile values', 'Small', undefined, 'Small'],
    ['a declared false override', false, {}, false],
    ['nothing at all', null, {}, null],
    ['another parameter name', null, { subtitle: 'x' }, null],
  ] as Array<[string, string | number | boolean | null, Record<string, JsonValue> | undefined, JsonValue]>)(
    '%s',
    (_, override, values, expected) => {
      expect(mobileParameterValue(parameter('title', 'Desktop', { mobile_override: override }), values)).toBe(expected);
    },
  );

  it('reads a parameter named like an object member as an ordinary name', () => {
    const values = JSON.parse('{"__proto__": "own"}') as Record<string, JsonValue>;
    expect(mobileParameterValue(parameter('__proto__', 'x'), values)).toBe('own');
    expect(mobileParameterValue(parameter('constructor', 'x'), {})).toBeNull();
    expect(mobileParameterValue(parameter('toString', 'x'), {})).toBeNull();
  });
});
