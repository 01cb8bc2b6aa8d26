// The site record check the host runs before it stores "site.json", run here on the record the store is
// about to send, so that a record the host would refuse is caught with the very sentence the host would
// answer. The record is read the way the host reads it: the keys named below with their JSON types, every
// other key ignored, an optional key absent or null.

import { isSlugId } from './ids';
import { isPlainRecord } from './own';
import { RESERVED_TOKEN_IDS } from './tokens';
import { TOKEN_KINDS } from './types';

const ROUTE = /^\/(?:[a-z][a-z0-9-]*\/)+$/;

// How the host echoes a caller's text in a sentence: as it stands when short and printable, else quoted
// and cut to a short excerpt, sizes counted in UTF-8 bytes as the host counts them.
const MAX_ECHO_BYTES = 256;
const ECHO_EXCERPT_BYTES = 64;
// C0 controls, DEL and the C1 controls (U+0080 to U+009F).
const CONTROL = /\p{Cc}/u;

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** The caller's text always quoted (JSON escapes), cut to its first 64 bytes with "…" and its size. */
export function quotedText(text: string): string {
  const whole = utf8Length(text);
  if (whole <= ECHO_EXCERPT_BYTES) return JSON.stringify(text);
  let head = '';
  let bytes = 0;
  for (const char of text) {
    const size = utf8Length(char);
    if (bytes + size > ECHO_EXCERPT_BYTES) break;
    head += char;
    bytes += size;
  }
  return `${JSON.stringify(head).slice(0, -1)}…" (${whole} bytes)`;
}

/** The caller's text as it stands when at most 256 bytes with no control character or double quote. */
export function echoText(text: string): string {
  return utf8Length(text) <= MAX_ECHO_BYTES && !CONTROL.test(text) && !text.includes('"') ? text : quotedText(text);
}

/** A page's export file name: not empty, no leading ".", and no "..", "/", "\\" or control character. */
export function isPlainFileName(text: string): boolean {
  return text !== '' && !text.startsWith('.') && !text.includes('..') && !/[/\\]/.test(text) && !CONTROL.test(text);
}

/** The host's route grammar: exactly "/" or slug segments each followed by "/". */
export function isStoredRoute(text: string): boolean {
  return text === '/' || ROUTE.test(text);
}

/** What a JSON value is, in the reader's words: `string "x"`, `integer \`5\``, `sequence`, `map`. */
export function describeJson(value: unknown): string {
  if (value === null) return 'null';
  if (typeof value === 'string')
    return `string ${utf8Length(value) <= MAX_ECHO_BYTES ? JSON.stringify(value) : quotedText(value)}`;
  if (typeof value === 'boolean') return `boolean \`${value}\``;
  if (typeof value === 'number')
    return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
  if (Array.isArray(value)) return 'sequence';
  if (typeof value === 'object') return 'map';
  return String(value);
}

// The host's reader names neither the path to a bad value nor the record's position: its descriptions are
// given here word for word (the cases in testdata/shared hold both sides to them).
type Reader = (value: unknown) => string | null;

function field(record: Record<string, unknown>, key: string, required: boolean, read: Reader): string | null {
  const value = Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
  if (value === undefined || (value === null && !required)) {
    return required ? `missing field \`${key}\`` : null;
  }
  return read(value);
}

const readString: Reader = (value) =>
  typeof value === 'string' ? null : `invalid type: ${describeJson(value)}, expected a string`;

const INT64_LIMIT = 2 ** 63;

const readInteger: Reader = (value) =>
  typeof value === 'number' && Number.isInteger(value) && Math.abs(value) < INT64_LIMIT
    ? null
    : `invalid type: ${describeJson(value)}, expected i64`;

const readKind: Reader = (value) => {
  if (typeof value !== 'string') return `invalid type: ${describeJson(value)}, expected variant identifier`;
  if ((TOKEN_KINDS as readonly string[]).includes(value)) return null;
  return `unknown variant \`${value}\`, expected one of ${TOKEN_KINDS.map((kind) => `\`${kind}\``).join(', ')}`;
};

function readObject(name: string, fields: Array<[string, boolean, Reader]>): Reader {
  return (value) => {
    if (!isPlainRecord(value)) return `invalid type: ${describeJson(value)}, expected struct ${name}`;
    for (const [key, required, read] of fields) {
      const problem = field(value, key, required, read);
      if (problem !== null) return problem;
    }
    return null;
  };
}

function readList(item: Reader): Reader {
  return (value) => {
    if (!Array.isArray(value)) return `invalid type: ${describeJson(value)}, expected a sequence`;
    for (const each of value) {
      const problem = item(each);
      if (problem !== null) return problem;
    }
    return null;
  };
}

const readToken = readObject('TokenRecord', [
  ['id', true, readString],
  ['cssName', true, readString],
  ['name', true, readString],
  ['kind', true, readKind],
  ['value', true, readString],
  ['description', false, readString],
]);

const readHead = readObject('PageHeadRecord', [
  ['title', false, readString],
  ['description', false, readString],
  ['socialImage', false, readString],
  ['canonical', false, readString],
]);

const readPage = readObject('PageMetaRecord', [
  ['id', true, readString],
  ['name', true, readString],
  ['fileName', true, readString],
  ['route', false, readString],
  ['createdAt', true, readString],
  ['updatedAt', true, readString],
  ['head', false, readHead],
]);

const readTheme = readObject('ThemeRecord', [
  ['id', true, readString],
  ['name', true, readString],
  ['tokens', true, readList(readToken)],
]);

const readSite = readObject('SiteRecord', [
  ['schemaVersion', true, readInteger],
  ['name', true, readString],
  ['homePageId', true, readString],
  ['pages', true, readList(readPage)],
  ['tokens', true, readList(readToken)],
  ['defaultThemeId', false, readString],
  ['themes', false, readList(readTheme)],
]);

interface ReadSite {
  homePageId: string;
  pages: Array<{ id: string; fileName: string; route?: string | null }>;
  tokens: Array<{ id: string }>;
  defaultThemeId?: string | null;
  themes?: Array<{ id: string }> | null;
}

function firstRepeat(values: readonly string[]): string | null {
  for (let i = 1; i < values.length; i += 1) {
    if (values.slice(0, i).includes(values[i])) return values[i];
  }
  return null;
}

/**
 * The sentence the host would refuse the record with, or null when it would store it. Checks in the
 * host's order: the reading, token ids, themes, page routes and ids, repeated page ids, repeated file
 * names, the home page.
 */
export function siteRecordIssue(value: unknown): string | null {
  const problem = readSite(value);
  if (problem !== null) {
    return `The project's site record could not be read: ${problem}. Restore the project from a version, or repair the file by hand.`;
  }
  const site = value as ReadSite;
  const suffix = 'so it cannot enter the site record';

  for (const token of site.tokens) {
    if (!isSlugId(token.id)) {
      return `${echoText(token.id)} is not a valid token id, ${suffix}: a token id must start with a lowercase letter and use only lowercase letters, digits and hyphens.`;
    }
    if (RESERVED_TOKEN_IDS.includes(token.id)) {
      return `${echoText(token.id)} cannot be a token id, ${suffix}: the id names a CSS-wide keyword, and no value could live under the custom property it would build.`;
    }
    if (token.id.startsWith('inh-')) {
      return `${echoText(token.id)} cannot be a token id, ${suffix}: a token id must not begin with "inh-", because that namespace belongs to the published-property mechanism.`;
    }
  }

  if (site.themes !== undefined && site.themes !== null) {
    for (const theme of site.themes) {
      if (!isSlugId(theme.id)) {
        return `${echoText(theme.id)} is not a valid theme id, ${suffix}: a theme id must start with a lowercase letter and use only lowercase letters, digits and hyphens.`;
      }
    }
    const repeated = firstRepeat(site.themes.map((theme) => theme.id));
    if (repeated !== null) {
      return `Two themes of this site share the id "${echoText(repeated)}", ${suffix}: no two themes may answer to one data-theme value.`;
    }
    const chosen = site.defaultThemeId;
    if (typeof chosen === 'string' && !site.themes.some((theme) => theme.id === chosen)) {
      return `The site's default theme is named "${echoText(chosen)}", which is not a theme the record holds, ${suffix}: name one of the site's themes as the default.`;
    }
  }

  for (const page of site.pages) {
    if (typeof page.route === 'string' && !isStoredRoute(page.route)) {
      return `${echoText(page.route)} is not a valid page route, ${suffix}: a route is a leading and a trailing slash around slug segments, such as /products/marlixx/ or /.`;
    }
    if (!isSlugId(page.id)) {
      return `${echoText(page.id)} is not a valid page id, ${suffix}: a page id must start with a lowercase letter and use only lowercase letters, digits and hyphens.`;
    }
    if (!isPlainFileName(page.fileName)) {
      return `The file name ${quotedText(page.fileName)} is not a plain file name, ${suffix}: a page's file name becomes the name of its exported file, so it must not be empty, begin with a dot, or hold a slash, a backslash, ".." or a control character.`;
    }
  }
  const repeatedId = firstRepeat(site.pages.map((page) => page.id));
  if (repeatedId !== null) {
    return `Two pages of this site share the id "${echoText(repeatedId)}", ${suffix}: the id names the file the page's tree is stored under.`;
  }
  const repeatedFile = firstRepeat(site.pages.map((page) => page.fileName));
  if (repeatedFile !== null) {
    return `Two pages of this site share the file name "${echoText(repeatedFile)}", ${suffix}: two pages exporting to one file would overwrite each other.`;
  }
  if (!site.pages.some((page) => page.id === site.homePageId)) {
    return `The site's home page is named "${echoText(site.homePageId)}", which is not a page the record lists, ${suffix}: name one of the site's pages as the home page.`;
  }
  return null;
}
