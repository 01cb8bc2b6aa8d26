// The layout rules: the one place where an element's kind and type become layout declarations. The
// stylesheet writes them and the properties panel shows them as the values the model owns. Each answer is a
// list of declarations, "property: value".

import { cleanCssValue } from '../corpus/templateEscaping';
import { MOBILE_BREAKPOINT_PX } from '../ir/mobile';
import { hasOwn, isPlainRecord } from '../ir/own';
import type { AnchorStrategy, Element, ElementTree } from '../ir/types';
import { effectiveMobileEnabled } from '../ir/walk';
import type { CompileOptions } from './types';

export const ANCHOR_BREAKPOINT_PX = MOBILE_BREAKPOINT_PX;
export const DEFAULT_GRID_COLUMNS = 2;
export const DEFAULT_DESIGN_WIDTH_PX = 1440;
export const ANCHOR_STRATEGIES: readonly AnchorStrategy[] = ['reflow', 'scale', 'fixed', 'hidden'];

const COLUMN_STRETCH = ['display: flex', 'flex-direction: column', 'align-items: stretch'];
const COLUMN_START = ['display: flex', 'flex-direction: column', 'align-items: flex-start'];

const FLOW_DECLARATIONS: Record<string, readonly string[]> = {
  div: COLUMN_STRETCH,
  section: COLUMN_STRETCH,
  nav: COLUMN_STRETCH,
  header: COLUMN_STRETCH,
  footer: COLUMN_STRETCH,
  main: COLUMN_STRETCH,
  form: COLUMN_STRETCH,
  snippet: COLUMN_STRETCH,
  text: COLUMN_START,
  list: COLUMN_START,
  button: [
    'display: flex',
    'flex-direction: column',
    'align-items: center',
    'justify-content: center',
    'align-self: flex-start',
  ],
  image: [...COLUMN_START, 'max-width: 100%'],
  video: [...COLUMN_START, 'max-width: 100%'],
  divider: ['display: block', 'border: none', 'border-top: 1px solid currentColor'],
  icon: ['display: inline-flex', 'align-items: center'],
  link: ['display: inline-flex', 'align-items: center'],
};

// A value with no comment marker, no character a declaration cannot hold, no blank at either end and no run
// of blanks is already clean.
const NEEDS_CLEANING = /[;{}<>]|\/\*|\*\/|^\s|\s$|[^\S ]| {2}/;

/** A value cleaned for a declaration: no comment, no ";", "{", "}", "<" or ">", blanks collapsed. */
export function cssValue(value: unknown): string {
  const text = String(value);
  if (!NEEDS_CLEANING.test(text)) return text;
  return cleanCssValue(text).trim().replace(/\s+/g, ' ');
}

/** The declarations each type starts from in the flow. Never absolute positioning. */
export function flowDeclarationsFor(element: Pick<Element, 'type'>): string[] {
  return [...flowDeclarationsOf(element)];
}

const SHARED_FLOW_LISTS: ReadonlySet<readonly string[]> = new Set([
  ...Object.values(FLOW_DECLARATIONS),
  COLUMN_STRETCH,
]);

/** Whether the list is one of the shared lists `flowDeclarationsOf` answers (never changed, so its text can be kept). */
export function isSharedFlowList(list: readonly string[]): boolean {
  return SHARED_FLOW_LISTS.has(list);
}

/** `flowDeclarationsFor` without the copy, for a reader that only reads it. */
export function flowDeclarationsOf(element: Pick<Element, 'type'>): readonly string[] {
  return hasOwn(FLOW_DECLARATIONS, element.type) ? FLOW_DECLARATIONS[element.type] : COLUMN_STRETCH;
}

export function containerDeclarations(element: Pick<Element, 'layout'>): string[] {
  const layout: unknown = element.layout;
  if (!isPlainRecord(layout)) return [];
  if (layout.mode === 'row') return ['flex-direction: row'];
  if (layout.mode === 'grid') {
    const columns = layout.columns;
    const n =
      typeof columns === 'number' && Number.isFinite(columns) && columns >= 1
        ? Math.floor(columns)
        : DEFAULT_GRID_COLUMNS;
    return ['display: grid', `grid-template-columns: repeat(${n}, minmax(0, 1fr))`];
  }
  return ['flex-direction: column'];
}

/** A recorded picture is never stretched past its own pixels; a size the user declared owns the box. */
export function naturalSizeCeiling(element: Element): string[] {
  if (element.type !== 'image' || element.kind === 'anchored') return [];
  const style = isPlainRecord(element.style) ? element.style : {};
  if (hasOwn(style, 'width') || hasOwn(style, 'height')) return [];
  const natural = isPlainRecord(element.props) ? element.props['natural-width'] : undefined;
  return typeof natural === 'number' && Number.isFinite(natural) && natural > 0 ? [`width: ${natural}px`] : [];
}

function anchorLength(value: unknown): string {
  const text = cssValue(value);
  // The geometry fields store what the user typed, and a bare number is no length.
  return /^-?[0-9]+(?:\.[0-9]+)?$/.test(text) ? `${text}px` : text;
}

export function anchoredDeclarations(element: Pick<Element, 'anchor'>): string[] {
  const anchor: unknown = element.anchor;
  if (!isPlainRecord(anchor)) return ['position: absolute'];
  return [
    'position: absolute',
    'display: block',
    `left: ${anchorLength(anchor.left)}`,
    `top: ${anchorLength(anchor.top)}`,
    `width: ${anchorLength(anchor.width)}`,
    `height: ${anchorLength(anchor.height)}`,
  ];
}

/** The length of a declaration's property: the text before its first ":" (all but the last character without one). */
function propertyLength(declaration: string): number {
  const colon = declaration.indexOf(':');
  return colon >= 0 ? colon : Math.max(0, declaration.length - 1);
}

/** Whether two declarations name the same property, compared without cutting either. */
function sameProperty(left: string, right: string): boolean {
  const length = propertyLength(left);
  if (length !== propertyLength(right)) return false;
  for (let i = 0; i < length; i += 1) if (left.charCodeAt(i) !== right.charCodeAt(i)) return false;
  return true;
}

/** Each property once: the last value kept, at the place of the first. */
export function mergeDeclarations(lists: ReadonlyArray<readonly string[]>): string[] {
  // A handful of declarations per element: searching the list so far is cheaper than a map built for each.
  const out: string[] = [];
  for (const list of lists) {
    for (const declaration of list) {
      const at = out.findIndex((kept) => sameProperty(kept, declaration));
      if (at < 0) out.push(declaration);
      else out[at] = declaration;
    }
  }
  return out;
}

/** The strategy the element declares (which may be unusable), or "reflow" when it declares none. */
export function anchorStrategyFor(element: Pick<Element, 'anchor'>): string {
  const anchor: unknown = element.anchor;
  if (!isPlainRecord(anchor) || !hasOwn(anchor, 'strategy')) return 'reflow';
  return String(anchor.strategy);
}

/** Hidden on the mobile page and on a page not built for mobile; otherwise the declared strategy. */
export function effectiveStrategy(tree: ElementTree, element: Element, options: CompileOptions): string {
  if (options.mobileOverride === true) return 'hidden';
  if (!effectiveMobileEnabled(tree)) return 'hidden';
  return anchorStrategyFor(element);
}

export function designWidthFor(options: CompileOptions): number {
  const width = options.viewportWidthPx;
  return typeof width === 'number' && Number.isFinite(width) && width > 0 ? width : DEFAULT_DESIGN_WIDTH_PX;
}

/** 768 over the design width, at most 1, four decimals without trailing zeros; an unusable width gives 1. */
export function scaleFactor(designWidthPx: number): string {
  if (!(Number.isFinite(designWidthPx) && designWidthPx > 0)) return '1';
  const factor = Math.min(1, ANCHOR_BREAKPOINT_PX / designWidthPx);
  return String(Math.round(factor * 10000) / 10000);
}

/** The narrow-viewport block of an anchored element, or nothing for "fixed". Fixed two-space indent. */
export function strategyMediaQuery(element: Pick<Element, 'id'>, strategy: string, designWidthPx: number): string {
  if (strategy === 'fixed') return '';
  let declarations: string[];
  if (strategy === 'reflow') declarations = ['position: static'];
  else if (strategy === 'hidden') declarations = ['display: none'];
  else declarations = ['transform-origin: top left', `transform: scale(${scaleFactor(designWidthPx)})`];
  return [
    `@media (max-width: ${ANCHOR_BREAKPOINT_PX}px) {`,
    `  .el-${element.id} {`,
    ...declarations.map((declaration) => `    ${declaration};`),
    '  }',
    '}',
  ].join('\n');
}
