// How the script pass writes values and pieces into a script: string literals with the js-string
// escaping, JSON values as literals in a fixed order, comment text that cannot end its line early, and
// indented multi-line pieces.

import { escapeFor } from '../corpus/templateEscaping';
import { isPlainRecord } from '../ir/own';
import { compareCodePoints } from '../ir/walk';

/** A string between single quotes; backslash, quotes, backquote, "${", line breaks and "<" escaped. */
export function jsString(value: string): string {
  return `'${escapeFor(String(value), 'js-string')}'`;
}

/**
 * A JSON value as a literal: strings quoted, null, numbers and booleans as their text, lists in order and
 * objects with their keys in code-point order, so equal values always write equal text. A number that is
 * not finite (which no JSON file holds) is written as null.
 */
export function jsLiteral(value: unknown): string {
  if (typeof value === 'string') return jsString(value);
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : 'null';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (Array.isArray(value)) return `[${value.map(jsLiteral).join(', ')}]`;
  if (isPlainRecord(value)) {
    const keys = Object.keys(value).sort(compareCodePoints);
    if (keys.length === 0) return '{}';
    return `{ ${keys.map((key) => `${jsString(key)}: ${jsLiteral(value[key])}`).join(', ')} }`;
  }
  return 'null';
}

/** Text for a line comment: a line break in it would end the comment and run the rest as code. */
export function commentText(value: string): string {
  return String(value).replace(/[\r\n\u2028\u2029]+/g, ' ');
}

/** The lines of a piece, each indented; empty lines stay empty so the script is never ragged. */
export function indentPiece(text: string, pad: string): string[] {
  return text.split(/\r\n|\r|\n/).map((line) => (line.trim() === '' ? '' : `${pad}${line}`));
}

/** `document.querySelector` for the element carrying the stable id. */
export function elementQuery(id: string): string {
  return `document.querySelector('[data-el-id="${escapeFor(String(id), 'js-string')}"]')`;
}
