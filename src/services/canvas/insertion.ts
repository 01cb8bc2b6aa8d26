// An element added to the page as markup put into the shown page, instead of a whole new document: loading one
// means parsing, styling and laying out every element again, a third of a second on a page of thousands.
// Allowed only where the new document is the shown one with a run of whole elements put in at one place, plus
// rules the sheet override can append; anything else (a page script, which might have acted on the elements
// as the page loaded, a change anywhere else, markup the parser would read differently in place) loads the
// whole document.

import { endOfOpenTag } from '../../corpus/templateEscaping';
import { VOID_ELEMENTS } from '../../util/htmlTags';
import type { HostRequestBody, InsertPlace } from './bridgeMessages';
import { sharedPrefix, sharedSuffix, sheetOverride, type SheetOverride } from './sheetOverride';

export interface Insertion {
  /** The `data-el-id` of the element the markup goes into. */
  parent: string;
  place: InsertPlace;
  /** The sibling for `before` and `after`, the parent itself for `first` and `last`. */
  anchor: string;
  html: string;
  /** The new document's sheet when it changed, with the rules to append for it. */
  sheet: { css: string; append: SheetOverride } | null;
}

/** Elements the page would have to run, load on its own or parse apart: their markup loads the whole document. */
const REFUSED = new Set([
  'script',
  'style',
  'link',
  'meta',
  'base',
  'title',
  'iframe',
  'frame',
  'frameset',
  'object',
  'embed',
  'video',
  'audio',
  'template',
  'noscript',
  'svg',
  'math',
]);
/** Elements whose content is text up to their end tag. */
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes', 'noscript']);
/** Parents whose content the parser places by rules of their own (foster parenting, foreign content). */
const SPECIAL_PARENTS = new Set(['table', 'tbody', 'thead', 'tfoot', 'tr', 'select', 'colgroup', 'p', 'svg', 'math']);
/** Start tags that end an open paragraph: markup holding them under one is not what it reads as. */
const CLOSES_P = new Set(
  'address article aside blockquote details dialog div dl fieldset figcaption figure footer form h1 h2 h3 h4 h5 h6 header hgroup hr main menu nav ol p pre section table ul'.split(
    ' ',
  ),
);

const TOKEN = /<!--|<(\/?)([A-Za-z][A-Za-z0-9-]*)/g;
const ELEMENT_ID = /\sdata-el-id="([^"]*)"/;

interface Open {
  name: string;
  /** Where its start tag stands: its id is read only for the elements an insertion names. */
  tag: [number, number];
}

interface Walk {
  stack: Open[];
  /** The tag read last and where it ends: a start tag still open, or the end of a whole element. */
  last: { open: boolean; tag: [number, number]; end: number } | null;
  /** Elements begun at the outermost level. */
  outer: number;
  /** Text other than white space at the outermost level. */
  looseText: boolean;
  /** A refused element anywhere. */
  refused: boolean;
}

/**
 * The markup of `text` from `from` to `to` read as the parser builds elements, strictly: null for an end tag
 * that does not close the newest open element, a tag cut at `to`, or a paragraph another block would close.
 */
function walk(text: string, from: number, to: number): Walk | null {
  const out: Walk = { stack: [], last: null, outer: 0, looseText: false, refused: false };
  const { stack } = out;
  let at = from;
  const tokens = new RegExp(TOKEN.source, 'g');
  tokens.lastIndex = from;
  for (;;) {
    const m = tokens.exec(text);
    const next = m === null || m.index >= to ? to : m.index;
    if (stack.length === 0 && !out.looseText && text.slice(at, next).trim() !== '') out.looseText = true;
    if (m === null || m.index >= to) return out;
    if (m[0] === '<!--') {
      const close = text.indexOf('-->', m.index + 4);
      if (close < 0 || close + 3 > to) return null;
      at = close + 3;
    } else if (m[1] === '/') {
      const name = m[2].toLowerCase();
      const close = text.indexOf('>', m.index);
      const top = stack.pop();
      if (close < 0 || close + 1 > to || top === undefined || top.name !== name) return null;
      at = close + 1;
      out.last = { open: false, tag: top.tag, end: at };
    } else {
      const name = m[2].toLowerCase();
      const end = endOfOpenTag(text, m.index + m[0].length, to);
      if (end < 0) return null;
      if (stack.length > 0 && stack[stack.length - 1].name === 'p' && CLOSES_P.has(name)) return null;
      if (REFUSED.has(name)) out.refused = true;
      if (stack.length === 0) out.outer += 1;
      const tag: [number, number] = [m.index, end];
      at = end;
      if (RAW_TEXT.has(name)) {
        const close = new RegExp(`</${name}[\\s/>]`, 'ig');
        close.lastIndex = end;
        const found = close.exec(text);
        const closeEnd = found === null ? -1 : text.indexOf('>', found.index);
        if (closeEnd < 0 || closeEnd + 1 > to) return null;
        at = closeEnd + 1;
        out.last = { open: false, tag, end: at };
      } else if (VOID_ELEMENTS.has(name)) {
        out.last = { open: false, tag, end: at };
      } else {
        stack.push({ name, tag });
        out.last = { open: true, tag, end: at };
      }
    }
    tokens.lastIndex = at;
  }
}

/** The `data-el-id` of the start tag standing at `tag` in `text`. */
function idIn(text: string, [start, end]: [number, number]): string | null {
  return ELEMENT_ID.exec(text.slice(start, end))?.[1] ?? null;
}

/** The head's first plain sheet: where its text starts and ends. */
function sheetOf(doc: string): { from: number; end: number } | null {
  const start = doc.indexOf('<style>');
  const head = doc.indexOf('</head>');
  if (start < 0 || head < 0 || start > head) return null;
  const end = doc.indexOf('</style>', start);
  return end < 0 ? null : { from: start + '<style>'.length, end };
}

/** The markup `fragment` put into `text` at `at` as the DOM change it makes, or null when it is not one. */
function placeOf(text: string, at: number, fragment: string): Pick<Insertion, 'parent' | 'place' | 'anchor'> | null {
  const inner = walk(fragment, 0, fragment.length);
  if (inner === null || inner.stack.length > 0 || inner.outer === 0 || inner.looseText || inner.refused) return null;
  const body = text.indexOf('<body');
  if (body < 0 || body >= at) return null;
  const outer = walk(text, body, at);
  if (outer === null || outer.stack.length === 0) return null;
  if (outer.stack.some((open) => SPECIAL_PARENTS.has(open.name))) return null;
  const parent = outer.stack[outer.stack.length - 1];
  const parentId = idIn(text, parent.tag);
  if (parentId === null) return null;
  const last = outer.last;
  const lastId = last !== null && last.end === at ? idIn(text, last.tag) : null;
  if (last !== null && lastId !== null) {
    return last.open
      ? { parent: parentId, place: 'first', anchor: parentId }
      : { parent: parentId, place: 'after', anchor: lastId };
  }
  if (text.startsWith(`</${parent.name}>`, at)) return { parent: parentId, place: 'last', anchor: parentId };
  // The point must touch a tag: within text it would split a text node.
  if (text[at] !== '<' || !/[A-Za-z]/.test(text[at + 1] ?? '')) return null;
  const end = endOfOpenTag(text, at + 1);
  const sibling = end < 0 ? null : idIn(text, [at, end]);
  return sibling === null ? null : { parent: parentId, place: 'before', anchor: sibling };
}

/** How many places to the left an ambiguous insertion point is tried at. */
const SLIDES_TRIED = 4096;
/** How many of those points the document is read up to (each a read of the page's markup). */
const READS_TRIED = 3;

/**
 * The insertion that turns the shown document `before` into `after`, or null when the whole document must be
 * loaded: anything but whole elements put in at one place with only rules appendable after the sheet added.
 */
export function insertedFragment(before: string, after: string): Insertion | null {
  if (after.length <= before.length || /<script\b/i.test(after)) return null;
  const was = sheetOf(before);
  const now = sheetOf(after);
  if (was === null || now === null || was.from !== now.from) return null;
  if (before.slice(0, was.from) !== after.slice(0, now.from)) return null;
  const a = before.slice(was.end);
  const b = after.slice(now.end);
  const added = b.length - a.length;
  if (added <= 0) return null;
  const prefix = sharedPrefix(a, b, a.length);
  if (prefix + sharedSuffix(a, b, a.length - prefix) !== a.length) return null;

  // The same text put in at any of a run of points gives the same document (a new line and its indent before
  // the element or after it): each is tried, rightmost first, for the one that is an element boundary.
  let place: Pick<Insertion, 'parent' | 'place' | 'anchor'> | null = null;
  let at = prefix;
  let read = 0;
  for (let tried = 0; tried < SLIDES_TRIED && read < READS_TRIED; tried += 1) {
    const fragment = b.slice(at, at + added);
    const touches = b[at] === '<' || a[at - 1] === '>' || a[at] === '<';
    if (touches && /^\s*<[A-Za-z]/.test(fragment) && />\s*$/.test(fragment)) {
      read += 1;
      place = placeOf(a, at, fragment);
    }
    if (place !== null || at === 0 || b[at - 1] !== b[at - 1 + added]) break;
    at -= 1;
  }
  if (place === null) return null;

  const wasSheet = before.slice(was.from, was.end);
  const nowSheet = after.slice(now.from, now.end);
  let sheet: Insertion['sheet'] = null;
  if (wasSheet !== nowSheet) {
    const append = sheetOverride(wasSheet, nowSheet);
    if (append === null) return null;
    sheet = { css: nowSheet, append };
  }
  return { ...place, html: b.slice(at, at + added), sheet };
}

/** The request that hands the insertion to the shown page. */
export function insertRequest(requestId: number, insertion: Insertion): HostRequestBody {
  const { parent, place, anchor, html, sheet } = insertion;
  const request = { kind: 'insert' as const, requestId, parent, place, anchor, html };
  if (sheet === null) return request;
  const { own, later, ids } = sheet.append;
  return { ...request, css: sheet.css, append: own, later, ids };
}
