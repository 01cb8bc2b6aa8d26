// Links inside the site that lead nowhere: an anchor no element of the page carries, and a page address no
// page of the site is written at. A library record's default link ("#contact", "privacy.html") is one a
// user may never have meant to keep, so the page names it rather than exporting it silently.
//
// The editor checks the page after every edit, and an edit changes a little of a long markup: the links, ids
// and element starts found in a recent check of the same site are kept, and only the stretch between what the
// two markups share at their start and at their end is read again (see `rescan`). Each address is judged once
// per site. The warnings are those of reading the whole markup.

import type { ElementId } from '../ir/ids';
import { pageExportPath, pageUrlPath } from './navigation';
import type { CompileOptions, CompilerWarning } from './types';

// A made-up origin: every in-site address resolves against it, and anything that leaves it is not ours.
const ORIGIN = 'https://site.invalid';
/**
 * An attribute read as `\shref="([^"]*)"` (`blank`: a blank before the name) would read it, found with plain
 * searches so a page of ten thousand elements is read without a match object per element. A failed attempt reads
 * no further than the name while a quote follows, which `rescan` relies on.
 */
interface Pattern {
  name: string;
  blank: boolean;
}
const HREF: Pattern = { name: 'href="', blank: true };
const ELEMENT: Pattern = { name: 'data-el-id="', blank: false };
const ID: Pattern = { name: 'id="', blank: true };
const BLANK = /\s/;

function decodeAttribute(value: string): string {
  return value
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
}

/** The matches of one pattern in document order: where each starts and ends (its value ends before its end). */
interface Found {
  starts: number[];
  ends: number[];
}

function valueOf(pattern: Pattern, html: string, found: Found, at: number): string {
  return html.slice(found.starts[at] + (pattern.blank ? 1 : 0) + pattern.name.length, found.ends[at] - 1);
}

/** Adds the matches from `from` on, until `stop` answers true for one's start. */
function scanFrom(pattern: Pattern, html: string, from: number, into: Found, stop: (start: number) => boolean) {
  const lead = pattern.blank ? 1 : 0;
  let next = from + lead;
  for (;;) {
    const named = html.indexOf(pattern.name, next);
    if (named < 0) return;
    if (lead === 1 && !BLANK.test(html.charAt(named - 1))) {
      next = named + 1;
      continue;
    }
    const quote = html.indexOf('"', named + pattern.name.length);
    if (quote < 0) return;
    if (stop(named - lead)) return;
    into.starts.push(named - lead);
    into.ends.push(quote + 1);
    next = quote + 1 + lead;
  }
}

function scanWhole(pattern: Pattern, html: string): Found {
  const found: Found = { starts: [], ends: [] };
  scanFrom(pattern, html, 0, found, () => false);
  return found;
}

/** The first index whose value is above `limit` (the list ascends). */
function firstAbove(list: readonly number[], limit: number): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (list[middle] <= limit) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * The matches in `now` from those in `was`, the two sharing their first `prefix` and last `suffix` characters.
 * A match that ends inside the shared start is one of `now` too, and the search goes on from the last such one;
 * once it finds a match inside the shared end where `was` had one, the rest are those of `was`, moved.
 */
function rescan(pattern: Pattern, before: Found, was: string, now: string, prefix: number, suffix: number): Found {
  const keep = firstAbove(before.ends, prefix);
  const found: Found = {
    starts: before.starts.slice(0, keep),
    ends: before.ends.slice(0, keep),
  };
  const shift = now.length - was.length;
  const tail = now.length - suffix;
  scanFrom(pattern, now, keep === 0 ? 0 : before.ends[keep - 1], found, (start) => {
    if (start < tail) return false;
    const at = firstAbove(before.starts, start - shift - 1);
    if (at === before.starts.length || before.starts[at] !== start - shift) return false;
    for (let i = at; i < before.starts.length; i += 1) {
      found.starts.push(before.starts[i] + shift);
      found.ends.push(before.ends[i] + shift);
    }
    return true;
  });
  return found;
}

/** Characters compared at once while looking for where two markups part: equal runs compare without a loop. */
const RUN = 4096;

/** How many characters the two texts share at their start, and then at their end (never overlapping). */
function sharedEnds(was: string, now: string): { prefix: number; suffix: number } {
  const most = Math.min(was.length, now.length);
  let prefix = 0;
  while (prefix + RUN <= most && was.slice(prefix, prefix + RUN) === now.slice(prefix, prefix + RUN)) prefix += RUN;
  while (prefix < most && was.charCodeAt(prefix) === now.charCodeAt(prefix)) prefix += 1;
  const room = most - prefix;
  let suffix = 0;
  while (
    suffix + RUN <= room &&
    was.slice(was.length - suffix - RUN, was.length - suffix) ===
      now.slice(now.length - suffix - RUN, now.length - suffix)
  )
    suffix += RUN;
  while (suffix < room && was.charCodeAt(was.length - 1 - suffix) === now.charCodeAt(now.length - 1 - suffix))
    suffix += 1;
  return { prefix, suffix };
}

/** What an address leads to, as far as it does not depend on the page's ids. */
type Judged = { href: string; anchor: string } | { href: string; message: string } | null;

/** The site a page's links are judged in: its own address, and the addresses its pages are written at. */
interface Site {
  key: string;
  base: string;
  here: string;
  addresses: Set<string>;
  hasPages: boolean;
  judged: Map<string, Judged>;
}

function siteOf(options: CompileOptions): Site {
  const pages = Array.isArray(options.pages) ? options.pages : [];
  const current = pages.find((page) => page.id === options.currentPageId);
  const base = `${ORIGIN}${current === undefined ? '/index.html' : pageUrlPath(current)}`;
  const here = new URL(base).pathname;
  const addresses = new Set(['/', '/index.html']);
  for (const page of pages) {
    addresses.add(pageUrlPath(page));
    addresses.add(`/${pageExportPath(page)}.html`);
  }
  const key = JSON.stringify([base, pages.length > 0, [...addresses]]);
  return { key, base, here, addresses, hasPages: pages.length > 0, judged: new Map() };
}

function judge(site: Site, written: string): Judged {
  const href = decodeAttribute(written).trim();
  // "#" alone is the usual stand-in for "no link yet", and scrolls to the top.
  if (href === '' || href === '#') return null;
  let target: URL;
  try {
    target = new URL(href, site.base);
  } catch {
    return null;
  }
  if (target.origin !== ORIGIN) return null;
  if (target.pathname === site.here || href.startsWith('#')) {
    const anchor = decodeURIComponent(target.hash.slice(1));
    return anchor === '' || anchor === 'top' ? null : { href, anchor };
  }
  if ((target.pathname.endsWith('.html') || target.pathname.endsWith('/')) && site.hasPages) {
    if (!site.addresses.has(target.pathname)) {
      return {
        href,
        message: `The link to ${href} leads nowhere: no page of this site is written at ${target.pathname}. Add that page, or change the link.`,
      };
    }
  }
  return null;
}

interface Scan {
  html: string;
  site: Site;
  hrefs: Found;
  elements: Found;
  ids: Found;
}

/** The recent checks, most recent first: the page on the canvas, its mobile variant, the device widths. */
const KEPT_SCANS = 6;
/** Past this share of the markup changed, the whole is read again. */
const MOST_CHANGED = 0.5;
let scans: Scan[] = [];

/** Drops the kept checks (with the kept compiles: a compile after it reads the whole markup). */
export function forgetLinkScans(): void {
  scans = [];
}

function scanned(html: string, options: CompileOptions): Scan {
  const fresh = siteOf(options);
  const same = scans.filter((each) => each.site.key === fresh.key);
  const site = same[0]?.site ?? fresh;
  let scan: Scan | undefined = same.find((each) => each.html === html);
  if (scan === undefined) {
    const earlier = same[0];
    const shared = earlier === undefined ? null : sharedEnds(earlier.html, html);
    if (
      earlier !== undefined &&
      shared !== null &&
      html.length - shared.prefix - shared.suffix <= html.length * MOST_CHANGED
    ) {
      const { prefix, suffix } = shared;
      scan = {
        html,
        site,
        hrefs: rescan(HREF, earlier.hrefs, earlier.html, html, prefix, suffix),
        elements: rescan(ELEMENT, earlier.elements, earlier.html, html, prefix, suffix),
        ids: rescan(ID, earlier.ids, earlier.html, html, prefix, suffix),
      };
    } else {
      scan = { html, site, hrefs: scanWhole(HREF, html), elements: scanWhole(ELEMENT, html), ids: scanWhole(ID, html) };
    }
  }
  scans = [scan, ...scans.filter((each) => each !== scan)].slice(0, KEPT_SCANS);
  return scan;
}

/** Addresses judged per site before the judgements start over. */
const MOST_JUDGED = 4096;

/** The warnings for the page's in-site links that lead nowhere, one per distinct address. */
export function deadLinkWarnings(html: string, options: CompileOptions): CompilerWarning[] {
  if (!html.includes('href="')) return [];
  const { site, hrefs, elements, ids } = scanned(html, options);
  const carried = new Set<string>();
  for (let i = 0; i < ids.starts.length; i += 1) carried.add(decodeAttribute(valueOf(ID, html, ids, i)));
  if (site.judged.size > MOST_JUDGED) site.judged.clear();
  const warnings: CompilerWarning[] = [];
  const seen = new Set<string>();
  // The element a link sits in is the last one opened at or before it; the links come in document order.
  let owner = -1;
  let next = 0;
  for (let i = 0; i < hrefs.starts.length; i += 1) {
    const written = valueOf(HREF, html, hrefs, i);
    let judged = site.judged.get(written);
    if (judged === undefined) {
      judged = judge(site, written);
      site.judged.set(written, judged);
    }
    if (judged === null || seen.has(judged.href)) continue;
    let message: string;
    if ('anchor' in judged) {
      if (carried.has(judged.anchor)) continue;
      message = `The link to ${judged.href} leads nowhere: no element on this page has the id "${judged.anchor}". Give the element it should reach that id, or change the link.`;
    } else message = judged.message;
    seen.add(judged.href);
    while (next < elements.starts.length && elements.starts[next] <= hrefs.starts[i]) {
      owner = next;
      next += 1;
    }
    const elementId = owner < 0 ? null : (valueOf(ELEMENT, html, elements, owner) as ElementId);
    warnings.push({ code: 'dead-link', elementId, message });
  }
  return warnings;
}
