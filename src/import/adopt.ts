// Adoption: hand-written HTML read back into the page's element tree. It adopts what the element model holds
// (containers, text, buttons, images, lists, forms) and names every piece it cannot hold instead of dropping
// it quietly. The result replaces everything under the page's root; the bindings the replacement takes with
// it are listed, stripped and retired, and so are the ids of the elements it removes, so neither is ever
// minted again. Pure apart from the platform's HTML parser, which reads the markup into an inert document:
// nothing in it runs, loads or reaches the editor's page.

import { asManualBinding } from '../ir/bindingTree';
import { PersistentMap } from '../ir/elementMap';
import { ELEMENT_PREFIX, makeElementId, type ElementType } from '../ir/ids';
import { cssValueRunsScript } from '../ir/tokens';
import type { Binding, BindingId, BindingRemoval, Element, ElementId, ElementTree, StyleMap } from '../ir/types';
import { compareCodePoints, MAX_NESTING_DEPTH, walkTree } from '../ir/walk';

export const TAG_TO_TYPE: Readonly<Record<string, ElementType>> = {
  div: 'div',
  section: 'section',
  nav: 'nav',
  header: 'header',
  footer: 'footer',
  main: 'main',
  button: 'button',
  img: 'image',
  ul: 'list',
  ol: 'list',
  form: 'form',
};

export const TEXT_TAGS: ReadonlySet<string> = new Set([
  'p',
  'span',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'strong',
  'em',
  'small',
  'label',
  'blockquote',
  'li',
  'figcaption',
  'td',
  'th',
]);

export const RAW_TEXT_TAGS: ReadonlySet<string> = new Set(['script', 'style']);

/** The most markup one adoption reads: a bigger paste is refused before the parser sees it. */
export const ADOPT_MARKUP_LIMIT = 4_000_000;
/** How deep the parsed markup is followed; what lies deeper is listed, not adopted. */
export const ADOPT_MARKUP_DEPTH = 512;
/** The most elements one adoption creates. */
export const ADOPT_ELEMENT_LIMIT = 10_000;

export interface NotAdoptedItem {
  tag: string;
  /** The first 60 characters of the element's outer HTML. */
  excerpt: string;
  reason: string;
}

export interface TreeDiffChange {
  kind: 'added' | 'removed' | 'changed';
  elementId: ElementId;
  description: string;
}

export interface AdoptionDraft {
  tree: ElementTree | null;
  changes: TreeDiffChange[];
  notAdopted: NotAdoptedItem[];
  removedBindings: BindingRemoval[];
}

export const NOTHING_TO_ADOPT = 'There is no markup to adopt.';

export function tooLargeSentence(length: number): string {
  const megabytes = (length / 1_000_000).toFixed(1);
  return `The markup is ${megabytes} million characters long, more than the ${ADOPT_MARKUP_LIMIT / 1_000_000} million one adoption reads, so nothing was adopted. Paste a smaller part of the page.`;
}

/** The refusal of a paste too big to take into the paste field at all. */
export function pasteTooLargeSentence(length: number): string {
  const megabytes = (length / 1_000_000).toFixed(1);
  return `The paste is ${megabytes} million characters long, more than the ${ADOPT_MARKUP_LIMIT / 1_000_000} million one adoption reads, so it was not taken. Paste a smaller part of the page.`;
}

function emptyDraft(reason: string): AdoptionDraft {
  return { tree: null, changes: [], notAdopted: [{ tag: 'text', excerpt: '', reason }], removedBindings: [] };
}

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;
const COMMENT_NODE = 8;

/**
 * The markup read as the content of a body element, by the parser of a document that has no window and no
 * scripting: no script runs, no handler fires and nothing is fetched. The body start tag first keeps even a
 * leading style or title inside the body, where it is listed.
 */
function parseBody(markup: string): HTMLElement {
  return new DOMParser().parseFromString(`<!doctype html><body>${markup}`, 'text/html').body;
}

/** Text beyond this is never needed: names take 24 characters, and a bigger text is a paste's runaway. */
const TEXT_READ_LIMIT = 100_000;
const EXCERPT_LENGTH = 60;
const VOID_TAGS: ReadonlySet<string> = new Set([
  'area',
  'base',
  'br',
  'col',
  'embed',
  'hr',
  'img',
  'input',
  'link',
  'meta',
  'source',
  'track',
  'wbr',
]);
const RAW_SERIALISED: ReadonlySet<string> = new Set([
  'script',
  'style',
  'xmp',
  'iframe',
  'noembed',
  'noframes',
  'plaintext',
]);

/**
 * The node's text content, trimmed, read without recursion: a parser may hand over markup nested thousands
 * of levels deep, deeper than a recursive reader's stack.
 */
function trimmedText(node: Node): string {
  if (node.nodeType === TEXT_NODE) return (node.textContent ?? '').trim();
  let out = '';
  const stack: Node[] = [node];
  while (stack.length > 0 && out.length < TEXT_READ_LIMIT) {
    const current = stack.pop() as Node;
    if (current.nodeType === TEXT_NODE) {
      out += current.textContent ?? '';
      continue;
    }
    const children = current.childNodes;
    for (let i = children.length - 1; i >= 0; i -= 1) stack.push(children[i]);
  }
  return out.trim();
}

/**
 * The first `length` characters of the node's trimmed text content, reading only as much text as that needs:
 * a name is cut short, and a container's whole text is the text of everything it holds.
 */
function textStart(node: Node, length: number): string {
  let out = '';
  const stack: Node[] = [node];
  while (stack.length > 0) {
    const current = stack.pop() as Node;
    if (current.nodeType === TEXT_NODE) {
      out += current.textContent ?? '';
      // Once a non-blank character lies past the cut, the trimmed text is longer than the cut and its
      // start is known.
      const start = out.length - out.trimStart().length;
      if (out.length >= TEXT_READ_LIMIT || (out.length > start + length && out.slice(start + length).trim() !== ''))
        break;
      continue;
    }
    const children = current.childNodes;
    for (let i = children.length - 1; i >= 0; i -= 1) stack.push(children[i]);
  }
  return out.trim().slice(0, length);
}

function escapeText(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/\u00a0/g, '&nbsp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;');
}

function escapeAttribute(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/\u00a0/g, '&nbsp;')
    .replace(/"/g, '&quot;');
}

/**
 * The first characters of a node's outer HTML, serialised as the platform does, but without recursion and
 * stopping once enough is written.
 */
function outerHtmlStart(node: Node, length: number): string {
  let out = '';
  // An entry is a node to open, or the closing text of an element already opened.
  const stack: Array<Node | string> = [node];
  while (stack.length > 0 && out.length < length) {
    const entry = stack.pop() as Node | string;
    if (typeof entry === 'string') {
      out += entry;
      continue;
    }
    if (entry.nodeType === TEXT_NODE) {
      const parent = entry.parentNode as globalThis.Element | null;
      const raw =
        parent !== null && parent.nodeType === ELEMENT_NODE && RAW_SERIALISED.has(parent.tagName.toLowerCase());
      out += raw ? (entry.textContent ?? '') : escapeText(entry.textContent ?? '');
      continue;
    }
    if (entry.nodeType === COMMENT_NODE) {
      out += `<!--${entry.textContent ?? ''}-->`;
      continue;
    }
    if (entry.nodeType !== ELEMENT_NODE) continue;
    const element = entry as globalThis.Element;
    const tag = element.tagName.toLowerCase();
    out += `<${tag}`;
    for (const attribute of Array.from(element.attributes))
      out += ` ${attribute.name}="${escapeAttribute(attribute.value)}"`;
    out += '>';
    if (VOID_TAGS.has(tag)) continue;
    stack.push(`</${tag}>`);
    const children = element.childNodes;
    for (let i = children.length - 1; i >= 0; i -= 1) stack.push(children[i]);
  }
  return out.slice(0, length);
}

function inlineStyle(element: globalThis.Element): StyleMap {
  const style: StyleMap = {};
  // Reading the style object builds a declaration block even for an element with no style attribute.
  if (!element.hasAttribute('style')) return style;
  const declared = (element as HTMLElement).style;
  if (declared === undefined || declared === null) return style;
  for (let i = 0; i < declared.length; i += 1) {
    const property = declared.item(i);
    const value = declared.getPropertyValue(property).trim();
    // A value that would run script never reaches the page.
    if (value === '' || cssValueRunsScript(value)) continue;
    style[property] = value;
  }
  return style;
}

interface Adopter {
  elements: Element[];
  notAdopted: NotAdoptedItem[];
  retired: ReadonlySet<string>;
  /** Per parent id and prefix: the ordinals handed out. */
  ordinals: Map<string, number>;
  cutForCount: boolean;
}

function listItem(tag: string, node: Node, reason: string): NotAdoptedItem {
  const excerpt =
    node.nodeType === ELEMENT_NODE ? outerHtmlStart(node, EXCERPT_LENGTH) : trimmedText(node).slice(0, EXCERPT_LENGTH);
  return { tag, excerpt, reason };
}

function mintId(state: Adopter, parent: ElementId, type: ElementType): ElementId {
  const prefix = ELEMENT_PREFIX[type];
  const key = `${parent}\u0000${prefix}`;
  let ordinal = state.ordinals.get(key) ?? 0;
  let id: ElementId;
  // The ordinal the tree operations would give, skipping ids the page retired.
  do {
    ordinal += 1;
    id = makeElementId(prefix, parent, ordinal);
  } while (state.retired.has(id));
  state.ordinals.set(key, ordinal);
  return id;
}

function propsFor(type: ElementType, element: globalThis.Element): Record<string, unknown> {
  switch (type) {
    case 'button':
      return { label: trimmedText(element), buttonType: 'button' };
    case 'image':
      return { src: element.getAttribute('src') ?? '', alt: element.getAttribute('alt') ?? '' };
    case 'list':
      return {
        items: [...element.querySelectorAll('li')].map((li) => trimmedText(li)),
        ordered: element.tagName.toLowerCase() === 'ol',
      };
    case 'form':
      return {
        action: element.getAttribute('action') ?? '',
        method: element.getAttribute('method') === 'post' ? 'post' : 'get',
      };
    default:
      return {};
  }
}

function make(
  state: Adopter,
  parent: ElementId,
  type: ElementType,
  name: string,
  props: Record<string, unknown>,
  style: StyleMap,
): Element {
  const element = {
    id: mintId(state, parent, type),
    name,
    type,
    kind: 'flow',
    params: {},
    style,
    children: [],
    parent,
    bindings: [],
    requires: [],
    props,
  } as unknown as Element;
  state.elements.push(element);
  return element;
}

/**
 * Adopts the nodes under `parent`, appending the adopted ids to `into`. `depth` is the adopted elements'
 * depth below the root; `markupDepth` how deep the parser's tree has been followed.
 */
function adoptNodes(
  state: Adopter,
  nodes: NodeListOf<ChildNode> | ChildNode[],
  parent: ElementId,
  into: ElementId[],
  depth: number,
  markupDepth: number,
): void {
  for (const node of Array.from(nodes)) {
    if (node.nodeType !== TEXT_NODE && node.nodeType !== ELEMENT_NODE) continue;
    if (state.elements.length >= ADOPT_ELEMENT_LIMIT) {
      if (!state.cutForCount) {
        state.cutForCount = true;
        state.notAdopted.push(
          listItem(
            node.nodeType === ELEMENT_NODE ? (node as globalThis.Element).tagName.toLowerCase() : 'text',
            node,
            `The markup holds more than ${ADOPT_ELEMENT_LIMIT} elements; this and everything after it was left out.`,
          ),
        );
      }
      return;
    }
    if (node.nodeType === TEXT_NODE) {
      const text = trimmedText(node);
      if (text === '') continue;
      if (depth > MAX_NESTING_DEPTH) {
        state.notAdopted.push(
          listItem(
            'text',
            node,
            `A page nests elements at most ${MAX_NESTING_DEPTH} levels deep; this text sits deeper, so it was left out.`,
          ),
        );
        continue;
      }
      into.push(make(state, parent, 'text', text.slice(0, 24), { content: text }, {}).id);
      continue;
    }
    const element = node as globalThis.Element;
    const tag = element.tagName.toLowerCase();
    if (RAW_TEXT_TAGS.has(tag)) {
      state.notAdopted.push(
        listItem(tag, element, `The IR has no ${tag} element; its code was left out rather than shown as page text.`),
      );
      continue;
    }
    if (markupDepth >= ADOPT_MARKUP_DEPTH) {
      state.notAdopted.push(
        listItem(
          tag,
          element,
          `The markup nests deeper than ${ADOPT_MARKUP_DEPTH} levels; this and what it holds were left out.`,
        ),
      );
      continue;
    }
    const textTag = TEXT_TAGS.has(tag) && element.children.length === 0;
    const type = textTag ? 'text' : Object.hasOwn(TAG_TO_TYPE, tag) ? TAG_TO_TYPE[tag] : null;
    if (type !== null && depth > MAX_NESTING_DEPTH) {
      state.notAdopted.push(
        listItem(
          tag,
          element,
          `A page nests elements at most ${MAX_NESTING_DEPTH} levels deep; this ${tag} sits deeper, so it and what it holds were left out.`,
        ),
      );
      continue;
    }
    if (type === 'text') {
      const text = trimmedText(element);
      into.push(make(state, parent, 'text', text.slice(0, 24), { content: text }, inlineStyle(element)).id);
      continue;
    }
    if (type !== null) {
      const name = element.getAttribute('aria-label') ?? textStart(element, 24);
      const adopted = make(state, parent, type, name, propsFor(type, element), inlineStyle(element));
      into.push(adopted.id);
      adoptNodes(state, element.childNodes, adopted.id, adopted.children, depth + 1, markupDepth + 1);
      continue;
    }
    // Not adopted itself: what it wraps takes its place, in the same sibling list.
    const hadChildren = element.childNodes.length > 0;
    adoptNodes(state, element.childNodes, parent, into, depth, markupDepth + 1);
    state.notAdopted.push(
      listItem(
        tag,
        element,
        hadChildren
          ? `The IR has no ${tag} element; what it wrapped was adopted, but the ${tag} itself was left out.`
          : `The IR has no ${tag} element; its markup would be lost.`,
      ),
    );
  }
}

function bindingsOf(element: Element | undefined): Binding[] {
  return element !== undefined && Array.isArray(element.bindings) ? element.bindings : [];
}

function referenced(binding: Binding): string[] {
  const trigger = binding.trigger?.element;
  const targets = Array.isArray(binding.targets) ? binding.targets : [];
  return typeof trigger === 'string' ? [trigger, ...targets] : [...targets];
}

/** The current tree's elements in document order, then any the walk does not reach, in saved order. */
function documentOrder(tree: ElementTree): Element[] {
  const walked = walkTree(tree);
  const seen = new Set(walked.map((element) => element.id));
  return [...walked, ...tree.elements.values().filter((element) => !seen.has(element.id))];
}

/**
 * The draft of adopting `markup` (the content of a body element) into `current`: the adopted tree (the
 * page's root and its own members, the adopted elements under it), the structural changes, what was not
 * adopted and why, and the bindings the replacement takes with it.
 */
export function adoptFromBody(markup: string, current: ElementTree): AdoptionDraft {
  if (markup.length > ADOPT_MARKUP_LIMIT) return emptyDraft(tooLargeSentence(markup.length));
  const rootId = current.root;
  const currentRoot = current.elements.get(rootId);
  const state: Adopter = {
    elements: [],
    notAdopted: [],
    retired: new Set<string>(current.retired ?? []),
    ordinals: new Map(),
    cutForCount: false,
  };
  const topLevel: ElementId[] = [];
  if (markup.trim() !== '') adoptNodes(state, parseBody(markup).childNodes, rootId, topLevel, 1, 0);
  if (state.elements.length === 0 && state.notAdopted.length === 0 && markup.trim() === '')
    return emptyDraft(NOTHING_TO_ADOPT);

  const root = (
    currentRoot !== undefined
      ? { ...currentRoot, children: topLevel }
      : {
          id: rootId,
          name: 'Page',
          type: 'div',
          kind: 'flow',
          props: {},
          params: {},
          style: {},
          children: topLevel,
          bindings: [],
          requires: [],
        }
  ) as Element;
  const adoptedIds = new Set<string>(state.elements.map((element) => element.id));
  const removed = documentOrder(current).filter((element) => element.id !== rootId && !adoptedIds.has(element.id));
  const removedIds = new Set<string>(removed.map((element) => element.id));

  const removals: BindingRemoval[] = [];
  // Only the root keeps bindings of its own: every adopted element starts with none.
  for (const binding of bindingsOf(root)) {
    const lost = [...new Set(referenced(binding).filter((id) => removedIds.has(id)))].sort(
      compareCodePoints,
    ) as ElementId[];
    if (lost.length === 0) continue;
    removals.push({
      binding,
      ownerId: rootId,
      lostReferences: lost,
      reason: `${binding.id} referenced ${lost.join(' and ')}, which the adoption replaced.`,
      manual: asManualBinding(binding),
    });
  }
  for (const element of removed) {
    for (const binding of bindingsOf(element)) {
      removals.push({
        binding,
        ownerId: element.id,
        lostReferences: [element.id],
        reason: `${binding.id} was declared on ${element.id}, which the adoption replaced.`,
        manual: asManualBinding(binding),
      });
    }
  }
  const stripped = new Set<string>(
    removals.filter((removal) => removal.ownerId === rootId).map((removal) => removal.binding.id),
  );
  const strippedRoot =
    stripped.size === 0
      ? root
      : ({ ...root, bindings: bindingsOf(root).filter((binding) => !stripped.has(binding.id)) } as Element);

  let elements = PersistentMap.empty<Element>().set(rootId, strippedRoot);
  for (const element of state.elements) elements = elements.set(element.id, element);
  // The page's own members travel with it; the ids the adoption removes, and the bindings it takes with it,
  // are retired so they are never handed out again.
  const retired = [...(current.retired ?? []), ...removed.map((element) => element.id)] as ElementId[];
  const retiredBindings = [
    ...(current.retiredBindings ?? []),
    ...removals.map((removal) => removal.binding.id),
  ] as BindingId[];
  const tree: ElementTree = { ...current, root: rootId, elements, retired, retiredBindings, version: current.version };
  return { tree, changes: diffAdoption(current, tree), notAdopted: state.notAdopted, removedBindings: removals };
}

const same = (left: unknown, right: unknown) => JSON.stringify(left ?? null) === JSON.stringify(right ?? null);

/** The structural changes from `before` to `after`: added, then removed, then changed, each in document order. */
export function diffAdoption(before: ElementTree, after: ElementTree): TreeDiffChange[] {
  const beforeOrder = documentOrder(before);
  const afterOrder = documentOrder(after);
  const changes: TreeDiffChange[] = [];
  for (const element of afterOrder) {
    if (!before.elements.has(element.id)) {
      changes.push({ kind: 'added', elementId: element.id, description: `${element.name} (${element.type}) is new.` });
    }
  }
  for (const element of beforeOrder) {
    if (!after.elements.has(element.id)) {
      changes.push({
        kind: 'removed',
        elementId: element.id,
        description: `${element.name} (${element.type}) is gone.`,
      });
    }
  }
  for (const element of afterOrder) {
    const was = before.elements.get(element.id);
    if (was === undefined) continue;
    const differs =
      was.name !== element.name ||
      !same(was.children, element.children) ||
      !same(was.style, element.style) ||
      !same(was.params, element.params) ||
      !same(was.props, element.props);
    if (differs) {
      changes.push({
        kind: 'changed',
        elementId: element.id,
        description: `${element.name} changed structure, styling, parameters or content.`,
      });
    }
  }
  return changes;
}
