// The HTML pass: one page's element tree as an indented body fragment. Every element carries its rule's
// class and its stable id, the attributes its type declares and its own content; placed snippets carry
// their record's markup with their children inside. Defects become warnings and the page is still written.

import { boundHandlerEndpoint } from './formEndpoint';
import { BACKEND_CARRIED_ROLES } from '../corpus/snippetNeeds';
import { escapeHtmlAttribute, escapeHtmlText, hasForbiddenUrlScheme } from '../corpus/templateEscaping';
import type { ElementType } from '../ir/ids';
import { hasOwn, isPlainRecord } from '../ir/own';
import type { Element, ElementTree } from '../ir/types';
import { classNameFor, findElement } from '../ir/walk';
import { indentOf, warn } from './context';
import { fieldsBlock, raiseFormWarnings, declaredFields, hasDeclaredFields } from './htmlForms';
import { snippetContent, type EmittedChild } from './htmlSnippet';
import { joinNonEmptyLines } from './joinText';
import { relativePageHref } from './navigation';
import { iconFacts, iconGeometryKey, paintAttributes } from './pageAssets';
import { isSoundPage, pageElements } from './pageWalk';
import { fromRoot, projectAssetSrc } from './references';
import type { CompilerWarning, EmitContext } from './types';

const TAGS: Record<ElementType, string> = {
  div: 'div',
  section: 'section',
  nav: 'nav',
  header: 'header',
  footer: 'footer',
  main: 'main',
  text: 'p',
  button: 'button',
  image: 'img',
  list: 'ul',
  form: 'form',
  snippet: 'div',
  divider: 'hr',
  icon: 'svg',
  video: 'video',
  link: 'a',
};

const VOID_TYPES: ReadonlySet<string> = new Set(['image', 'divider']);
const EXAMPLE_ADDRESS = 'https://example.com/about';

type Props = Record<string, unknown>;

/** The element's props: a record on every tree the compile reads (the door and `compilableTree` see to it). */
function propsOf(element: Element): Props {
  return element.props as Props;
}

function textProp(props: Props, key: string): string {
  const value = props[key];
  return typeof value === 'string' ? value : '';
}

function tagOf(element: Element, context: EmitContext): string {
  if (element.type === 'list') {
    const ordered = propsOf(element).ordered;
    if (typeof ordered !== 'boolean') {
      warn(context, 'malformed-props', element.id, `List ${element.id} has no ordered flag, so it emits as <ul>.`);
    }
    return ordered === true ? 'ol' : 'ul';
  }
  return hasOwn(TAGS, element.type) ? TAGS[element.type] : 'div';
}

/** One URL attribute, or nothing (with a warning) when its value would run script. */
function urlAttribute(context: EmitContext, element: Element, attribute: string, field: string, value: string): string {
  if (hasForbiddenUrlScheme(value)) {
    warn(
      context,
      'forbidden-url-scheme',
      element.id,
      `${element.id} has a ${field} that uses a URL scheme the browser would run (${value.slice(0, 60)}), so the ${field} was not written. Type an ordinary address, such as ${EXAMPLE_ADDRESS}.`,
    );
    return '';
  }
  return ` ${attribute}="${escapeHtmlAttribute(value)}"`;
}

function linkHref(context: EmitContext, props: Props): string {
  const target = textProp(props, 'targetPageId').trim();
  const href = textProp(props, 'href');
  if (target === '') return href;
  const pages = Array.isArray(context.options.pages) ? context.options.pages : [];
  const to = pages.find((page) => page.id === target);
  if (to === undefined) return href;
  const from = pages.find((page) => page.id === context.options.currentPageId);
  return relativePageHref(from, to);
}

function spriteSymbolFor(context: EmitContext, key: string): string | null {
  const plans = context.options.siteAssets?.spriteSymbols;
  if (!Array.isArray(plans)) return null;
  return plans.find((plan) => plan.key === key)?.id ?? null;
}

function iconGeometry(context: EmitContext, key: string) {
  const map = context.options.siteAssets?.iconGeometry;
  return map !== undefined && map !== null && hasOwn(map, key) ? map[key] : undefined;
}

function attributes(element: Element, context: EmitContext): string {
  const props = propsOf(element);
  const instance = context.snippetCss.instanceClasses.get(element.id);
  let out = ` class="${escapeHtmlAttribute(classNameFor(element.id))}${instance === undefined ? '' : ` ${instance}`}"`;
  out += ` data-el-id="${escapeHtmlAttribute(element.id)}"`;
  const mapped = context.options.siteAssets?.projectAssetSrcs;
  switch (element.type) {
    case 'button':
      out += ` type="${escapeHtmlAttribute(textProp(props, 'buttonType') || 'button')}"`;
      break;
    case 'icon': {
      const { name, variant } = iconFacts(element);
      const geometry = iconGeometry(context, iconGeometryKey(name, variant));
      if (geometry !== undefined)
        out += ` viewBox="${escapeHtmlAttribute(String(geometry.viewBox))}"${paintAttributes(geometry.fillMode)}`;
      out += ' width="1em" height="1em"';
      break;
    }
    case 'image':
      out += urlAttribute(
        context,
        element,
        'src',
        'source',
        projectAssetSrc(textProp(props, 'src'), context.rootPrefix, mapped),
      );
      out += ` alt="${escapeHtmlAttribute(textProp(props, 'alt'))}"`;
      break;
    case 'form': {
      // An empty action submits to the page itself, exactly as no action does, and is not valid markup.
      // A form bound to a handler and given no action of its own posts to the handler when no script runs.
      const bound = boundHandlerEndpoint(element, context);
      const own = textProp(props, 'action');
      const action = own === '' && bound !== null ? fromRoot(bound.url, context.rootPrefix) : own;
      if (action !== '') out += urlAttribute(context, element, 'action', 'action', action);
      out += ` method="${escapeHtmlAttribute(textProp(props, 'method'))}"`;
      // The page's script checks declared fields and shows their sentences in the errors region; the
      // browser's own check would stop the submit before the script ever saw it.
      if (hasDeclaredFields(element)) out += ' novalidate';
      const success = textProp(props, 'successUrl');
      if (success.trim() !== '') {
        out += urlAttribute(
          context,
          element,
          'data-mx-success',
          'success address',
          fromRoot(success, context.rootPrefix),
        );
      }
      break;
    }
    case 'video': {
      // A video without a source is an empty player; an empty src would fetch the page itself.
      const src = textProp(props, 'src');
      if (src !== '')
        out += urlAttribute(context, element, 'src', 'source', projectAssetSrc(src, context.rootPrefix, mapped));
      const poster = textProp(props, 'poster');
      if (poster !== '')
        out += urlAttribute(context, element, 'poster', 'poster', projectAssetSrc(poster, context.rootPrefix, mapped));
      for (const flag of ['controls', 'autoplay', 'loop', 'muted']) if (props[flag] === true) out += ` ${flag}`;
      break;
    }
    case 'link':
      out += urlAttribute(context, element, 'href', 'link target', linkHref(context, props));
      break;
    case 'snippet':
      out += ` data-snippet="${escapeHtmlAttribute(typeof element.snippetId === 'string' ? element.snippetId : '')}"`;
      break;
    default:
      break;
  }
  return out;
}

function raiseElementWarnings(element: Element, context: EmitContext): void {
  if (hasOwn(element, 'mobile') && element.mobile !== undefined) {
    const mobile: unknown = element.mobile;
    const style = isPlainRecord(mobile) ? mobile.style : undefined;
    if (!isPlainRecord(style)) {
      warn(
        context,
        'malformed-props',
        element.id,
        `${element.id} declares a mobile override this compile cannot read, so it emits without one.`,
      );
    } else if (Object.keys(style).length > 0) {
      warn(context, 'mobile-override-not-emitted', element.id, `${element.id} declares a mobile style override.`);
    }
  }
  for (const requirement of Array.isArray(element.requires) ? element.requires : []) {
    if (!isPlainRecord(requirement) || typeof requirement.role !== 'string') continue;
    // A handler placed before its backend's own server roles landed satisfied still carries them unanswered.
    if (context.carriedRoles.has(requirement.role) || BACKEND_CARRIED_ROLES.has(requirement.role)) continue;
    warn(
      context,
      'unsatisfied-requirement',
      element.id,
      `${element.id} requires ${requirement.role}: ${String(requirement.reason ?? '')}`,
    );
  }
  const props = propsOf(element);
  if (element.type === 'image' && textProp(props, 'src').trim() === '') {
    warn(context, 'empty-image-src', element.id, `${element.id} has no src, so the image cannot load.`);
  }
  if (element.type === 'icon') {
    const { name, variant } = iconFacts(element);
    const key = iconGeometryKey(name, variant);
    if (name.trim() === '') {
      warn(
        context,
        'unresolved-icon-name',
        element.id,
        `${element.name} (${element.id}) has no icon chosen, so it draws an empty box. Choose an icon in the properties panel.`,
      );
    } else if (iconGeometry(context, key) === undefined && spriteSymbolFor(context, key) === null) {
      warn(
        context,
        'unresolved-icon-name',
        element.id,
        `${element.name} (${element.id}) names ${name} (${variant}), which is not in the bundled icon set, so it draws an empty box. Choose an icon the set ships.`,
      );
    }
  }
}

function iconShapes(element: Element, context: EmitContext): string {
  const { name, variant } = iconFacts(element);
  const key = iconGeometryKey(name, variant);
  const symbol = name.trim() === '' ? null : spriteSymbolFor(context, key);
  if (symbol !== null) return `<use href="#${escapeHtmlAttribute(symbol)}"></use>`;
  const geometry = iconGeometry(context, key);
  return geometry !== undefined && Array.isArray(geometry.elements) ? geometry.elements.join('') : '';
}

function indentLines(text: string, pad: string): string {
  return text
    .split('\n')
    .map((line) => (line === '' ? line : `${pad}${line}`))
    .join('\n');
}

/** A leaf's own text, its lines at depth d+1. */
function ownText(element: Element, context: EmitContext, innerPad: string): string {
  const props = propsOf(element);
  switch (element.type) {
    case 'text':
      return escapeHtmlText(textProp(props, 'content'));
    case 'button':
    case 'link':
      return escapeHtmlText(textProp(props, 'label'));
    case 'list': {
      const items = props.items;
      if (!Array.isArray(items)) {
        warn(context, 'malformed-props', element.id, `List ${element.id} has no items array, so it emits as empty.`);
        return '';
      }
      return items
        .map((item) => `${innerPad}<li>${escapeHtmlText(typeof item === 'string' ? item : String(item))}</li>`)
        .join('\n');
    }
    default:
      return '';
  }
}

interface Frame {
  element: Element;
  depth: number;
  next: number;
  /**
   * The children's markups, for an element written whole (one that holds no child written into the page's
   * pieces); made when its first child is written, so most elements carry none.
   */
  children: EmittedChild[] | null;
  /** The element's place in document order. */
  at: number;
  /**
   * Where in the page's pieces the element's markup begins (its opening text is written there once it is
   * known), or -1 when its markup is written whole and handed to its parent.
   */
  slot: number;
  /** How many of its children are written into the pieces after it. */
  written: number;
  /** The length of what is written after its opening text so far: its children and the line feeds between. */
  length: number;
}

/**
 * What the markup pass wrote and raised for each element of a sound page, by its place in document order: a
 * recompile writes an edited element and its ancestors again from it. An element's markup is its span of
 * `page` (`starts`, `ends`) unless `own` holds it: an element inside a placed record, which is written into
 * the record's markup rather than as it stands, and every element a recompile wrote again. Kept as spans, a
 * large page's compile carries one text rather than the pieces of every element's markup. `events` lists the
 * places in the order their warnings were raised: p when element p was reached, ~p when it was written.
 * `raised` is where in the compile's raised warnings the elements' own warnings begin and end; `whole` says
 * every warning between those two points belongs to an element (no missing child was met).
 */
export interface MarkupRecord {
  /** How many elements the record holds, places 0 to count - 1. */
  count: number;
  page: string;
  starts: Int32Array;
  ends: Int32Array;
  own: (string | undefined)[];
  depths: number[];
  reached: CompilerWarning[][];
  written: CompilerWarning[][];
  events: number[];
  raised: { from: number; to: number };
  whole: boolean;
}

/** The markup of the element at a place of the record. */
export function markupAt(record: MarkupRecord, at: number): string {
  return record.own[at] ?? record.page.slice(record.starts[at], record.ends[at]);
}

const NO_WARNINGS: CompilerWarning[] = [];
const NO_CHILDREN: readonly EmittedChild[] = [];

/** The warnings an element raises when the walk reaches it (before its children). */
export function reachElement(element: Element, context: EmitContext): void {
  raiseElementWarnings(element, context);
}

/** One element's markup at its depth, its children's markups given. */
export function writeElement(element: Element, depth: number, children: EmittedChild[], context: EmitContext): string {
  return compose(
    { element, depth, next: 0, children, at: -1, slot: -1, written: 0, length: 0 },
    context,
    false,
  ) as string;
}

/** An element's own text before and after its children's markup, which stands between them as written. */
interface Shell {
  open: string;
  close: string;
}

/** Whether an element's children stand in its markup as they are written: not a placed record's, a void element's or an icon's. */
function holdsChildrenAsWritten(element: Element): boolean {
  return element.type !== 'snippet' && element.type !== 'icon' && !VOID_TYPES.has(element.type);
}

/**
 * Writes one element once its children are written: its whole markup from `frame.children`, or, when
 * `around` (its children were written into the page's pieces, and at least one was), the shell they stand in.
 * The element's own text is joined flat; its children's markup is never copied here.
 */
function compose(frame: Frame, context: EmitContext, around: boolean): string | Shell {
  const { element, depth } = frame;
  const indent = indentOf(context);
  const pad = indent.repeat(depth);
  const tag = tagOf(element, context);
  const attrs = attributes(element, context);
  if (VOID_TYPES.has(element.type)) return [pad, '<', tag, attrs, '>'].join('');
  if (element.type === 'icon') return [pad, '<svg', attrs, '>', iconShapes(element, context), '</svg>'].join('');
  if (element.type === 'snippet') {
    const content = snippetContent(element, frame.children ?? NO_CHILDREN, context);
    return content === ''
      ? [pad, '<div', attrs, '></div>'].join('')
      : `${[pad, '<div', attrs, '>\n'].join('')}${content}\n${pad}</div>`;
  }
  const fields = declaredFields(element).length > 0 ? fieldsBlock(element, indent.repeat(depth + 1), indent) : '';
  if (around) {
    return {
      open:
        fields === '' ? [pad, '<', tag, attrs, '>\n'].join('') : [pad, '<', tag, attrs, '>\n', fields, '\n'].join(''),
      close: ['\n', pad, '</', tag, '>'].join(''),
    };
  }
  const parts = (frame.children ?? NO_CHILDREN).map((child) => child.markup);
  if (fields !== '') parts.unshift(fields);
  const content = joinNonEmptyLines(parts);
  if (content !== '')
    return `${[pad, '<', tag, attrs, '>\n'].join('')}${content}${['\n', pad, '</', tag, '>'].join('')}`;
  const innerPad = indent.repeat(depth + 1);
  const text = ownText(element, context, innerPad);
  if (text === '') return [pad, '<', tag, attrs, '></', tag, '>'].join('');
  if (!text.includes('\n')) return [pad, '<', tag, attrs, '>', text, '</', tag, '>'].join('');
  const body = element.type === 'list' ? text : indentLines(text, innerPad);
  return [pad, '<', tag, attrs, '>\n', body, '\n', pad, '</', tag, '>'].join('');
}

function childIds(element: Element): unknown[] {
  return Array.isArray(element.children) ? element.children : [];
}

/**
 * The body fragment, or the empty text when the root is missing. The walk keeps its own stack, so a deep
 * tree read from disk cannot overflow the call stack, and writes each element once however often it is
 * listed. Each element's own text is written once into a list of pieces in document order (its opening text
 * into a place kept for it when the walk reached it, its closing text after its children), and the pieces are
 * joined once: the markup is not built up element by element as a chain of several pieces per element, which
 * on a large page the collector carried, and copied, until the whole was read. (Joining an element's pieces
 * as soon as it is written held fewer of them, but copied the page's markup twice, slower on every page.)
 * Only an element whose children stand inside other text (a placed record's markup) is written whole from
 * theirs.
 */
export function emitHtml(tree: ElementTree, context: EmitContext, record: MarkupRecord | null = null): string {
  const root = findElement(tree, tree.root);
  if (root === null) {
    warn(context, 'root-missing', null, `The tree names ${String(tree.root)} as its root and has no such element.`);
    return '';
  }
  raiseFormWarnings(tree, context);
  // A page whose walk met every element once cannot list one twice; only another page needs the record.
  const written = isSoundPage(tree) ? null : new Set<string>([root.id]);
  // On such a page the walk meets the elements in the order the compile's kept walk lists them, so the next
  // child is read from that list rather than looked up in the element map, which on a large page missed the
  // cache on nearly every look-up.
  const order = written === null ? pageElements(tree) : null;
  // Each element's warnings are kept only for a sound page whose compile keeps what it raised.
  const keep = record !== null && order !== null && context.raised !== undefined ? record : null;
  const raised = context.raised ?? [];
  // Each kept element written into the pieces: its parent's place, where it begins after its parent's opening
  // text, the length of its own opening text and of its whole markup (-1: written whole, kept in `own`).
  const count = keep === null ? 0 : (order?.length ?? 0);
  const parents = new Int32Array(count);
  const offsets = new Int32Array(count);
  const opens = new Int32Array(count);
  const lengths = new Int32Array(count).fill(-1);
  if (keep !== null) {
    keep.raised.from = raised.length;
    keep.own = new Array<string | undefined>(count);
  }
  const pieces: string[] = [''];
  let places = 0;
  let settled = raised.length;
  const reach = (element: Element, at: number) => {
    if (keep === null) return raiseElementWarnings(element, context);
    if (raised.length !== settled) keep.whole = false;
    const from = raised.length;
    raiseElementWarnings(element, context);
    keep.reached[at] = raised.length === from ? NO_WARNINGS : raised.slice(from);
    keep.events.push(at);
    settled = raised.length;
  };
  reach(root, 0);
  places = 1;
  const stack: Frame[] = [{ element: root, depth: 0, next: 0, children: null, at: 0, slot: 0, written: 0, length: 0 }];
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    const ids = childIds(top.element);
    if (top.next < ids.length) {
      const id = ids[top.next];
      top.next += 1;
      const listed = order?.[places];
      const child =
        listed !== undefined && listed.id === id ? listed : typeof id === 'string' ? findElement(tree, id) : null;
      if (child === null) {
        warn(
          context,
          'unknown-child',
          top.element.id,
          `${top.element.id} lists ${String(id)} as a child and it is not in the tree.`,
        );
        continue;
      }
      if (written !== null) {
        if (written.has(child.id)) continue;
        written.add(child.id);
      }
      const at = places;
      places += 1;
      reach(child, at);
      const depth = top.element.type === 'snippet' ? 0 : top.depth + 1;
      let slot = -1;
      if (top.slot >= 0 && holdsChildrenAsWritten(top.element)) {
        // Every markup is non-empty, so one line feed stands between two children.
        if (top.written > 0) {
          pieces.push('\n');
          top.length += 1;
        }
        top.written += 1;
        if (at < count) {
          parents[at] = top.at;
          offsets[at] = top.length;
        }
        slot = pieces.length;
        pieces.push('');
      }
      stack.push({ element: child, depth, next: 0, children: null, at, slot, written: 0, length: 0 });
      continue;
    }
    stack.pop();
    let text: string | Shell;
    const around = top.written > 0;
    if (keep === null) text = compose(top, context, around);
    else {
      if (raised.length !== settled) keep.whole = false;
      const from = raised.length;
      text = compose(top, context, around);
      keep.written[top.at] = raised.length === from ? NO_WARNINGS : raised.slice(from);
      keep.depths[top.at] = top.depth;
      keep.events.push(~top.at);
      settled = raised.length;
    }
    if (top.slot < 0) {
      const markup = text as string;
      if (keep !== null) keep.own[top.at] = markup;
      (stack[stack.length - 1].children ??= []).push({ element: top.element, markup });
      continue;
    }
    let length: number;
    if (typeof text === 'string') {
      pieces[top.slot] = text;
      length = text.length;
      if (top.at < count) opens[top.at] = 0;
    } else {
      pieces[top.slot] = text.open;
      pieces.push(text.close);
      length = text.open.length + top.length + text.close.length;
      if (top.at < count) opens[top.at] = text.open.length;
    }
    if (top.at < count) lengths[top.at] = length;
    if (stack.length > 0) stack[stack.length - 1].length += length;
  }
  const markup = pieces.length === 1 ? pieces[0] : pieces.join('');
  if (keep !== null) {
    if (raised.length !== settled) keep.whole = false;
    keep.raised.to = raised.length;
    keep.count = places;
    keep.page = markup;
    keep.starts = new Int32Array(places);
    keep.ends = new Int32Array(places);
    keep.ends[0] = markup.length;
    // Parents come before their children in document order: each span from its parent's.
    for (let at = 1; at < places; at += 1) {
      if (lengths[at] < 0) continue;
      const parent = parents[at];
      keep.starts[at] = keep.starts[parent] + opens[parent] + offsets[at];
      keep.ends[at] = keep.starts[at] + lengths[at];
    }
  }
  return markup;
}

/** An empty record for `emitHtml` to fill. */
export function markupRecord(): MarkupRecord {
  const none = new Int32Array(0);
  return {
    count: 0,
    page: '',
    starts: none,
    ends: none,
    own: [],
    depths: [],
    reached: [],
    written: [],
    events: [],
    raised: { from: 0, to: 0 },
    whole: true,
  };
}
