// The token field's readers of typed text: what a length or number field stores for a text, whether an
// unfinished text could still become valid by further typing, and the sentences of a refusal.

import { NOT_REFUSED, type Answer } from '../../ir/refusal';
import { cssValueRunsScript, SCRIPT_VALUE_SENTENCE } from '../../ir/tokens';

export const LENGTH_UNITS: readonly string[] = [
  'px',
  'rem',
  'em',
  '%',
  'vh',
  'vw',
  'vmin',
  'vmax',
  'cm',
  'mm',
  'in',
  'pt',
  'pc',
  'ch',
  'ex',
];

export const LENGTH_REFUSAL = 'Enter a number of pixels, such as 12, or a CSS length such as 1rem, 50% or 80vh.';
export const NUMBER_REFUSAL = 'Enter a number, such as 0.5 or 2.';
export const UNSAFE_VALUE_REFUSAL = SCRIPT_VALUE_SENTENCE;

const NUMBER = /^-?[0-9]+(?:\.[0-9]+)?$/;
const NUMBER_WITH_UNIT = /^(-?[0-9]+(?:\.[0-9]+)?)([a-z%]+)$/i;
const NUMBER_PREFIX = /^-?[0-9]*(?:\.[0-9]*)?$/;
const LENGTH_PREFIX = /^(-?[0-9]*(?:\.[0-9]*)?)\s*([a-z%]*)$/i;
export const DECLARATION_END_REFUSAL =
  'A style value cannot carry a semicolon or a brace, because either one would end the declaration the value is part of.';

/** Whether a style text would ask the browser to run script. */
export const isUnsafeStyleText = cssValueRunsScript;

const ENDS_DECLARATION = /[;{}]/;

/** The stored form of a typed length, or null: a plain number is pixels ("0" stays unitless). */
export function parseLengthValue(text: string): string | null {
  const trimmed = text.trim();
  if (NUMBER.test(trimmed)) {
    const number = Number(trimmed);
    return number === 0 ? '0' : `${number}px`;
  }
  const match = NUMBER_WITH_UNIT.exec(trimmed);
  if (match !== null && LENGTH_UNITS.includes(match[2].toLowerCase())) return trimmed;
  return null;
}

/** The number a text spells, or null. */
export function parseNumberValue(text: string): number | null {
  const trimmed = text.trim();
  return NUMBER.test(trimmed) ? Number(trimmed) : null;
}

export type FieldEditor = 'length' | 'number' | 'text';

/** Whether further typing could still turn the text into one the editor accepts. */
export function couldStillBecomeValid(editor: FieldEditor, text: string): boolean {
  const trimmed = text.trim();
  if (editor === 'number') return NUMBER_PREFIX.test(trimmed);
  if (editor === 'length') {
    const match = LENGTH_PREFIX.exec(trimmed);
    if (match === null) return false;
    const unit = match[2].toLowerCase();
    return unit === '' || LENGTH_UNITS.some((each) => each.startsWith(unit));
  }
  return !isUnsafeStyleText(trimmed) && !ENDS_DECLARATION.test(trimmed);
}

/** The value an editor stores, or null with the sentence why the text is refused. */
export type ParsedField = Answer<'value', string | number>;

/** The value an editor stores for a text, or the refusal. */
export function parseFieldText(editor: FieldEditor, text: string): ParsedField {
  if (editor === 'length') {
    const value = parseLengthValue(text);
    return value === null ? { value: null, refused: LENGTH_REFUSAL } : { value, refused: NOT_REFUSED };
  }
  if (editor === 'number') {
    const value = parseNumberValue(text);
    return value === null ? { value: null, refused: NUMBER_REFUSAL } : { value, refused: NOT_REFUSED };
  }
  if (isUnsafeStyleText(text)) return { value: null, refused: UNSAFE_VALUE_REFUSAL };
  if (ENDS_DECLARATION.test(text)) return { value: null, refused: DECLARATION_END_REFUSAL };
  return { value: text, refused: NOT_REFUSED };
}
