// Links inside the site that lead nowhere: an anchor no element of the page carries, and a page address no
// page of the site is written at. A library record's default link ("#contact", "privacy.html") is one a
// user may never have meant to keep, so the page names it rather than exporting it silently.

import type { ElementId } from '../ir/ids';
import { pageExportPath, pageUrlPath } from './navigation';
import type { CompileOptions, CompilerWarning } from './types';

// A made-up origin: every in-site address resolves against it, and anything that leaves it is not ours.
const ORIGIN = 'https://site.invalid';
const HREF = /\shref="([^"]*)"/g;
const ELEMENT = /data-el-id="([^"]*)"/g;
const ID = /\sid="([^"]*)"/g;

function decodeAttribute(value: string): string {
  return value
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
}

/**
 * The element whose markup a position sits in: the last element opened at or before it. The links are read in
 * document order, so the cursor only moves forward: one pass over the element starts for the whole page,
 * where a scan from the top for each dead link grew with the square of the page.
 */
function ownerCursor(html: string): (position: number) => ElementId | null {
  const starts = new RegExp(ELEMENT);
  let next = starts.exec(html);
  let owner: string | null = null;
  return (position) => {
    while (next !== null && next.index <= position) {
      owner = next[1];
      next = starts.exec(html);
    }
    return owner as ElementId | null;
  };
}

/** The warnings for the page's in-site links that lead nowhere, one per distinct address. */
export function deadLinkWarnings(html: string, options: CompileOptions): CompilerWarning[] {
  if (!html.includes('href="')) return [];
  const pages = Array.isArray(options.pages) ? options.pages : [];
  const current = pages.find((page) => page.id === options.currentPageId);
  const base = `${ORIGIN}${current === undefined ? '/index.html' : pageUrlPath(current)}`;
  const here = new URL(base).pathname;
  const addresses = new Set(['/', '/index.html']);
  for (const page of pages) {
    addresses.add(pageUrlPath(page));
    addresses.add(`/${pageExportPath(page)}.html`);
  }
  const ids = new Set<string>();
  for (const match of html.matchAll(ID)) ids.add(decodeAttribute(match[1]));
  const ownerAt = ownerCursor(html);
  const warnings: CompilerWarning[] = [];
  const seen = new Set<string>();
  for (const match of html.matchAll(HREF)) {
    const href = decodeAttribute(match[1]).trim();
    // "#" alone is the usual stand-in for "no link yet", and scrolls to the top.
    if (href === '' || href === '#' || seen.has(href)) continue;
    let target: URL;
    try {
      target = new URL(href, base);
    } catch {
      continue;
    }
    if (target.origin !== ORIGIN) continue;
    let message: string | null = null;
    if (target.pathname === here || href.startsWith('#')) {
      const anchor = decodeURIComponent(target.hash.slice(1));
      if (anchor !== '' && anchor !== 'top' && !ids.has(anchor)) {
        message = `The link to ${href} leads nowhere: no element on this page has the id "${anchor}". Give the element it should reach that id, or change the link.`;
      }
    } else if ((target.pathname.endsWith('.html') || target.pathname.endsWith('/')) && pages.length > 0) {
      if (!addresses.has(target.pathname)) {
        message = `The link to ${href} leads nowhere: no page of this site is written at ${target.pathname}. Add that page, or change the link.`;
      }
    }
    if (message === null) continue;
    seen.add(href);
    warnings.push({ code: 'dead-link', elementId: ownerAt(match.index), message });
  }
  return warnings;
}
