import { describe, expect, it } from 'vitest';

import { newParameter, type ParameterV2 } from '../../corpus/snippetRecord';
import { duplicateNames, uniqueParameterName } from './names';
import {
  controlKindFor,
  desktopOptionsFor,
  desktopValueFor,
  groupedParameters,
  hexFor,
  mobileOptionsFor,
  mobileSliderBoundsFor,
  mobileValueFor,
  recordMobileValuesFor,
  recordValuesFor,
  sliderBoundsFor,
  textFor,
  valueFromText,
} from './values';

const param = (fields: Partial<ParameterV2>): ParameterV2 =>
  newParameter({ name: 'p', label: 'P', type: 'string', default: null, ...fields });

describe('parameter values', () => {
  it.each([
    ['string', 'text'],
    ['textarea', 'textarea'],
    ['number', 'slider'],
    ['range', 'slider'],
    ['color', 'color'],
    ['boolean', 'toggle'],
    ['enum', 'select'],
    ['url', 'path'],
    ['asset', 'path'],
    ['mystery', 'text'],
  ])('controlKindFor %s is %s', (type, kind) => {
    expect(controlKindFor({ type: type as ParameterV2['type'] })).toBe(kind);
  });

  it('groups in the order of each group first met, blank groups as General', () => {
    const parameters = [
      param({ name: 'a', group: 'Layout' }),
      param({ name: 'b', group: '  ' }),
      param({ name: 'c', group: 'Layout' }),
      param({ name: 'd', group: '' }),
      param({ name: 'e', group: 'Colour' }),
    ];
    expect(groupedParameters(parameters).map((g) => [g.group, g.parameters.map((p) => p.name)])).toEqual([
      ['Layout', ['a', 'c']],
      ['General', ['b', 'd']],
      ['Colour', ['e']],
    ]);
  });

  it.each([
    ['boolean', 'true', true],
    ['boolean', 'True', false],
    ['boolean', '', false],
    ['number', '-', null],
    ['number', '1e', null],
    ['number', '  ', null],
    ['number', 'x', null],
    ['number', 'Infinity', null],
    ['number', '-4', -4],
    ['range', ' 0.5 ', 0.5],
    ['string', ' as typed ', ' as typed '],
    ['color', 'red', 'red'],
    ['url', 'javascript:x', 'javascript:x'],
  ])('valueFromText for %s of %j', (type, text, value) => {
    expect(valueFromText({ type: type as ParameterV2['type'] }, text)).toBe(value);
  });

  it.each([
    [true, 'true'],
    [false, 'false'],
    [null, ''],
    [undefined, ''],
    [[1], ''],
    [{ a: 1 }, ''],
    [12, '12'],
    ['x', 'x'],
  ])('textFor %j is %j', (value, text) => {
    expect(textFor(value)).toBe(text);
  });

  it.each([
    ['#A1B2C3', '#a1b2c3'],
    [' #00ff00 ', '#00ff00'],
    ['#abc', '#000000'],
    ['red', '#000000'],
    [12, '#000000'],
    [null, '#000000'],
  ])('hexFor %j is %s', (value, hex) => {
    expect(hexFor(value)).toBe(hex);
  });

  it.each([
    ['a default of 400 and no bounds', param({ type: 'number', default: 400 }), { min: 400, max: 500, step: 1 }],
    [
      'declared bounds win over the default',
      param({ type: 'range', default: 400, min: 0, max: 10 }),
      { min: 0, max: 10, step: 1 },
    ],
    ['no default', param({ type: 'number', default: null }), { min: 0, max: 100, step: 1 }],
    ['a NaN default', param({ type: 'number', default: Number.NaN }), { min: 0, max: 100, step: 1 }],
    ['a negative default', param({ type: 'number', default: -30, step: 5 }), { min: -100, max: 0, step: 5 }],
    ['bounds given the wrong way round', param({ type: 'range', min: 10, max: 2 }), { min: 2, max: 10, step: 1 }],
  ])('slider bounds: %s', (_name, parameter, bounds) => {
    expect(sliderBoundsFor(parameter)).toEqual(bounds);
  });

  it('the mobile bounds are taken around the override', () => {
    expect(mobileSliderBoundsFor(param({ type: 'number', default: 400, mobile_override: 8 }))).toEqual({
      min: 0,
      max: 100,
      step: 1,
    });
  });

  it('values at each width: held, default, override, desktop fallback', () => {
    const gap = param({ name: 'gap', type: 'number', default: 24, mobile_override: 8 });
    const plain = param({ name: 'plain', type: 'number', default: 5 });
    expect(desktopValueFor(gap, {})).toBe(24);
    expect(desktopValueFor(gap, { gap: 30 })).toBe(30);
    expect(desktopValueFor(param({ type: 'number', default: Number.NaN }), {})).toBe('');
    expect(mobileValueFor(gap, { gap: 30 }, {})).toBe(8);
    expect(mobileValueFor(gap, {}, { gap: 12 })).toBe(12);
    expect(mobileValueFor(gap, {}, { gap: null })).toBe(8);
    expect(mobileValueFor(plain, { plain: 7 }, {})).toBe(7);
    expect(recordValuesFor({ parameters: [gap, plain] })).toEqual({ gap: 24, plain: 5 });
    expect(recordMobileValuesFor({ parameters: [gap, plain] })).toEqual({ gap: 8 });
  });

  it('a select always lists the value it shows', () => {
    const style = param({ type: 'enum', options: ['modern', 'classic'], mobile_override: 'compact' });
    expect(desktopOptionsFor(style, 'legacy')).toEqual(['modern', 'classic', 'legacy']);
    expect(desktopOptionsFor(style, 'modern')).toEqual(['modern', 'classic']);
    expect(desktopOptionsFor(style, '')).toEqual(['modern', 'classic']);
    expect(mobileOptionsFor(style)).toEqual(['modern', 'classic', 'compact']);
  });

  it.each([
    ['gap', [], 'gap'],
    ['gap', ['gap', 'gap_3'], 'gap_2'],
    ['gap', ['gap', 'gap_2', 'gap_3'], 'gap_4'],
    ['size', ['size', 'size_3', 'size_2'], 'size_4'],
  ])('uniqueParameterName %s among %j is %s', (name, taken, answer) => {
    expect(uniqueParameterName(name, new Set(taken))).toBe(answer);
  });

  it('duplicateNames lists each repeated name once, in the order first met again', () => {
    expect(duplicateNames(['a', 'b', 'a', 'a'])).toEqual(['a']);
    expect(duplicateNames(['x', 'y', 'y', 'x'])).toEqual(['y', 'x']);
  });
});
