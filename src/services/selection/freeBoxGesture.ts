// The pure assembly between the pointer and the free-box engine: a free box's anchor read as a geometry in
// viewport units, the other free boxes it snaps to, the padding that widens its snap reach, and the whole snap
// input of one drag. Values a drag needs are read once, at pointer-down.

import {
  vhNumber,
  vwNumber,
  type FreeBoxGeometry,
  type FreeBoxGuide,
  type FreeBoxPadding,
  type FreeBoxSnapInput,
} from '../../ir/freebox';
import { DESIGN_WIDTH_PX } from '../../ir/mobile';
import { ownValue } from '../../ir/own';
import type { AnchorState, CssValue, ElementTree } from '../../ir/types';
import { findElement, walkTree } from '../../ir/walk';

/** The frame's layout viewport in CSS pixels. */
export interface FrameSize {
  width: number;
  height: number;
}

/**
 * Left and width in vw, top in vh, and the height in vh or in vw (converted through the frame's aspect, which
 * then must be known); anything else, a half-typed field or a pixel string, gives null.
 */
export function freeBoxGeometryOf(anchor: AnchorState | undefined, frame: FrameSize): FreeBoxGeometry | null {
  if (anchor === undefined) return null;
  const leftVw = vwNumber(anchor.left);
  const topVh = vhNumber(anchor.top);
  const widthVw = vwNumber(anchor.width);
  if (leftVw === null || topVh === null || widthVw === null) return null;
  let heightVh = vhNumber(anchor.height);
  if (heightVh === null) {
    const heightVw = vwNumber(anchor.height);
    if (heightVw === null || !(frame.width > 0) || !(frame.height > 0)) return null;
    heightVh = (((heightVw / 100) * frame.width) / frame.height) * 100;
  }
  return { leftVw, topVh, widthVw, heightVh };
}

/** Every other anchored free box in document order whose anchor reads as a geometry. */
export function freeBoxOthersFor(tree: ElementTree, movingId: string, frame: FrameSize): FreeBoxGeometry[] {
  const others: FreeBoxGeometry[] = [];
  for (const element of walkTree(tree)) {
    if (element.id === movingId || element.type !== 'div' || element.kind !== 'anchored') continue;
    const geometry = freeBoxGeometryOf(element.anchor, frame);
    if (geometry !== null) others.push(geometry);
  }
  return others;
}

const PADDING_TOKEN = /^(-?[0-9]+(?:\.[0-9]+)?)(px|vw|vh)$/;

/** The first token of a declared padding in both viewport units; {0, 0} for none or anything unreadable. */
export function freeBoxPaddingOf(declared: CssValue | undefined, frame: FrameSize): FreeBoxPadding {
  if (declared === undefined || declared === null) return { vw: 0, vh: 0 };
  const first = String(declared).trim().split(/\s+/)[0] ?? '';
  const match = PADDING_TOKEN.exec(first);
  if (match === null) return { vw: 0, vh: 0 };
  const value = Number(match[1]);
  // Before the frame is measured the design width stands in, so the reach is never divided by zero.
  const width = frame.width > 0 ? frame.width : DESIGN_WIDTH_PX;
  const height = frame.height > 0 ? frame.height : DESIGN_WIDTH_PX;
  switch (match[2]) {
    case 'vw':
      return { vw: value, vh: (((value / 100) * width) / height) * 100 };
    case 'vh':
      return { vw: (((value / 100) * height) / width) * 100, vh: value };
    default:
      return { vw: (value / width) * 100, vh: (value / height) * 100 };
  }
}

export function freeBoxSnapInputFor(
  tree: ElementTree,
  movingId: string,
  frame: FrameSize,
  guides: readonly FreeBoxGuide[],
  padding: FreeBoxPadding,
  snapOff: boolean,
): FreeBoxSnapInput {
  return {
    others: freeBoxOthersFor(tree, movingId, frame),
    canvas: { widthVw: 100, heightVh: 100 },
    guides: [...guides],
    padding,
    snapOff,
  };
}

/** The whole snap input of a drag on one free box, read from the tree as it is at pointer-down. */
export function freeBoxSnapInputOf(
  tree: ElementTree,
  id: string,
  frame: FrameSize,
  guides: readonly FreeBoxGuide[],
): FreeBoxSnapInput | null {
  const element = findElement(tree, id);
  if (element === null) return null;
  const declared =
    element.style === undefined ? undefined : ownValue(element.style as Record<string, CssValue>, 'padding');
  const props = element.props as unknown as Record<string, unknown>;
  const snapOff = element.type === 'div' && props !== undefined && props !== null && props['snap'] === false;
  return freeBoxSnapInputFor(tree, id, frame, guides, freeBoxPaddingOf(declared, frame), snapOff);
}
