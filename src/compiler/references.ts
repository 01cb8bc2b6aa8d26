// References from a page to files at the export root. A page with a route is written in folders
// ("products/shoes/index.html"), so every such reference (a project image, a font file, a data file, the
// address a form sends a visitor to) climbs out of them with "../" once per route segment, exactly as the
// theme boot script's address does. A flat page's prefix is empty, so a site without routes is unchanged.

import { routeSegments } from '../ir/site';
import type { NavPage } from './types';

/** The folder imported project files live in; a path under it is a project asset. */
export const PROJECT_ASSET_FOLDER = 'assets/';

/** "../" once per route segment of the current page; empty without pages, without a route or for "/". */
export function rootPrefixFor(pages: readonly NavPage[] | undefined, currentPageId: string | undefined): string {
  if (!Array.isArray(pages) || typeof currentPageId !== 'string') return '';
  const page = pages.find((each) => each?.id === currentPageId);
  if (page === undefined || typeof page.route !== 'string') return '';
  return '../'.repeat(routeSegments(page.route).length);
}

export function isProjectAssetPath(path: string): boolean {
  return path.startsWith(PROJECT_ASSET_FOLDER);
}

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

/**
 * A reference that resolves against the document's folder and means a file at the export root: not empty,
 * no scheme, not from the host root ("/", "//"), not a fragment or query alone, and not already spelled
 * relative to the current folder ("./", "../").
 */
export function isRootFileReference(reference: string): boolean {
  const text = reference.trim();
  if (text === '' || SCHEME.test(text)) return false;
  return !/^(?:\/|#|\?|\.\.?(?:\/|$))/.test(text);
}

/** The reference as seen from the page's folder. */
export function fromRoot(reference: string, rootPrefix: string): string {
  return rootPrefix !== '' && isRootFileReference(reference) ? `${rootPrefix}${reference.trim()}` : reference;
}

/**
 * The src a document carries for a project asset path: the compile's mapped source when it has one (a data
 * URI in the preview), else the path from the page's folder. Any other path is left to the browser.
 */
export function projectAssetSrc(path: string, rootPrefix: string, mapped?: Readonly<Record<string, string>>): string {
  const trimmed = path.trim();
  if (!isProjectAssetPath(trimmed)) return path;
  if (mapped !== undefined && mapped !== null && Object.prototype.hasOwnProperty.call(mapped, trimmed)) {
    const source = mapped[trimmed];
    if (typeof source === 'string') return source;
  }
  return rootPrefix === '' ? path : `${rootPrefix}${trimmed}`;
}

export interface CssUrl {
  /** Index of the path's first character in the value. */
  start: number;
  /** Index just past the path. */
  end: number;
  /** The path, trimmed. */
  path: string;
}

/**
 * Every url(...) of a value: optional space, an optional quote, the path up to the matching quote or the
 * closing bracket.
 */
export function readCssUrls(value: string): CssUrl[] {
  const out: CssUrl[] = [];
  const lower = value.toLowerCase();
  let from = 0;
  for (;;) {
    const at = lower.indexOf('url(', from);
    if (at < 0) return out;
    let i = at + 4;
    while (i < value.length && /\s/.test(value[i])) i += 1;
    const quote = value[i] === '"' || value[i] === "'" ? value[i] : null;
    const start = quote === null ? i : i + 1;
    const end = value.indexOf(quote ?? ')', start);
    if (end < 0) return out;
    const raw = value.slice(start, end);
    const lead = raw.length - raw.trimStart().length;
    const path = raw.trim();
    out.push({ start: start + lead, end: start + lead + path.length, path });
    from = end + 1;
  }
}

/** The value with each url(...) path replaced by `rewrite`'s answer (unchanged when it answers the path). */
export function rewriteCssUrls(value: string, rewrite: (path: string) => string): string {
  let out = '';
  let last = 0;
  for (const url of readCssUrls(value)) {
    out += value.slice(last, url.start) + rewrite(url.path);
    last = url.end;
  }
  return out + value.slice(last);
}
