// Identifier types and their grammars. Element, binding, snippet and page ids are plain strings on the wire
// but distinct types here: passing one where another belongs fails to compile, where at run time it would
// only show as a lookup that finds nothing.

declare const idBrand: unique symbol;
type Branded<Tag extends string> = string & { readonly [idBrand]: Tag };

export type ElementId = Branded<'ElementId'>;
export type BindingId = Branded<'BindingId'>;
export type SnippetId = Branded<'SnippetId'>;
export type PageId = Branded<'PageId'>;

/** The closed, ordered list of events a binding may listen for; a binding id names one of them. */
export const TRIGGER_EVENTS = [
  'click',
  'change',
  'submit',
  'mouseenter',
  'mouseleave',
  'focus',
  'blur',
  'load',
  'scroll',
  'keydown',
] as const;

export type TriggerEvent = (typeof TRIGGER_EVENTS)[number];

const TRIGGER_EVENT_SET: ReadonlySet<string> = new Set(TRIGGER_EVENTS);

/** Narrows a value read from a file or a frame message; never trust it otherwise. */
export function isTriggerEvent(value: unknown): value is TriggerEvent {
  return typeof value === 'string' && TRIGGER_EVENT_SET.has(value);
}

/** The typed prefix each element type contributes to its id. The set of types is closed. */
export const ELEMENT_PREFIX = {
  div: 'D',
  section: 'SEC',
  nav: 'NAV',
  header: 'HDR',
  footer: 'FTR',
  main: 'MAIN',
  text: 'T',
  button: 'B',
  image: 'IMG',
  list: 'LIST',
  form: 'FORM',
  snippet: 'S',
  divider: 'DIV',
  icon: 'ICON',
  video: 'VID',
  link: 'LINK',
} as const;

export type ElementType = keyof typeof ELEMENT_PREFIX;
export type ElementPrefix = (typeof ELEMENT_PREFIX)[ElementType];

export const ELEMENT_TYPES: readonly ElementType[] = Object.keys(ELEMENT_PREFIX) as ElementType[];

// Derived from the table so a prefix is never listed twice.
const PREFIXES: ReadonlySet<string> = new Set(Object.values(ELEMENT_PREFIX));
const TYPES: ReadonlySet<string> = new Set(ELEMENT_TYPES);

const DIGITS = /^[0-9]+$/;
const UPPER_LETTERS = /^[A-Z]+$/;
const SLUG = /^[a-z][a-z0-9-]*$/;
const KEBAB = /^[a-z0-9]+(-[a-z0-9]+)*$/;
const BINDING_ID = /^bind-([a-z]+)-(.+)-([0-9]+)$/;

export function isElementType(value: unknown): value is ElementType {
  return typeof value === 'string' && TYPES.has(value);
}

export function isElementPrefix(value: string): value is ElementPrefix {
  return PREFIXES.has(value);
}

/** The prefix of a type; anything outside the table counts as a div. */
export function prefixForType(type: unknown): ElementPrefix {
  return isElementType(type) ? ELEMENT_PREFIX[type] : ELEMENT_PREFIX.div;
}

function alternates(text: string, isPrefix: (part: string) => boolean): boolean {
  const parts = text.split('-');
  if (parts.length < 2 || parts.length % 2 !== 0) return false;
  for (let i = 0; i < parts.length; i += 2) {
    if (!isPrefix(parts[i]) || !DIGITS.test(parts[i + 1])) return false;
  }
  return true;
}

// The same grammar as one expression: a compile checks every id of a page, and splitting each id into its
// parts cost more than the check. The prefixes are capital letters alone, so none needs escaping.
const PREFIX_GROUP = `(?:${[...PREFIXES].join('|')})`;
const ELEMENT_ID = new RegExp(`^${PREFIX_GROUP}-[0-9]+(?:-${PREFIX_GROUP}-[0-9]+)*$`);

/** The element id grammar: prefix-ordinal segments joined by hyphens, prefixes from the table. */
export function isValidElementId(text: unknown): text is ElementId {
  return typeof text === 'string' && ELEMENT_ID.test(text);
}

/** The legacy grammar: the same alternation, but any run of uppercase ASCII letters is a prefix. */
export function isLegacyElementId(text: unknown): boolean {
  return typeof text === 'string' && alternates(text, (part) => UPPER_LETTERS.test(part));
}

/** Every part at an even position is a known prefix; the parts between are not examined. */
export function hasKnownPrefixes(text: string): boolean {
  const parts = text.split('-');
  for (let i = 0; i < parts.length; i += 2) {
    if (!PREFIXES.has(parts[i])) return false;
  }
  return true;
}

/** Slug ids: page, token, theme and project ids. */
export function isSlugId(text: unknown): text is string {
  return typeof text === 'string' && SLUG.test(text);
}

export function isValidBindingId(text: unknown): text is BindingId {
  if (typeof text !== 'string') return false;
  const match = BINDING_ID.exec(text);
  if (match === null) return false;
  return TRIGGER_EVENT_SET.has(match[1]) && isValidElementId(match[2]);
}

export function isKebabCase(text: unknown): text is SnippetId {
  return typeof text === 'string' && KEBAB.test(text);
}

export function makeElementId(prefix: ElementPrefix, parent: ElementId | null, ordinal: number | bigint): ElementId {
  const own = `${prefix}-${ordinal}`;
  return (parent === null ? own : `${parent}-${own}`) as ElementId;
}

export function makeBindingId(trigger: ElementId, event: TriggerEvent, ordinal: number): BindingId {
  return `bind-${event}-${trigger}-${ordinal}` as BindingId;
}

/** The id, or null when the grammar refuses it. Never raises: ids arrive from files and frames. */
export function asElementId(text: unknown): ElementId | null {
  return isValidElementId(text) ? text : null;
}

export function asSnippetId(text: unknown): SnippetId | null {
  return isKebabCase(text) ? text : null;
}

export function isValidPageId(text: unknown): text is PageId {
  return isSlugId(text);
}
