// The values a remote page offers as tokens are outside data: a hostile page can send any text as a colour,
// a family or a size. Only a value that parses as its kind, by a strict grammar of its own, may become a
// token or reach the preview; anything else is refused with a sentence. The grammars are narrower than CSS
// on purpose: what a brand page yields is plain colours, family names and lengths.

import { NOT_REFUSED, type Answer } from '../ir/refusal';
import type { TokenKind } from '../ir/types';

/** The value a token may carry, or null with the sentence why it was left out. */
export type ImportedValue = Answer<'value', string>;

const HEX = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;
const COLOUR_FUNCTION = /^(rgb|rgba|hsl|hsla|hwb|lab|lch|oklab|oklch)\(([^()]*)\)$/i;
const FUNCTION_ARGUMENT = /^(?:(?:[0-9]+(?:\.[0-9]+)?|\.[0-9]+)(?:e[+-]?[0-9]+)?(?:%|deg|rad|turn|grad)?|none)$/i;
const COLOUR_NAME = /^[A-Za-z]{3,32}$/;
const UNIT = '(?:px|em|rem|%|vh|vw|vmin|vmax|ch|ex|pt)';
const LENGTH_TEXT = `(?:[0-9]+(?:\\.[0-9]+)?|\\.[0-9]+)${UNIT}`;
const LENGTH = new RegExp(`^${LENGTH_TEXT}$`, 'i');
// The extraction package writes a size with its equivalent in parentheses: "48px (3.00rem)".
const LENGTH_WITH_EQUIVALENT = new RegExp(`^(${LENGTH_TEXT})\\s*\\(\\s*${LENGTH_TEXT}\\s*\\)$`, 'i');
const IDENT_WORDS = /^[A-Za-z_][A-Za-z0-9_-]*(?: [A-Za-z_][A-Za-z0-9_-]*)*$/;
// A family name that needs quoting: letters of any script, digits, blanks and a few marks; never a quote,
// a backslash, an angle bracket, a semicolon or a brace.
const SAFE_FAMILY = /^[\p{L}\p{N} _.&+-]+$/u;
const QUOTED = /^(["'])(.*)\1$/;
const MAX_VALUE_LENGTH = 200;

/** The value as a sentence may quote it: cut short, so a huge value cannot swamp the dialog. */
function shown(value: string): string {
  return value.length > 60 ? `${value.slice(0, 60)}…` : value;
}

function colour(value: string): string | null {
  if (HEX.test(value) || COLOUR_NAME.test(value)) return value;
  const match = COLOUR_FUNCTION.exec(value);
  if (match === null) return null;
  const parts = match[2].split(/[\s,/]+/).filter((part) => part !== '');
  if (parts.length < 3 || parts.length > 4 || !parts.every((part) => FUNCTION_ARGUMENT.test(part))) return null;
  return value;
}

function family(value: string): string | null {
  const items = value.split(',').map((item) => item.trim());
  const written: string[] = [];
  for (const item of items) {
    if (IDENT_WORDS.test(item)) {
      written.push(item);
      continue;
    }
    const quoted = QUOTED.exec(item);
    const name = quoted === null ? item : quoted[2].trim();
    if (name === '' || !SAFE_FAMILY.test(name)) return null;
    written.push(`"${name}"`);
  }
  return written.join(', ');
}

function length(value: string): string | null {
  if (value === '0' || LENGTH.test(value)) return value;
  const match = LENGTH_WITH_EQUIVALENT.exec(value);
  return match === null ? null : match[1];
}

/**
 * The token value an imported candidate of `kind` may carry, or the refusal. A size written with its
 * equivalent ("48px (3.00rem)") keeps its first length; a family name that is not plain words is quoted.
 */
export function importedTokenValue(kind: TokenKind, raw: string): ImportedValue {
  const value = raw.trim();
  if (value.length > MAX_VALUE_LENGTH) {
    return {
      value: null,
      refused: `A value of ${value.length} characters from the page is too long to be a token, so it was left out.`,
    };
  }
  switch (kind) {
    case 'color': {
      const out = colour(value);
      return out !== null
        ? { value: out, refused: NOT_REFUSED }
        : {
            value: null,
            refused: `"${shown(value)}" from the page is not a colour this app takes, so it was left out: only hex colours, colour functions of plain numbers and colour names are taken.`,
          };
    }
    case 'font-family': {
      const out = family(value);
      return out !== null
        ? { value: out, refused: NOT_REFUSED }
        : {
            value: null,
            refused: `"${shown(value)}" from the page is not a font family name this app takes, so it was left out: a family name is made of letters, digits, blanks and hyphens.`,
          };
    }
    case 'length':
    case 'radius': {
      const out = length(value);
      return out !== null
        ? { value: out, refused: NOT_REFUSED }
        : {
            value: null,
            refused: `"${shown(value)}" from the page is not a length this app takes, so it was left out: a length is a number with a unit, such as 16px or 1.5rem.`,
          };
    }
    default:
      return { value: null, refused: `A ${kind} value cannot be imported from a page.` };
  }
}
