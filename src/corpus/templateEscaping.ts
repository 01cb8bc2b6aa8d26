// Where a placeholder lands and how its value is escaped there. The context is read from the template text
// before the placeholder only, lexically, the way a browser's parsers would meet it; every value that
// reaches a page goes through `escapeFor`, so a parameter can never change what the markup, stylesheet or
// script around it means.

export type EscapingContext =
  'html-text' | 'html-attribute' | 'css-value' | 'css-string' | 'css-url' | 'js-string' | 'js-number' | 'plain-text';

/** The language of the source a placeholder sits in. */
export type TemplateLanguage = 'html' | 'css' | 'js' | 'text';

export const FORBIDDEN_URL_SCHEMES: readonly string[] = ['javascript:', 'vbscript:', 'data:text/html'];

const NUMBER_LITERAL = /^-?(?:[0-9]+(?:\.[0-9]+)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;

/** An inert literal for a bare code position: a plain decimal number (with exponent) or true or false. */
export function isJsNumberLiteral(value: string): boolean {
  return value === 'true' || value === 'false' || NUMBER_LITERAL.test(value);
}

const CHARACTER_REFERENCE = /&#[xX]([0-9a-fA-F]+);?|&#([0-9]+);?|&(colon|semi);?|&amp;?/gi;
// U+0000 to U+001F and U+007F to U+009F: browsers drop them inside a scheme.
const CONTROL_CHARACTERS = /\p{Cc}/gu;

/** The character a numeric reference names; padding zeros count for nothing, an impossible code is U+FFFD. */
function codePointText(digits: string, radix: 10 | 16): string {
  const significant = digits.replace(/^0+/, '');
  if (significant.length > 8) return '\ufffd';
  const code = significant === '' ? 0 : parseInt(significant, radix);
  return code <= 0x10ffff ? String.fromCodePoint(code) : '\ufffd';
}

function decodeReferences(value: string): string {
  // One pass, as a browser decodes an attribute once: "&amp;#106;" reads as the text "&#106;".
  return value.replace(
    CHARACTER_REFERENCE,
    (_match, hex: string | undefined, decimal: string | undefined, named: string | undefined) => {
      if (hex !== undefined) return codePointText(hex, 16);
      if (decimal !== undefined) return codePointText(decimal, 10);
      return named !== undefined ? ':' : '&';
    },
  );
}

/**
 * Whether a URL would run script: trimmed, character references decoded, control characters removed, it
 * begins (in any case) with "javascript:", "vbscript:" or "data:text/html". A blank value is not forbidden.
 */
export function hasForbiddenUrlScheme(value: string): boolean {
  const trimmed = String(value).trim();
  if (trimmed === '') return false;
  // A decoded reference may itself be a blank, and the URL parser drops leading blanks too.
  const plain = decodeReferences(trimmed).replace(CONTROL_CHARACTERS, '').trimStart().toLowerCase();
  return FORBIDDEN_URL_SCHEMES.some((scheme) => plain.startsWith(scheme));
}

function preview(value: string): string {
  return value.slice(0, 60);
}

// Most texts hold nothing to escape; one test is cheaper than three or five replacements.
const TEXT_SPECIALS = /[&<>]/;
const ATTRIBUTE_SPECIALS = /[&<>"']/;

export function escapeHtmlText(value: string): string {
  if (typeof value === 'string' && !TEXT_SPECIALS.test(value)) return value;
  return value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** Attribute escaping without the scheme refusal: for values that are not URLs (alt, title, data). */
export function escapeHtmlAttribute(value: string): string {
  if (typeof value === 'string' && !ATTRIBUTE_SPECIALS.test(value)) return value;
  return escapeHtmlText(value).replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

/** A declaration value that cannot open a comment, end the declaration or leave the block. */
export function cleanCssValue(value: string): string {
  let text = value;
  // Removing one piece can join two others into a new marker ("//**"), so repeat until nothing changes.
  for (;;) {
    const next = text
      .replace(/\/\*[\s\S]*?\*\//g, '')
      .replace(/\/\*|\*\//g, '')
      .replace(/[;{}<>]/g, '');
    if (next === text) return text;
    text = next;
  }
}

function escapeCssString(value: string): string {
  // Both quotes are escaped so the value cannot close a string of either kind, and the angle brackets so
  // a string inside a style element cannot end the element.
  return value
    .replace(/\\/g, '\\\\')
    .replace(/"/g, '\\"')
    .replace(/'/g, "\\'")
    .replace(/\r\n|\r|\n|\f/g, (line) => (line === '\f' ? '\\C ' : '\\A '))
    .replace(/</g, '\\3c ')
    .replace(/>/g, '\\3e ');
}

const URL_SAFE = /[A-Za-z0-9\-_.!~*;,/?:@&=+$#]/;

function escapeCssUrl(value: string): string {
  let out = '';
  for (const char of value) {
    if (URL_SAFE.test(char)) {
      out += char;
      continue;
    }
    // TextEncoder writes a lone surrogate as U+FFFD, so no input makes this throw.
    for (const byte of new TextEncoder().encode(char)) out += `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return out;
}

function escapeJsString(value: string): string {
  return value
    .replace(/\\/g, '\\\\')
    .replace(/'/g, "\\'")
    .replace(/"/g, '\\"')
    .replace(/`/g, '\\`')
    .replace(/\$\{/g, '\\${')
    .replace(/\n/g, '\\n')
    .replace(/\r/g, '\\r')
    .replace(/</g, '\\u003c');
}

/**
 * One value escaped for one context. Throws a plain error for a URL with a forbidden scheme in an attribute
 * or url(), and for anything but an inert literal in a bare code position.
 */
export function escapeFor(value: string, context: EscapingContext): string {
  const text = String(value);
  if ((context === 'html-attribute' || context === 'css-url') && hasForbiddenUrlScheme(text)) {
    throw new Error(`refused URL with a forbidden scheme, received: ${preview(text)}`);
  }
  switch (context) {
    case 'html-text':
      return escapeHtmlText(text);
    case 'html-attribute':
      return escapeHtmlAttribute(text);
    case 'css-value':
      return cleanCssValue(text);
    case 'css-string':
      return escapeCssString(text);
    case 'css-url':
      return escapeCssUrl(text);
    case 'js-string':
      return escapeJsString(text);
    case 'js-number':
      if (!isJsNumberLiteral(text)) {
        throw new Error(`js-number escaping accepts only numeric and boolean literals, received: ${preview(text)}`);
      }
      return text;
    default:
      return text;
  }
}

// ---- The context of a position --------------------------------------------------------------------------

const REGEX_AFTER = new Set('(,=:[!&|?{};+-*%~^'.split(''));
const REGEX_AFTER_WORDS = new Set([
  'return',
  'typeof',
  'case',
  'in',
  'of',
  'delete',
  'void',
  'do',
  'else',
  'yield',
  'await',
]);
const WORD_CHAR = /[A-Za-z0-9_$]/;

function wordEndingAt(text: string, end: number): string {
  let start = end;
  while (start > 0 && WORD_CHAR.test(text[start - 1])) start -= 1;
  return text.slice(start, end);
}

/**
 * Whether the text ends inside an unclosed single-, double- or back-quoted run. Comments and regular
 * expression literals are stepped over, so an apostrophe in a comment or a quote in a pattern does not
 * open a string.
 */
export function endsInsideQuotes(text: string): boolean {
  return insideQuotesAt(text, [text.length])[0];
}

/**
 * For each of the ascending offsets, whether the text cut there ends inside quotes, read in one pass. A step
 * of the reading that starts before an offset and ends past it (an escape, a comment, a pattern) never
 * opens or closes quotes, so the state where the reading first reaches an offset is the cut text's state.
 */
function insideQuotesAt(text: string, offsets: readonly number[]): boolean[] {
  const out: boolean[] = [];
  let next = 0;
  let quote: string | null = null;
  // Index just past the last significant character, or -1 when there is none.
  let lastEnd = -1;
  let i = 0;
  const n = text.length;
  while (i < n) {
    while (next < offsets.length && offsets[next] <= i) {
      out.push(quote !== null);
      next += 1;
    }
    if (next === offsets.length) return out;
    const c = text[i];
    if (quote !== null) {
      if (c === '\\') {
        i += 2;
        continue;
      }
      if (c === quote) {
        quote = null;
        lastEnd = i + 1;
      }
      i += 1;
      continue;
    }
    if (c === '\\') {
      i += 2;
      continue;
    }
    if (c === '"' || c === "'" || c === '`') {
      quote = c;
      i += 1;
      continue;
    }
    if (c === '/' && text[i + 1] === '/') {
      const newline = text.indexOf('\n', i + 2);
      i = newline < 0 ? n : newline;
      continue;
    }
    if (c === '/' && text[i + 1] === '*') {
      const close = text.indexOf('*/', i + 2);
      i = close < 0 ? n : close + 2;
      continue;
    }
    if (c === '/' && mayOpenRegex(text, lastEnd)) {
      i = endOfRegex(text, i);
      lastEnd = i;
      continue;
    }
    if (!/\s/.test(c)) lastEnd = i + 1;
    i += 1;
  }
  while (out.length < offsets.length) out.push(quote !== null);
  return out;
}

function mayOpenRegex(text: string, lastEnd: number): boolean {
  if (lastEnd < 0) return true;
  const last = text[lastEnd - 1];
  if (REGEX_AFTER.has(last)) return true;
  return WORD_CHAR.test(last) && REGEX_AFTER_WORDS.has(wordEndingAt(text, lastEnd));
}

/** Index just past a regular expression literal starting at `start` (its flags included). */
function endOfRegex(text: string, start: number): number {
  let i = start + 1;
  while (i < text.length) {
    const c = text[i];
    if (c === '\n') return text.length; // never closed on its line: the rest of the input is the literal
    if (c === '\\') {
      i += 2;
      continue;
    }
    if (c === '/') {
      i += 1;
      while (i < text.length && /[a-z]/.test(text[i])) i += 1;
      return i;
    }
    i += 1;
  }
  return text.length;
}

interface OpenBlock {
  start: number;
  /** Index just past the open tag's ">", or null when the tag itself is still open. */
  contentStart: number | null;
}

/** The end of an open tag, stepping over quoted attribute values; -1 when it never closes before `end`. */
export function endOfOpenTag(text: string, from: number, end: number = text.length): number {
  let quote: string | null = null;
  for (let i = from; i < end; i += 1) {
    const c = text[i];
    if (quote !== null) {
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '>') {
      return i + 1;
    }
  }
  return -1;
}

/**
 * The last script or style block of the text cut at `end` whose closing tag the cut text does not hold; the
 * search may start at `from` when nothing before it opens such a block.
 */
function lastUnclosedBlock(lower: string, name: string, end: number, from: number = 0): OpenBlock | null {
  let found: OpenBlock | null = null;
  for (;;) {
    const start = lower.indexOf(`<${name}`, from);
    if (start < 0 || start + 1 + name.length > end) return found;
    const tagEnd = endOfOpenTag(lower, start + 1 + name.length, end);
    if (tagEnd < 0) return { start, contentStart: null };
    const close = lower.indexOf(`</${name}>`, tagEnd);
    if (close < 0 || close + name.length + 3 > end) found = { start, contentStart: tagEnd };
    from = tagEnd;
  }
}

function cssContext(text: string): EscapingContext {
  const lower = text.toLowerCase();
  const url = lower.lastIndexOf('url(');
  if (url >= 0 && !text.includes(')', url)) return 'css-url';
  return endsInsideQuotes(text) ? 'css-string' : 'css-value';
}

/** Inside a tag when an unquoted ">" has not followed the last "<" before `end`. */
function insideTag(text: string, end: number): boolean {
  const open = end === 0 ? -1 : text.lastIndexOf('<', end - 1);
  if (open < 0) return false;
  return endOfOpenTag(text, open + 1, end) < 0;
}

/**
 * The context in markup cut at `end`, with `lower` the source lowercased and cut at `lowerEnd`: its tags are
 * found in place, so reading at many offsets costs no copy of the text before each.
 */
function htmlContext(
  source: string,
  end: number,
  lower: string,
  lowerEnd: number,
  firstScript: number = 0,
  firstStyle: number = 0,
): EscapingContext {
  const script = lastUnclosedBlock(lower, 'script', lowerEnd, firstScript);
  const style = lastUnclosedBlock(lower, 'style', lowerEnd, firstStyle);
  const block = script === null ? style : style === null || script.start > style.start ? script : style;
  if (block !== null && block.contentStart !== null) {
    // The block's own content decides; text before the block is markup, not script or stylesheet.
    const content = source.slice(block.contentStart, end);
    if (block === script) return endsInsideQuotes(content) ? 'js-string' : 'js-number';
    return cssContext(content);
  }
  return insideTag(source, end) ? 'html-attribute' : 'html-text';
}

/**
 * The escaping contexts of placeholders at ascending offsets of `source`, as `contextAt` gives them one by
 * one. A stylesheet or script is read once for all of them, so a long one with a placeholder in every rule
 * costs one pass instead of one pass per placeholder; markup is read in place, with no copy of what precedes
 * each offset.
 */
export function contextsAt(source: string, offsets: readonly number[], language: TemplateLanguage): EscapingContext[] {
  if (language === 'text') return offsets.map(() => 'plain-text');
  const ascending = offsets.every((offset, k) => k === 0 || offsets[k - 1] <= offset);
  const lower = language === 'js' ? source : source.toLowerCase();
  // A lowercasing that changes lengths would move what is found in it against the source: read per offset.
  if (lower.length !== source.length) return offsets.map((offset) => contextAt(source, offset, language));
  if (language === 'html') {
    // Where the first blocks open is found once; markup without any is then read only around each offset.
    const script = lower.indexOf('<script');
    const style = lower.indexOf('<style');
    const none = lower.length;
    return offsets.map((offset) =>
      htmlContext(source, offset, lower, offset, script < 0 ? none : script, style < 0 ? none : style),
    );
  }
  if (!ascending) return offsets.map((offset) => contextAt(source, offset, language));
  const quoted = insideQuotesAt(source, offsets);
  if (language === 'js') return quoted.map((inside) => (inside ? 'js-string' : 'js-number'));
  // The last "url(" wholly before each offset, and the last ")" before it.
  let url = -1;
  let close = -1;
  let at = 0;
  return offsets.map((offset, k) => {
    for (; at < offset && at < source.length; at += 1) {
      const c = source.charCodeAt(at);
      if (c === 0x29) close = at;
      else if (c === 0x28 && at >= 3 && lower.startsWith('url', at - 3)) url = at - 3;
    }
    if (url >= 0 && close < url) return 'css-url';
    return quoted[k] ? 'css-string' : 'css-value';
  });
}

/** The escaping context of a placeholder at `offset` of `source`. */
export function contextAt(source: string, offset: number, language: TemplateLanguage): EscapingContext {
  const text = source.slice(0, offset);
  if (language === 'text') return 'plain-text';
  if (language === 'css') return cssContext(text);
  if (language === 'js') return endsInsideQuotes(text) ? 'js-string' : 'js-number';
  const lower = text.toLowerCase();
  return htmlContext(text, text.length, lower, lower.length);
}
