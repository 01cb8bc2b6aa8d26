// Design tokens of the site record: their ids, their CSS names and references, and the shape check of a
// value offered to a token of a kind. The shape check is no CSS parser: the compiler stays the authority
// on what CSS accepts.

import { isSlugId } from './ids';
import type { DesignToken, TokenKind } from './types';
import { compareCodePoints } from './walk';

/** The custom-property namespace of the published-property mechanism; never a token's. */
export const PUBLISHED_NAME_PREFIX = '--mx-inh-';
export const PUBLISHED_ID_PREFIX = 'inh-';
/** Ids that would name a CSS-wide keyword (the host keeps the same list). */
export const RESERVED_TOKEN_IDS: readonly string[] = ['none', 'initial', 'inherit', 'unset', 'revert', 'default'];

/** New ids only: a record read from disk with a longer id is still read. */
export const MAX_TOKEN_ID_LENGTH = 64;

const TOKEN_PREFIX = '--mx-';
const TOKEN_REF = /^var\(--mx-([a-z][a-z0-9-]*)\)$/;
const TOKEN_CSS_NAME = /^--mx-([a-z][a-z0-9-]*)$/;
const ANY_VAR_REF = /^var\(--[A-Za-z0-9-]+\)$/;
const HEX_COLOUR = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;
const COLOUR_FUNCTIONS = ['rgb(', 'rgba(', 'hsl(', 'hsla(', 'color(', 'lab(', 'lch(', 'oklch(', 'oklab('];
const COLOUR_NAME = /^[A-Za-z]+$/;
const LENGTH = /^-?(?:[0-9]*\.)?[0-9]+(?:px|em|rem|%|vh|vw|vmin|vmax|ch|ex|cm|mm|in|pt|pc|q)$/i;
const PLAIN_NUMBER = /^-?[0-9]+(?:\.[0-9]+)?$/;
// A CSS <number>: optional sign, digits with an optional fraction or a fraction alone, optional exponent.
// Hexadecimal, octal and binary spellings and a trailing point read as numbers in script but not in CSS.
const CSS_NUMBER = /^[+-]?(?:[0-9]+(?:\.[0-9]+)?|\.[0-9]+)(?:e[+-]?[0-9]+)?$/i;
const WEIGHT_KEYWORDS = ['normal', 'bold', 'bolder', 'lighter'];
// What a stylesheet must never carry: the old script-running expression() and script addresses in url().
// Escapes and blanks are dropped first, so "java\\script :" reads the same as "javascript:".
const RUNS_SCRIPT = /expression\(|(?:java|vb)script:/i;

/** Whether a CSS value would ask a browser to run script. */
export function cssValueRunsScript(value: string): boolean {
  return RUNS_SCRIPT.test(String(value).replace(/\\/g, '').replace(/\s+/g, ''));
}

export const SCRIPT_VALUE_SENTENCE =
  'A style value cannot run script: expression(...) and javascript: addresses are not accepted, because the page would run them.';

/** The refusal for a value no token of any kind may hold (it would end its declaration or run script), or null. */
export function tokenValueSafetyRefusal(value: string): string | null {
  const trimmed = value.trim();
  if (/[;{}]/.test(trimmed)) {
    return `"${trimmed}" cannot be held: a value cannot carry a semicolon or a brace, because either one would end the declaration the value is part of.`;
  }
  if (cssValueRunsScript(trimmed)) return SCRIPT_VALUE_SENTENCE;
  return null;
}

export function tokenCssName(id: string): string {
  return `${TOKEN_PREFIX}${id}`;
}

export function tokenRefFor(id: string): string {
  return `var(${tokenCssName(id)})`;
}

/** Only a string that is exactly a token reference, outside the published namespace. */
export function isTokenRef(value: unknown): boolean {
  return tokenIdFromRef(value) !== null;
}

export function tokenIdFromRef(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const match = TOKEN_REF.exec(value);
  if (match === null || match[1].startsWith(PUBLISHED_ID_PREFIX)) return null;
  return match[1];
}

/** The inverse of `tokenCssName`. */
export function tokenIdFromCssName(name: string): string | null {
  const match = TOKEN_CSS_NAME.exec(name);
  if (match === null || name.startsWith(PUBLISHED_NAME_PREFIX)) return null;
  return match[1];
}

export function isValidTokenId(text: string): boolean {
  return isSlugId(text) && !text.startsWith(PUBLISHED_ID_PREFIX) && !RESERVED_TOKEN_IDS.includes(text);
}

/** The refusal for creating a token with this id, or null. */
export function tokenIdIssue(candidate: string, existing: readonly DesignToken[]): string | null {
  if (!isSlugId(candidate)) {
    return `A token id must start with a lowercase letter and use only lowercase letters, digits and hyphens; "${candidate}" is not one.`;
  }
  if (candidate.length > MAX_TOKEN_ID_LENGTH) {
    return `A token id can be at most ${MAX_TOKEN_ID_LENGTH} characters long; this one has ${candidate.length}.`;
  }
  if (RESERVED_TOKEN_IDS.includes(candidate))
    return `"${candidate}" is a reserved name and cannot be used as a token id.`;
  if (candidate.startsWith(PUBLISHED_ID_PREFIX)) {
    return `A token id must not begin with "inh-", because that namespace belongs to the published-property mechanism; "${candidate}" is one that does.`;
  }
  if (existing.some((token) => token.id === candidate)) return `A token with the id "${candidate}" already exists.`;
  return null;
}

/** The refusal for a token read from a record, or null. Uniqueness is not tested here. */
export function tokenRecordIssue(token: DesignToken): string | null {
  const id = String(token.id);
  if (!isSlugId(token.id)) {
    return `The token ${id} cannot be used: a token id must start with a lowercase letter and use only lowercase letters, digits and hyphens; "${id}" is not one.`;
  }
  if (RESERVED_TOKEN_IDS.includes(id)) {
    return `The token ${id} cannot be used: "${id}" is a reserved name, because the id would name a CSS-wide keyword and no value could live under it.`;
  }
  if (id.startsWith(PUBLISHED_ID_PREFIX)) {
    return `The token ${id} cannot be used: a token id must not begin with "inh-", because that namespace belongs to the published-property mechanism; "${id}" is one that does.`;
  }
  return null;
}

function isColour(value: string): boolean {
  const lower = value.toLowerCase();
  return HEX_COLOUR.test(value) || COLOUR_FUNCTIONS.some((open) => lower.startsWith(open)) || COLOUR_NAME.test(value);
}

function isLength(value: string): boolean {
  return value === '0' || value.toLowerCase().startsWith('calc(') || LENGTH.test(value);
}

function isFontWeight(value: string): boolean {
  if (WEIGHT_KEYWORDS.includes(value.toLowerCase())) return true;
  if (!CSS_NUMBER.test(value)) return false;
  const number = Number(value);
  return Number.isInteger(number) && number >= 1 && number <= 1000;
}

/** The refusal for a value offered to a token of `kind`, or null. */
export function tokenValueRefusal(kind: TokenKind, value: string): string | null {
  const trimmed = value.trim();
  if (trimmed === '') return 'The value cannot be empty. Type a value for the token, then try again.';
  // A reference to another token takes that token's kind.
  if (ANY_VAR_REF.test(trimmed)) return null;
  if (cssValueRunsScript(trimmed)) return SCRIPT_VALUE_SENTENCE;
  switch (kind) {
    case 'color':
      return isColour(trimmed)
        ? null
        : `"${trimmed}" is not a colour this token can hold. Type a colour such as #336699, rgb(51, 102, 153) or a colour name, then try again.`;
    case 'length':
    case 'radius':
      return isLength(trimmed)
        ? null
        : `"${trimmed}" is not a length this token can hold. Type a length such as 16px, 1.5rem, 50% or 0, then try again.`;
    case 'number':
      return PLAIN_NUMBER.test(trimmed)
        ? null
        : `"${trimmed}" is not a plain number. Type a number such as 2 or 1.5, then try again.`;
    case 'font-weight':
      return isFontWeight(trimmed)
        ? null
        : `"${trimmed}" is not a font weight. Type a number from 1 to 1000, or normal, bold, bolder or lighter, then try again.`;
    default:
      return tokenValueSafetyRefusal(trimmed);
  }
}

/** A new list sorted by id in code-unit order. */
export function sortTokens(tokens: readonly DesignToken[]): DesignToken[] {
  return [...tokens].sort((left, right) => compareCodePoints(left.id, right.id));
}
