// Form field validation: a field's type first, then its declared rules in order, the first refusal winning.
// A refusal is one sentence; a broken rule is a sentence too, never an error. The compiler embeds the same
// sentences in the page's script, so the check in the editor and the check in the browser agree.

import type { ValidationRule } from '../types';

/** What validation reads of a field; every form field descriptor satisfies it. */
export interface ValidatableField {
  name: string;
  type: string;
  required: boolean;
  validate?: readonly ValidationRule[];
  options?: readonly string[];
}

// An optional sign, digits with an optional fraction or a fraction alone, an optional exponent; nothing around.
const NUMBER_GRAMMAR = /^[+-]?(?:[0-9]+(?:\.[0-9]+)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/u;

/** The number a text spells by the grammar above, or null; a reading that is not finite is no number. */
export function readNumberText(text: string): number | null {
  if (!NUMBER_GRAMMAR.test(text)) return null;
  const number = Number(text);
  return Number.isFinite(number) ? number : null;
}

function isEmpty(value: unknown): boolean {
  return value === undefined || value === null || value === '';
}

/** The shortest decimal text of a number (5, not 5.0; 2.5). */
function numberText(value: number): string {
  return String(value);
}

function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return numberText(value);
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

function boundSentence(
  name: string,
  value: number,
  min: number | undefined,
  max: number | undefined,
  unit: string,
): string | null {
  const hasMin = typeof min === 'number';
  const hasMax = typeof max === 'number';
  if (hasMin && hasMax && (value < min || value > max)) {
    return `${name} must be between ${numberText(min)} and ${numberText(max)}${unit}.`;
  }
  if (hasMin && value < min) return `${name} must be at least ${numberText(min)}${unit}.`;
  if (hasMax && value > max) return `${name} must be at most ${numberText(max)}${unit}.`;
  return null;
}

function compilePattern(source: string): RegExp | null {
  try {
    return new RegExp(source, 'u');
  } catch {
    return null;
  }
}

function ruleRefusal(name: string, rule: ValidationRule, value: number | string): string | null {
  switch (rule.kind) {
    case 'length': {
      const text = typeof value === 'number' ? numberText(value) : value;
      return boundSentence(name, text.length, rule.min, rule.max, ' characters');
    }
    case 'pattern': {
      const pattern = typeof rule.pattern === 'string' ? compilePattern(rule.pattern) : null;
      if (pattern === null) return `The validation rule on ${name} is not a usable pattern.`;
      const text = typeof value === 'number' ? numberText(value) : value;
      return pattern.test(text) ? null : `${name} does not have the required format.`;
    }
    case 'range': {
      const number = typeof value === 'number' ? value : readNumberText(value);
      if (number === null) return `${name} must be a number.`;
      return boundSentence(name, number, rule.min, rule.max, '');
    }
    default:
      return null;
  }
}

/** The refusal of one value for the field as a sentence, or null when the value is valid. */
export function validateFieldValue(field: ValidatableField, value: unknown): string | null {
  const name = field.name;
  if (isEmpty(value)) return field.required ? `${name} is required.` : null;
  if (field.type === 'checkbox') return typeof value === 'boolean' ? null : `${name} must be true or false.`;

  let subject: number | string;
  if (field.type === 'number') {
    // A number that is not finite cannot come from a form; it is refused like a text that spells none.
    const number = typeof value === 'number' ? (Number.isFinite(value) ? value : null) : readNumberText(asText(value));
    if (number === null) return `${name} must be a number.`;
    subject = number;
  } else {
    const text = asText(value);
    if (field.type === 'email' && !EMAIL.test(text)) return `${name} must be a valid email address.`;
    const options = field.options;
    if (field.type === 'select' && Array.isArray(options) && options.length > 0 && !options.includes(text)) {
      return `${name} must be one of the listed options.`;
    }
    subject = text;
  }

  for (const rule of field.validate ?? []) {
    const refusal = ruleRefusal(name, rule, subject);
    if (refusal !== null) return refusal;
  }
  return null;
}

function boundPhrase(min: number | undefined, max: number | undefined, unit: string, none: string): string {
  const hasMin = typeof min === 'number';
  const hasMax = typeof max === 'number';
  if (hasMin && hasMax) return `between ${numberText(min)} and ${numberText(max)}${unit}`;
  if (hasMin) return `at least ${numberText(min)}${unit}`;
  if (hasMax) return `at most ${numberText(max)}${unit}`;
  return none;
}

/** A short phrase for display beside an input. */
export function ruleSummary(rule: ValidationRule): string {
  switch (rule.kind) {
    case 'pattern':
      return `matching ${rule.pattern}`;
    case 'length':
      return boundPhrase(rule.min, rule.max, ' characters', 'any length');
    case 'range':
      return boundPhrase(rule.min, rule.max, '', 'any value');
    default:
      return '';
  }
}
