// The free box: a "div" placed as an anchored container and sized in viewport units, with its restricted
// property set and its snap engine. Horizontal facts are in vw, vertical facts in vh. The engine moves a box
// and never resizes it.

import type { StyleDeclarations } from './edit';
import { withElements } from './insert';
import { hasOwn } from './own';
import { isPublishableFor } from './styling/cascade';
import type { AnchorState, CssValue, Element, ElementTree, StyleMap } from './types';
import { compareCodePoints, findElement } from './walk';

export const FREE_BOX_STYLE_PROPERTIES: readonly string[] = [
  'font-family',
  'font-size',
  'background-color',
  'opacity',
  'z-index',
  'margin',
  'padding',
  'overflow',
  'border-radius',
  'border-width',
  'border-style',
  'border-color',
];
/** Carried by the anchor, never by the style bag. */
export const FREE_BOX_GEOMETRY_PROPERTIES: readonly string[] = ['width', 'height', 'left', 'top'];

export const FREE_BOX_SIZE_VW = 30;
/** The snap distance before the box's padding is added. */
export const SNAP_BASE_VW = 2;
export const SNAP_BASE_VH = 2;
export const VIEWPORT_MIDDLE_VW = 50;
export const VIEWPORT_MIDDLE_VH = 50;
export const MIN_FREE_BOX_VW = 1;
export const MIN_FREE_BOX_VH = 1;

export interface FreeBoxGeometry {
  leftVw: number;
  topVh: number;
  widthVw: number;
  heightVh: number;
}

export interface FreeBoxCanvas {
  widthVw: number;
  heightVh: number;
}

/** Axis "x" is a vertical line at a position in vw; "y" a horizontal line in vh. */
export interface FreeBoxGuide {
  axis: 'x' | 'y';
  position: number;
}

export interface FreeBoxPadding {
  vw: number;
  vh: number;
}

export type FreeBoxSnapTarget = 'sibling' | 'canvas' | 'viewport-middle' | 'guide';
export type FreeBoxEdge = 'start' | 'end' | 'centre';

export interface FreeBoxSnapHit {
  target: FreeBoxSnapTarget;
  axis: 'x' | 'y';
  position: number;
  /** Which of the moving box's positions landed. */
  edge: FreeBoxEdge;
}

export interface FreeBoxSnapInput {
  /** Never moved. */
  others: readonly FreeBoxGeometry[];
  canvas: FreeBoxCanvas;
  guides: readonly FreeBoxGuide[];
  padding: FreeBoxPadding;
  snapOff: boolean;
}

export interface FreeBoxSnapAnswer {
  geometry: FreeBoxGeometry;
  snappedTo: FreeBoxSnapHit[];
}

export function isFreeBox(element: Pick<Element, 'type' | 'kind'> | null | undefined): boolean {
  return element !== null && element !== undefined && element.type === 'div' && element.kind === 'anchored';
}

/** A square of 30 vw centred on the viewport's middle (50 - 30 / 2 = 35). */
export function freeBoxAnchor(): AnchorState {
  const offset = VIEWPORT_MIDDLE_VW - FREE_BOX_SIZE_VW / 2;
  return {
    strategy: 'scale',
    left: `${offset}vw`,
    top: `${offset}vh`,
    width: `${FREE_BOX_SIZE_VW}vw`,
    height: `${FREE_BOX_SIZE_VW}vw`,
  };
}

const FREE_BOX_SET: ReadonlySet<string> = new Set(FREE_BOX_STYLE_PROPERTIES);

function declaredNames(style: StyleMap | undefined): string[] {
  if (style === undefined || style === null || typeof style !== 'object') return [];
  return Object.keys(style).filter((name) => style[name] !== undefined);
}

/** Every declared name outside the free box's set, in the style map's key order. */
export function freeBoxUnsupportedProperties(style: StyleMap | undefined): string[] {
  return declaredNames(style).filter((name) => !FREE_BOX_SET.has(name));
}

/** A border given a width or a colour and no style of its own would not show; it gets a solid one. */
export function freeBoxDeclarations<T extends StyleDeclarations>(declarations: T): T {
  const sets = (name: string) =>
    hasOwn(declarations, name) && declarations[name] !== undefined && declarations[name] !== null;
  if (!(sets('border-width') || sets('border-color')) || hasOwn(declarations, 'border-style')) return declarations;
  return { ...declarations, 'border-style': 'solid' };
}

/** The declared names of the free box's set that an anchored div may publish, in code-point order. */
export function freeBoxScopeFor(style: StyleMap | undefined): string[] {
  const declared = new Set(declaredNames(style));
  return FREE_BOX_STYLE_PROPERTIES.filter(
    (name) => declared.has(name) && isPublishableFor(name, 'div', 'anchored'),
  ).sort(compareCodePoints);
}

/** A free box's scope set to what it declares and may publish; the same tree when nothing changes. */
export function withDerivedFreeBoxScope(tree: ElementTree, id: string): ElementTree {
  const element = findElement(tree, id);
  if (element === null || !isFreeBox(element)) return tree;
  const wanted = freeBoxScopeFor(element.style);
  const current = Array.isArray(element.scope) ? element.scope : [];
  if (current.length === wanted.length && current.every((name, index) => name === wanted[index])) return tree;
  const { scope: _dropped, ...rest } = element;
  return withElements(tree, [(wanted.length === 0 ? rest : { ...rest, scope: wanted }) as Element]);
}

// ---- Viewport-unit values ----------------------------------------------------------------------------------

/**
 * A number rounded to `places` decimals, nearest to the exact stored value (toFixed rounds the exact binary
 * value, where multiplying by 100 first would not), with trailing zeros and a trailing point dropped.
 * A number that is not finite writes 0, so no "NaN" reaches a stored declaration.
 */
export function decimalText(value: number, places: number): string {
  if (!Number.isFinite(value)) return '0';
  let text = value.toFixed(places);
  if (text.includes('e')) return text;
  if (text.includes('.')) text = text.replace(/0+$/, '').replace(/\.$/, '');
  return text === '-0' ? '0' : text;
}

export function formatVw(value: number): string {
  return `${decimalText(value, 2)}vw`;
}

export function formatVh(value: number): string {
  return `${decimalText(value, 2)}vh`;
}

const VW_VALUE = /^(-?[0-9]+(?:\.[0-9]+)?)vw$/;
const VH_VALUE = /^(-?[0-9]+(?:\.[0-9]+)?)vh$/;

function unitNumber(value: CssValue | undefined | null, grammar: RegExp): number | null {
  if (typeof value !== 'string') return null;
  const match = grammar.exec(value.trim());
  return match === null ? null : Number(match[1]);
}

/** The number of a vw value: optional minus, digits, optional fraction, "vw"; no space, plus sign or exponent. */
export function vwNumber(value: CssValue | undefined | null): number | null {
  return unitNumber(value, VW_VALUE);
}

export function vhNumber(value: CssValue | undefined | null): number | null {
  return unitNumber(value, VH_VALUE);
}

export function freeBoxAnchorDeclarations(geometry: FreeBoxGeometry): {
  left: string;
  top: string;
  width: string;
  height: string;
} {
  return {
    left: formatVw(geometry.leftVw),
    top: formatVh(geometry.topVh),
    width: formatVw(geometry.widthVw),
    height: formatVh(geometry.heightVh),
  };
}

// ---- Snapping -----------------------------------------------------------------------------------------------

const TARGET_ORDER: Record<FreeBoxSnapTarget, number> = { sibling: 0, canvas: 1, 'viewport-middle': 2, guide: 3 };
const EDGE_ORDER: Record<FreeBoxEdge, number> = { centre: 0, end: 1, start: 2 };
const COINCIDENCE = 1e-9;

interface AxisTarget {
  target: FreeBoxSnapTarget;
  position: number;
}

function snapAxis(
  axis: 'x' | 'y',
  start: number,
  size: number,
  targets: AxisTarget[],
  threshold: number,
): { correction: number; hits: FreeBoxSnapHit[] } {
  const moving: Array<[FreeBoxEdge, number]> = [
    ['start', start],
    ['end', start + size],
    ['centre', start + size / 2],
  ];
  let best: number | null = null;
  for (const [, position] of moving) {
    for (const target of targets) {
      const d = target.position - position;
      if (!(Math.abs(d) <= threshold)) continue;
      if (best === null || Math.abs(d) < Math.abs(best)) best = d;
    }
  }
  if (best === null) return { correction: 0, hits: [] };
  const correction = best;
  const hits: FreeBoxSnapHit[] = [];
  for (const [edge, position] of moving) {
    for (const target of targets) {
      if (Math.abs(target.position - (position + correction)) <= COINCIDENCE) {
        hits.push({ target: target.target, axis, position: target.position, edge });
      }
    }
  }
  hits.sort(
    (a, b) =>
      TARGET_ORDER[a.target] - TARGET_ORDER[b.target] ||
      a.position - b.position ||
      EDGE_ORDER[a.edge] - EDGE_ORDER[b.edge],
  );
  return { correction, hits };
}

/** A drag's snap input read once, at pointer-down: the lines each axis snaps to and the reach on each. */
export interface PreparedFreeBoxSnap {
  snapOff: boolean;
  x: AxisTarget[];
  y: AxisTarget[];
  reachVw: number;
  reachVh: number;
}

export function prepareFreeBoxSnap(input: FreeBoxSnapInput): PreparedFreeBoxSnap {
  const x: AxisTarget[] = [];
  const y: AxisTarget[] = [];
  if (!input.snapOff) {
    for (const other of input.others) {
      x.push(
        { target: 'sibling', position: other.leftVw },
        { target: 'sibling', position: other.leftVw + other.widthVw },
      );
      y.push(
        { target: 'sibling', position: other.topVh },
        { target: 'sibling', position: other.topVh + other.heightVh },
      );
    }
    x.push({ target: 'canvas', position: 0 }, { target: 'canvas', position: input.canvas.widthVw });
    y.push({ target: 'canvas', position: 0 }, { target: 'canvas', position: input.canvas.heightVh });
    x.push({ target: 'viewport-middle', position: VIEWPORT_MIDDLE_VW });
    y.push({ target: 'viewport-middle', position: VIEWPORT_MIDDLE_VH });
    for (const guide of input.guides) {
      if (guide.axis === 'x') x.push({ target: 'guide', position: guide.position });
      else if (guide.axis === 'y') y.push({ target: 'guide', position: guide.position });
    }
  }
  return {
    snapOff: input.snapOff,
    x,
    y,
    reachVw: SNAP_BASE_VW + input.padding.vw,
    reachVh: SNAP_BASE_VH + input.padding.vh,
  };
}

/** `snapFreeBox` for a drag, whose every step snaps against the lines read at its start. */
export function snapPreparedFreeBox(proposed: FreeBoxGeometry, prepared: PreparedFreeBoxSnap): FreeBoxSnapAnswer {
  if (prepared.snapOff) return { geometry: proposed, snappedTo: [] };
  const x = snapAxis('x', proposed.leftVw, proposed.widthVw, prepared.x, prepared.reachVw);
  const y = snapAxis('y', proposed.topVh, proposed.heightVh, prepared.y, prepared.reachVh);
  return {
    geometry: { ...proposed, leftVw: proposed.leftVw + x.correction, topVh: proposed.topVh + y.correction },
    snappedTo: [...x.hits, ...y.hits],
  };
}

/** Moves a proposed box onto the nearest sibling edge, canvas edge, viewport middle or guide within reach. */
export function snapFreeBox(proposed: FreeBoxGeometry, input: FreeBoxSnapInput): FreeBoxSnapAnswer {
  return snapPreparedFreeBox(proposed, prepareFreeBoxSnap(input));
}

/** The start shifted by the deltas, size unchanged, then snapped. */
export function moveFreeBox(
  start: FreeBoxGeometry,
  deltaVw: number,
  deltaVh: number,
  input: FreeBoxSnapInput | PreparedFreeBoxSnap,
): FreeBoxSnapAnswer {
  const prepared = 'reachVw' in input ? input : prepareFreeBoxSnap(input);
  return snapPreparedFreeBox({ ...start, leftVw: start.leftVw + deltaVw, topVh: start.topVh + deltaVh }, prepared);
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/** A drag of the bottom-right grip: left and top stay, the size stays within 1 and the canvas's far edges. */
export function resizeFreeBox(
  start: FreeBoxGeometry,
  deltaVw: number,
  deltaVh: number,
  canvas: FreeBoxCanvas,
): FreeBoxGeometry {
  const maxWidth = Math.max(MIN_FREE_BOX_VW, canvas.widthVw - start.leftVw);
  const maxHeight = Math.max(MIN_FREE_BOX_VH, canvas.heightVh - start.topVh);
  return {
    ...start,
    widthVw: clamp(start.widthVw + deltaVw, MIN_FREE_BOX_VW, maxWidth),
    heightVh: clamp(start.heightVh + deltaVh, MIN_FREE_BOX_VH, maxHeight),
  };
}
