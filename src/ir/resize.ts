// One frame of a resize drag as the declarations it writes: which axes move, the aspect ratio a corner keeps,
// the edge a west or north handle shifts, and the unit each value is written in. A flow element is sized in
// rem; an anchored element keeps the unit its anchor already declares.

import { decimalText, formatVh, formatVw, vhNumber, vwNumber } from './freebox';
import type { CssValue, Element, ElementKind, ElementTree } from './types';
import { findElement } from './walk';
import { isPlainRecord, ownValue } from './own';

/** Fixed, never measured from a live document. */
export const PX_PER_REM = 16;
/** The smallest size a drag leaves, in CSS pixels. */
export const MIN_RESIZE_PX = 1;

export type ResizeHandle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';

export interface ResizeHandleSpec {
  handle: ResizeHandle;
  label: string;
  affectsWidth: boolean;
  affectsHeight: boolean;
  movesWest: boolean;
  movesNorth: boolean;
  corner: boolean;
}

function spec(
  handle: ResizeHandle,
  label: string,
  affectsWidth: boolean,
  affectsHeight: boolean,
  movesWest: boolean,
  movesNorth: boolean,
  corner: boolean,
): ResizeHandleSpec {
  return Object.freeze({ handle, label, affectsWidth, affectsHeight, movesWest, movesNorth, corner });
}

export const RESIZE_HANDLES: readonly ResizeHandleSpec[] = Object.freeze([
  spec('nw', 'top left', true, true, true, true, true),
  spec('n', 'top', false, true, false, true, false),
  spec('ne', 'top right', true, true, false, true, true),
  spec('e', 'right', true, false, false, false, false),
  spec('se', 'bottom right', true, true, false, false, true),
  spec('s', 'bottom', false, true, false, false, false),
  spec('sw', 'bottom left', true, true, true, false, true),
  spec('w', 'left', true, false, true, false, false),
]);

/** A box in CSS pixels: the box a drag starts from. */
export interface RectPx {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The viewport, in pixels, that measurements were taken against. */
export interface AnchorViewport {
  widthPx: number;
  heightPx: number;
}

export interface ResizeOptions {
  /** The free axis: "y" pins the width, "x" pins the height. */
  lockAxis: 'x' | 'y' | null;
  /** Text sizes its own height; only this lets a drag set it. */
  overrideTextHeight: boolean;
  viewport?: AnchorViewport;
}

/** A property mapped to its new value; null means remove. */
export type ResizeDeclarations = { [property: string]: string | null };

const PX_TEXT = /^(-?(?:[0-9]+(?:\.[0-9]+)?|\.[0-9]+))px$/;
const BARE_NUMBER = /^-?(?:[0-9]+(?:\.[0-9]+)?|\.[0-9]+)$/;
const PX_OR_REM = /^((?:[0-9]+(?:\.[0-9]+)?|\.[0-9]+))(px|rem)$/;
// A CSS <number> that is not negative: a ratio with a negative side is refused by the browser.
const RATIO_NUMBER = /^\+?(?:[0-9]+(?:\.[0-9]+)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;

function round2(value: number): number {
  return Number(value.toFixed(2));
}

function pxText(px: number): string {
  return `${decimalText(px, 2)}px`;
}

function remText(px: number): string {
  return `${decimalText(px / PX_PER_REM, 3)}rem`;
}

/** A declared anchor length in pixels, or null for a percentage, a keyword or a viewport unit without a viewport. */
export function anchorLengthInPx(value: CssValue | undefined | null, viewport?: AnchorViewport): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const text = value.trim();
  const px = PX_TEXT.exec(text);
  if (px !== null) return Number(px[1]);
  if (BARE_NUMBER.test(text)) return Number(text);
  const vw = vwNumber(text);
  if (vw !== null) return viewport !== undefined && viewport.widthPx > 0 ? round2((vw / 100) * viewport.widthPx) : null;
  const vh = vhNumber(text);
  if (vh !== null)
    return viewport !== undefined && viewport.heightPx > 0 ? round2((vh / 100) * viewport.heightPx) : null;
  return null;
}

/**
 * A pixel length written in the unit of the declaration it replaces: vw or vh against the viewport, px as px.
 * Null for anything else (a bare number, a percentage, a keyword, a viewport unit without a viewport).
 */
export function anchorValueInDeclaredUnit(
  declared: CssValue | undefined | null,
  px: number,
  viewport?: AnchorViewport,
): string | null {
  if (typeof declared !== 'string') return null;
  if (vwNumber(declared) !== null) {
    return viewport !== undefined && viewport.widthPx > 0 ? formatVw((px / viewport.widthPx) * 100) : null;
  }
  if (vhNumber(declared) !== null) {
    return viewport !== undefined && viewport.heightPx > 0 ? formatVh((px / viewport.heightPx) * 100) : null;
  }
  if (PX_TEXT.test(declared.trim())) return pxText(px);
  return null;
}

function ratioNumber(text: string): number | null {
  const trimmed = text.trim();
  if (!RATIO_NUMBER.test(trimmed)) return null;
  const number = Number(trimmed);
  return Number.isFinite(number) ? number : null;
}

/**
 * Width over height: the declared "aspect-ratio" as "a / b", else an image's recorded natural size; null for
 * anything else. A ratio with a zero side is degenerate (the browser treats it as auto), so it gives none.
 */
export function intrinsicAspectFor(tree: ElementTree, id: string): number | null {
  const element = findElement(tree, id);
  if (element === null) return null;
  const declared = element.style === undefined ? undefined : ownValue(element.style, 'aspect-ratio');
  if (typeof declared === 'string') {
    const parts = declared.split('/');
    if (parts.length === 2) {
      const first = ratioNumber(parts[0]);
      const second = ratioNumber(parts[1]);
      if (first !== null && second !== null && first > 0 && second > 0) return first / second;
    }
  }
  if (element.type === 'image') {
    const props = element.props as unknown as Record<string, unknown>;
    const width = props['natural-width'];
    const height = props['natural-height'];
    if (typeof width === 'number' && typeof height === 'number' && Number.isFinite(width) && Number.isFinite(height)) {
      if (width > 0 && height > 0) return width / height;
    }
  }
  return null;
}

export function hasIntrinsicAspect(tree: ElementTree, id: string): boolean {
  return intrinsicAspectFor(tree, id) !== null;
}

function handleSpec(handle: ResizeHandle): ResizeHandleSpec | undefined {
  return RESIZE_HANDLES.find((candidate) => candidate.handle === handle);
}

/** The declared max-width when it is a px or rem length the new width exceeds; else null. */
function cappedWidth(declared: CssValue | undefined, widthPx: number): string | null {
  if (typeof declared !== 'string') return null;
  const match = PX_OR_REM.exec(declared.trim());
  if (match === null) return null;
  const limitPx = match[2] === 'rem' ? Number(match[1]) * PX_PER_REM : Number(match[1]);
  return widthPx > limitPx ? declared : null;
}

/** The axis a flex container lays its children along; null for a parent that lays out no flex line. */
export type MainAxis = 'row' | 'column';

// The stylesheet's own layout of a container, read the way it writes it: every flow container is a column
// flex box unless its layout is a row or a grid; icons and links are inline flex rows; a divider and an
// anchored box are blocks. A declared display or flex direction wins over all of these.
function ownMainAxis(element: Element): MainAxis | null {
  let flex = element.kind !== 'anchored' && element.type !== 'divider';
  let axis: MainAxis = element.type === 'icon' || element.type === 'link' ? 'row' : 'column';
  const layout: unknown = element.layout;
  if (element.kind !== 'anchored' && isPlainRecord(layout)) {
    if (layout.mode === 'row') axis = 'row';
    else if (layout.mode === 'grid') flex = false;
    else axis = 'column';
  }
  const style = isPlainRecord(element.style) ? element.style : {};
  const display = ownValue(style, 'display');
  if (typeof display === 'string') flex = /^(inline-)?flex$/i.test(display.trim());
  const direction = ownValue(style, 'flex-direction');
  if (typeof direction === 'string') {
    const declared = direction.trim().toLowerCase();
    if (declared === 'row' || declared === 'row-reverse') axis = 'row';
    else if (declared === 'column' || declared === 'column-reverse') axis = 'column';
  }
  return flex ? axis : null;
}

/** The main axis of the element's parent, or null for the root and a parent that lays out no flex line. */
export function parentMainAxis(tree: ElementTree, id: string): MainAxis | null {
  const element = findElement(tree, id);
  const parent = element?.parent === undefined ? null : findElement(tree, element.parent);
  return parent === null ? null : ownMainAxis(parent);
}

/**
 * The declarations one frame of a drag writes, from the start box and the pointer's travel since the drag
 * began (document pixels). Only the axes that move are written; an unknown element or handle writes nothing.
 */
export function resizeDeclarations(
  tree: ElementTree,
  id: string,
  kind: ElementKind,
  handle: ResizeHandle,
  startRect: RectPx,
  dx: number,
  dy: number,
  options: ResizeOptions,
): ResizeDeclarations {
  const element = findElement(tree, id);
  const handleFacts = handleSpec(handle);
  if (element === null || handleFacts === undefined) return {};

  const heightDraggable = element.type !== 'text' || options.overrideTextHeight;
  const widthMoves = handleFacts.affectsWidth && options.lockAxis !== 'y';
  const heightMoves = handleFacts.affectsHeight && options.lockAxis !== 'x' && heightDraggable;

  // dx and dy are the pointer's travel. A west or north handle sits on the edge that moves, so travel
  // towards it (a negative delta) grows the box and the opposite edge stays where it was.
  const growX = handleFacts.movesWest ? -dx : dx;
  const growY = handleFacts.movesNorth ? -dy : dy;
  let width = widthMoves ? Math.max(MIN_RESIZE_PX, startRect.width + growX) : startRect.width;
  let height = heightMoves ? Math.max(MIN_RESIZE_PX, startRect.height + growY) : startRect.height;

  const ratio = handleFacts.corner ? intrinsicAspectFor(tree, id) : null;
  if (ratio !== null && startRect.width > 0 && startRect.height > 0) {
    if (!widthMoves && !heightMoves) {
      width = startRect.width;
      height = startRect.height;
    } else if (widthMoves && !heightMoves) {
      height = Math.max(MIN_RESIZE_PX, width / ratio);
    } else if (!widthMoves && heightMoves) {
      width = Math.max(MIN_RESIZE_PX, height * ratio);
    } else if (width / startRect.width >= height / startRect.height) {
      height = Math.max(MIN_RESIZE_PX, width / ratio);
    } else {
      width = Math.max(MIN_RESIZE_PX, height * ratio);
    }
  }

  const out: ResizeDeclarations = {};
  if (kind === 'flow') {
    // flex-basis sizes the box along its parent's main axis: in a column it is the height, so a width written
    // there would stretch the box downwards. Outside a flex line it does nothing and stays with the width.
    const column = parentMainAxis(tree, id) === 'column';
    if (widthMoves) {
      if (!column) out['flex-basis'] = remText(width);
      const maxWidth = element.style === undefined ? undefined : ownValue(element.style, 'max-width');
      out.width = cappedWidth(maxWidth, width) ?? remText(width);
    }
    if (heightMoves) {
      out.height = remText(height);
      if (column) out['flex-basis'] = remText(height);
    }
    return out;
  }

  const anchor = element.anchor;
  const viewport = options.viewport;
  const inUnit = (declared: CssValue | undefined, px: number) =>
    anchorValueInDeclaredUnit(declared, px, viewport) ?? pxText(px);
  if (widthMoves && handleFacts.movesWest) out.left = inUnit(anchor?.left, startRect.left + (startRect.width - width));
  if (widthMoves) out.width = inUnit(anchor?.width, width);
  if (heightMoves && handleFacts.movesNorth) out.top = inUnit(anchor?.top, startRect.top + (startRect.height - height));
  if (heightMoves) out.height = inUnit(anchor?.height, height);
  return out;
}
