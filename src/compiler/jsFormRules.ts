// The data a form's script checks its fields against. Every sentence is computed here by the validation
// module, so the browser only compares values and never words a refusal of its own: a rule is embedded
// with the sentence the module gives for a value that breaks that rule alone.

import { isPlainRecord } from '../ir/own';
import { validateFieldValue } from '../ir/styling/validation';
import type { ValidationRule } from '../ir/types';

export interface LengthRuleData {
  min: number | null;
  max: number | null;
  message: string;
}

export interface PatternRuleData {
  source: string;
  message: string;
}

export interface RangeRuleData {
  min: number | null;
  max: number | null;
  message: string;
  nanMessage: string;
}

/** One declared field as the form's script reads it; the keys are written in this order. */
export interface FieldData {
  name: string;
  kind: 'checkbox' | 'number' | 'text';
  required: boolean;
  requiredMessage: string | null;
  numberMessage: string | null;
  /** The email field's own check: without the browser's validation the script makes it. */
  emailMessage: string | null;
  lengths: LengthRuleData[];
  patterns: PatternRuleData[];
  ranges: RangeRuleData[];
}

const NUMBER_PROBES = ['999999', '123456789012345678'];
const TEXT_PROBES = ['mx-invalid-sample', 'mx-invalid-probe'];

function bound(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** The sentence of one rule alone for one value; the field type's own checks take no part. */
function ruleSentence(
  name: string,
  rule: ValidationRule,
  value: string | number,
  type: 'text' | 'number',
): string | null {
  return validateFieldValue({ name, type, required: false, validate: [rule] }, value);
}

function lengthRule(name: string, min: number | null, max: number | null, digit: boolean): LengthRuleData | null {
  if (min === null && max === null) return null;
  const below = min === null ? 0 : Math.ceil(min) - 1;
  // A rule with only a minimum of 1 or less cannot refuse a value that is present.
  const length = below >= 1 ? below : max !== null ? Math.floor(max) + 1 : null;
  if (length === null) return null;
  const rule: ValidationRule = { kind: 'length', ...(min === null ? {} : { min }), ...(max === null ? {} : { max }) };
  // The sentence depends on the length alone, so the sample is read as text whatever the field.
  const message = ruleSentence(name, rule, (digit ? '9' : 'a').repeat(length), 'text');
  return message === null ? null : { min, max, message };
}

function patternRule(name: string, source: string, number: boolean): PatternRuleData | null {
  const rule: ValidationRule = { kind: 'pattern', pattern: source };
  for (const probe of number ? NUMBER_PROBES : TEXT_PROBES) {
    const message = ruleSentence(name, rule, probe, 'text');
    if (message !== null) return { source, message };
  }
  return null;
}

function rangeRule(name: string, min: number | null, max: number | null): RangeRuleData {
  const rule: ValidationRule = { kind: 'range', ...(min === null ? {} : { min }), ...(max === null ? {} : { max }) };
  const probe = min !== null ? min - 1 : max !== null ? max + 1 : null;
  const message = probe === null ? '' : (ruleSentence(name, rule, probe, 'number') ?? '');
  return { min, max, message, nanMessage: `${name} must be a number.` };
}

/** The field's entry in the form's script. */
export function fieldData(field: { name: string; type: string; required: boolean; validate?: unknown }): FieldData {
  const { name, type, required } = field;
  const kind = type === 'checkbox' ? 'checkbox' : type === 'number' ? 'number' : 'text';
  const data: FieldData = {
    name,
    kind,
    required,
    requiredMessage: required ? `${name} is required.` : null,
    numberMessage: kind === 'number' ? `${name} must be a number.` : null,
    emailMessage: type === 'email' ? `${name} must be a valid email address.` : null,
    lengths: [],
    patterns: [],
    ranges: [],
  };
  if (kind === 'checkbox') return data;
  const rules: unknown[] = Array.isArray(field.validate) ? field.validate : [];
  for (const rule of rules) {
    if (!isPlainRecord(rule)) continue;
    if (rule.kind === 'length') {
      const entry = lengthRule(name, bound(rule.min), bound(rule.max), kind === 'number');
      if (entry !== null) data.lengths.push(entry);
    } else if (rule.kind === 'pattern' && typeof rule.pattern === 'string') {
      const entry = patternRule(name, rule.pattern, kind === 'number');
      if (entry !== null) data.patterns.push(entry);
    } else if (rule.kind === 'range') {
      data.ranges.push(rangeRule(name, bound(rule.min), bound(rule.max)));
    }
  }
  return data;
}
