// Anchors and the conversion between flow and anchored elements. The conversion is an explicit action
// only: it never changes the id, the children or the props, never fails, and drops exactly what
// `kindConversionPreview` listed.

import { withElements } from './insert';
import { copyRecord } from './own';
import type { AnchorState, AnchorStrategy, Element, ElementKind, ElementTree, StyleMap } from './types';
import { compareCodePoints, findElement } from './walk';

export const ANCHOR_STRATEGIES: readonly AnchorStrategy[] = ['reflow', 'scale', 'fixed', 'hidden'];
export const DEFAULT_ANCHOR_STRATEGY: AnchorStrategy = 'reflow';

export const ANCHOR_STRATEGY_LABELS: Readonly<Record<AnchorStrategy, string>> = {
  reflow: 'Reflow — the element stacks and reflows',
  scale: 'Scale — the element shrinks with the width',
  fixed: 'Fixed — the element keeps its size',
  hidden: 'Hidden — the element is not shown',
};

/** Geometry for an element that declared none. */
export const DEFAULT_ANCHOR_GEOMETRY = { left: '0px', top: '0px', width: '100%', height: 'auto' } as const;

/** Dropped on conversion to anchored. */
export const FLOW_ONLY_PROPERTIES: readonly string[] = [
  'align-items',
  'align-self',
  'flex-basis',
  'flex-grow',
  'flex-shrink',
  'justify-content',
  'order',
];

/** Dropped on conversion back to flow. */
export const ANCHORED_ONLY_PROPERTIES: readonly string[] = ['bottom', 'left', 'right', 'top', 'transform'];

export interface PropertyTransferPreview {
  keeps: string[];
  drops: string[];
}

/** Strategy reflow; geometry from the element's style where it declares it. */
export function defaultAnchorFor(element: Element): AnchorState {
  const style = element.style ?? {};
  const pick = (property: keyof typeof DEFAULT_ANCHOR_GEOMETRY) =>
    Object.prototype.hasOwnProperty.call(style, property) ? style[property] : DEFAULT_ANCHOR_GEOMETRY[property];
  return {
    strategy: DEFAULT_ANCHOR_STRATEGY,
    left: pick('left'),
    top: pick('top'),
    width: pick('width'),
    height: pick('height'),
  };
}

function sameAnchor(left: AnchorState | undefined, right: AnchorState): boolean {
  return (
    left !== undefined &&
    left.strategy === right.strategy &&
    left.left === right.left &&
    left.top === right.top &&
    left.width === right.width &&
    left.height === right.height
  );
}

/** Writes the anchor; a flow element may receive one as a pre-declaration a later conversion honours. */
export function setAnchor(tree: ElementTree, id: string, anchor: AnchorState): ElementTree {
  const element = findElement(tree, id);
  if (element === null || sameAnchor(element.anchor, anchor)) return tree;
  const next: AnchorState = {
    strategy: anchor.strategy,
    left: anchor.left,
    top: anchor.top,
    width: anchor.width,
    height: anchor.height,
  };
  return withElements(tree, [{ ...element, anchor: next } as Element]);
}

/** Unchanged for a flow element: a strategy there would change nothing the compiler emits. */
export function setAnchorStrategy(tree: ElementTree, id: string, strategy: AnchorStrategy): ElementTree {
  const element = findElement(tree, id);
  if (element === null || element.kind !== 'anchored') return tree;
  const anchor = element.anchor ?? defaultAnchorFor(element);
  if (anchor.strategy === strategy) return tree;
  return withElements(tree, [{ ...element, anchor: { ...anchor, strategy } } as Element]);
}

function droppedBy(target: ElementKind): ReadonlySet<string> {
  return new Set(target === 'anchored' ? FLOW_ONLY_PROPERTIES : ANCHORED_ONLY_PROPERTIES);
}

function withoutProperties(style: StyleMap, dropped: ReadonlySet<string>): StyleMap {
  const next = copyRecord(style);
  for (const property of dropped) delete next[property];
  return next;
}

/** The style bag's names, sorted by code unit, split into what a conversion to `target` drops and keeps. */
export function kindConversionPreview(tree: ElementTree, id: string, target: ElementKind): PropertyTransferPreview {
  const element = findElement(tree, id);
  if (element === null) return { keeps: [], drops: [] };
  const dropped = droppedBy(target);
  const names = Object.keys(element.style ?? {}).sort(compareCodePoints);
  return {
    keeps: names.filter((name) => !dropped.has(name)),
    drops: names.filter((name) => dropped.has(name)),
  };
}

export function convertKind(tree: ElementTree, id: string, target: ElementKind): ElementTree {
  const element = findElement(tree, id);
  if (element === null || element.kind === target) return tree;
  const style = withoutProperties(element.style ?? {}, droppedBy(target));

  if (target === 'flow') {
    const next = { ...element, kind: 'flow', style } as Element;
    delete next.anchor;
    return withElements(tree, [next]);
  }

  const anchor = element.anchor ?? defaultAnchorFor(element);
  const changed: Element[] = [{ ...element, kind: 'anchored', style, anchor: { ...anchor } } as Element];
  const parent = element.parent === undefined ? null : findElement(tree, element.parent);
  if (parent !== null && parent.kind !== 'anchored') {
    const parentStyle = parent.style ?? {};
    // A declared position, whatever it is, stays.
    if (!Object.prototype.hasOwnProperty.call(parentStyle, 'position')) {
      changed.push({ ...parent, style: { ...copyRecord(parentStyle), position: 'relative' } } as Element);
    }
  }
  return withElements(tree, changed);
}
