// The page asset record: which font families, icons, sprite symbols and project images a page names. The
// compile result, the stylesheet's font faces, the export's copy lists and the font and icon resolvers all
// read these one derivations, so an export ships exactly what the page uses.

import type { SnippetRegistry } from '../corpus/snippetRecord';
import type { ElementId } from '../ir/ids';
import { isPlainRecord, ownValue } from '../ir/own';
import { ELEMENT_STATES, type DesignToken, type Element, type ElementTree, type Site } from '../ir/types';
import { pageElements } from './pageWalk';
import { isProjectAssetPath, readCssUrls } from './references';
import type { SpriteSymbolPlan } from './types';

export interface FontUse {
  /** The declared font-family value as written. */
  value: string;
  /** The element whose style declared it, or null for a site token. */
  elementId: ElementId | null;
}

export interface IconUse {
  /** "{variant}/{name}" */
  key: string;
  name: string;
  variant: 'filled' | 'outline';
  elementId: ElementId;
}

export const GENERIC_FONT_FAMILIES: readonly string[] = [
  'serif',
  'sans-serif',
  'cursive',
  'fantasy',
  'monospace',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'ui-monospace',
  'ui-rounded',
  'math',
  'emoji',
  'fangsong',
];
const FONT_KEYWORDS: readonly string[] = ['inherit', 'initial', 'revert', 'revert-layer', 'unset'];

/** The text before the first comma, trimmed, with one leading and one trailing quote removed. */
export function firstFontFamilyName(value: string): string {
  let name = String(value).split(',')[0].trim();
  if (name.startsWith('"') || name.startsWith("'")) name = name.slice(1);
  if (name.endsWith('"') || name.endsWith("'")) name = name.slice(0, -1);
  return name;
}

export function isGenericFontFamily(name: string): boolean {
  return GENERIC_FONT_FAMILIES.includes(name) || FONT_KEYWORDS.includes(name);
}

/**
 * Whether a first family name names no font file: empty, generic, a keyword, or a var() reference (the
 * token it names is read as a token, with its own family).
 */
export function namesNoFontFile(name: string): boolean {
  return name === '' || isGenericFontFamily(name) || /^var\(/i.test(name);
}

export function matchesKnownFamily(name: string, known: readonly string[]): boolean {
  const lower = name.toLowerCase();
  return known.some((entry) => typeof entry === 'string' && entry.toLowerCase() === lower);
}

export function styleMapOf(value: unknown): Record<string, unknown> | null {
  return isPlainRecord(value) ? value : null;
}

/** The element's state maps in the order their rules are written, each only when it is an object. */
export function stateMapsOf(element: Element): Array<[string, Record<string, unknown>]> {
  const states = styleMapOf(element.states);
  if (states === null) return [];
  const out: Array<[string, Record<string, unknown>]> = [];
  for (const state of ELEMENT_STATES) {
    const map = styleMapOf(ownValue(states, state));
    if (map !== null) out.push([state, map]);
  }
  return out;
}

function fontValue(map: Record<string, unknown> | null): string | null {
  if (map === null) return null;
  const value = ownValue(map, 'font-family');
  return typeof value === 'string' || typeof value === 'number' ? String(value) : null;
}

/** Every element's font-family (base map, then its states in order), then every font-family token. */
export function collectFontFamilyUses(tree: ElementTree, tokens: readonly DesignToken[] = []): FontUse[] {
  const uses = elementFontUses(tree).slice();
  for (const token of Array.isArray(tokens) ? tokens : []) {
    if (token?.kind === 'font-family' && typeof token.value === 'string')
      uses.push({ value: token.value, elementId: null });
  }
  return uses;
}

// A compile reads the page's font families three times (the faces, their warnings, the asset record); the
// elements' part depends on the tree alone, which never changes.
const elementFontMemo = new WeakMap<ElementTree, readonly FontUse[]>();

// Each edit makes a new tree, and the autosave and the compile read its fonts and icons at once: a walk of
// every element per keystroke. The last tree read is kept, and a tree that differs from it in some elements'
// fields the reader does not take (their base style maps apart from what the reader reads there, their words
// and parameters when it reads none) answers what it did.
const MOST_STYLE_CHANGES = 64;

type Fields = Record<string, unknown>;

/** The fields every reader here leaves alone: an element's name, and the parameters of its snippet. */
const UNREAD = ['name', 'params'];

function sameApartFrom(before: Element, after: Element, free: readonly string[]): boolean {
  const a = before as unknown as Fields;
  const b = after as unknown as Fields;
  for (const key of Object.keys(a)) if (!free.includes(key) && a[key] !== b[key]) return false;
  for (const key of Object.keys(b)) if (!free.includes(key) && !Object.hasOwn(a, key)) return false;
  return true;
}

function unreadEditsOnly(
  before: ElementTree,
  after: ElementTree,
  free: (element: Element) => readonly string[],
  sameRead: (before: Element, after: Element) => boolean,
): boolean {
  if (before.root !== after.root) return false;
  const rootBefore = before.elements.get(before.root);
  const rootAfter = after.elements.get(after.root);
  // Another page shares nothing with this one: its root tells at once, before a diff of two whole maps.
  if (rootBefore === undefined || rootAfter === undefined) return false;
  if (rootBefore !== rootAfter && !sameApartFrom(rootBefore, rootAfter, free(rootBefore))) return false;
  let changes = 0;
  let kept = true;
  before.elements.diff(after.elements, (_id, was, now) => {
    if (!kept) return;
    changes += 1;
    if (changes > MOST_STYLE_CHANGES || was === undefined || now === undefined) kept = false;
    else kept = sameApartFrom(was, now, free(was)) && sameRead(was, now);
  });
  return kept;
}

function keptAcrossUnreadEdits<T>(
  derive: (tree: ElementTree) => T,
  free: (element: Element) => readonly string[],
  sameRead: (before: Element, after: Element) => boolean,
): (tree: ElementTree) => T {
  let last: { tree: ElementTree; value: T } | null = null;
  return (tree) => {
    if (last === null || (last.tree !== tree && !unreadEditsOnly(last.tree, tree, free, sameRead))) {
      last = { tree, value: derive(tree) };
    } else {
      last = { tree, value: last.value };
    }
    return last.value;
  };
}

const sameFontFamily = (before: Element, after: Element) =>
  fontValue(styleMapOf(before.style)) === fontValue(styleMapOf(after.style));

// A family is read from styles alone: an element's words are not read.
const FONT_FREE = ['style', 'props', ...UNREAD];
const keptFontUses = keptAcrossUnreadEdits(walkFontUses, () => FONT_FREE, sameFontFamily);

function elementFontUses(tree: ElementTree): readonly FontUse[] {
  const kept = elementFontMemo.get(tree);
  if (kept !== undefined) return kept;
  const uses = keptFontUses(tree);
  elementFontMemo.set(tree, uses);
  return uses;
}

function walkFontUses(tree: ElementTree): readonly FontUse[] {
  const uses: FontUse[] = [];
  for (const element of pageElements(tree)) {
    const base = fontValue(styleMapOf(element.style));
    if (base !== null) uses.push({ value: base, elementId: element.id });
    if (element.states === undefined) continue;
    for (const [, map] of stateMapsOf(element)) {
      const value = fontValue(map);
      if (value !== null) uses.push({ value, elementId: element.id });
    }
  }
  return uses;
}

/** The first family of each use; empty, generic and repeated names (compared without case) left out. */
export function usedFontFamilies(tree: ElementTree, tokens: readonly DesignToken[] = []): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const use of collectFontFamilyUses(tree, tokens)) {
    const name = firstFontFamilyName(use.value);
    if (namesNoFontFile(name) || seen.has(name.toLowerCase())) continue;
    seen.add(name.toLowerCase());
    out.push(name);
  }
  return out;
}

export function iconGeometryKey(name: string, variant: string): string {
  return `${variant}/${name}`;
}

export function iconFacts(element: Element): { name: string; variant: 'filled' | 'outline' } {
  const props = isPlainRecord(element.props) ? element.props : {};
  const name =
    typeof props.name === 'string'
      ? props.name
      : props.name === undefined || props.name === null
        ? ''
        : String(props.name);
  return { name, variant: props.variant === 'filled' ? 'filled' : 'outline' };
}

export function collectIconUses(tree: ElementTree): IconUse[] {
  let kept = iconMemo.get(tree);
  if (kept === undefined) {
    kept = keptIconUses(tree);
    iconMemo.set(tree, kept);
  }
  return [...kept];
}

// No style names an icon, and only an icon's own properties name one.
const ICON_FREE = ['style', ...UNREAD];
const OTHER_FREE = ['style', 'props', ...UNREAD];
const keptIconUses = keptAcrossUnreadEdits(
  (tree): readonly IconUse[] => {
    const uses: IconUse[] = [];
    for (const element of pageElements(tree)) {
      if (element.type !== 'icon') continue;
      const { name, variant } = iconFacts(element);
      uses.push({ key: iconGeometryKey(name, variant), name, variant, elementId: element.id });
    }
    return uses;
  },
  (element) => (element.type === 'icon' ? ICON_FREE : OTHER_FREE),
  () => true,
);

const iconMemo = new WeakMap<ElementTree, readonly IconUse[]>();

export function usedIconNames(tree: ElementTree): string[] {
  const out: string[] = [];
  for (const use of collectIconUses(tree)) if (use.name !== '' && !out.includes(use.name)) out.push(use.name);
  return out;
}

export function spriteSymbolId(name: string, variant: string): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9_.-]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return `icon-${variant}-${slug === '' ? 'symbol' : slug}`;
}

/** The site's plans (in the site's order) that some icon of the page references. */
export function referencedSpritePlans(
  tree: ElementTree,
  plans: readonly SpriteSymbolPlan[] | undefined,
): SpriteSymbolPlan[] {
  if (!Array.isArray(plans) || plans.length === 0) return [];
  const keys = new Set(collectIconUses(tree).map((use) => use.key));
  return plans.filter((plan) => keys.has(plan.key));
}

const STROKE_PAINT =
  ' fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"';

export function paintAttributes(fillMode: string): string {
  return fillMode === 'fill' ? ' fill="currentColor"' : STROKE_PAINT;
}

export function spriteBlockMarkup(plans: readonly SpriteSymbolPlan[]): string {
  if (plans.length === 0) return '';
  const lines = ['<svg hidden aria-hidden="true">'];
  for (const plan of plans) {
    const shapes = Array.isArray(plan.geometry?.elements) ? plan.geometry.elements.join('') : '';
    lines.push(
      `  <symbol id="${plan.id}" viewBox="${plan.geometry?.viewBox ?? ''}"${paintAttributes(plan.geometry?.fillMode)}>${shapes}</symbol>`,
    );
  }
  lines.push('</svg>');
  return lines.join('\n');
}

function textProp(element: Element, key: string): string | null {
  const props = isPlainRecord(element.props) ? element.props : {};
  const value = props[key];
  return typeof value === 'string' ? value : null;
}

function cssUrlAssets(value: unknown, into: string[]): void {
  if (typeof value !== 'string') return;
  for (const url of readCssUrls(value)) if (isProjectAssetPath(url.path)) into.push(url.path);
}

/**
 * Every project image the page names, first use first without repeats: image sources, asset parameters of
 * placed records, and url(...) paths in style and state maps.
 */
export function usedProjectImagePaths(tree: ElementTree, registry?: SnippetRegistry): string[] {
  const found: string[] = [];
  for (const element of pageElements(tree)) {
    if (element.type === 'image') {
      const src = textProp(element, 'src')?.trim() ?? '';
      if (isProjectAssetPath(src)) found.push(src);
    }
    if (element.type === 'snippet' && registry !== undefined && typeof element.snippetId === 'string') {
      const record = ownValue(registry, element.snippetId);
      const params = isPlainRecord(element.params) ? element.params : {};
      for (const parameter of Array.isArray(record?.parameters) ? record.parameters : []) {
        if (parameter?.type !== 'asset' || typeof parameter.name !== 'string') continue;
        const value = ownValue(params, parameter.name);
        if (typeof value === 'string' && isProjectAssetPath(value.trim())) found.push(value.trim());
      }
    }
    const maps = [styleMapOf(element.style), ...stateMapsOf(element).map(([, map]) => map)];
    for (const map of maps) if (map !== null) for (const key of Object.keys(map)) cssUrlAssets(map[key], found);
  }
  return [...new Set(found)];
}

/** The project images the site's tokens and every named theme's tokens tile. */
export function usedProjectImagePathsInSite(site: Pick<Site, 'tokens' | 'themes'>): string[] {
  const found: string[] = [];
  for (const token of Array.isArray(site.tokens) ? site.tokens : []) cssUrlAssets(token?.value, found);
  for (const theme of Array.isArray(site.themes) ? site.themes : []) {
    for (const token of Array.isArray(theme?.tokens) ? theme.tokens : []) cssUrlAssets(token?.value, found);
  }
  return [...new Set(found)];
}
