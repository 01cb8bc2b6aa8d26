// The two drag gestures as action records: resizing one element and moving the anchored members of a
// selection. A drag calls them once per pointer move with its own gesture already open and closes it on
// release, so the whole drag is one undo step; a call with no gesture open is one step of its own.

import { viewportSizeFor } from '../../viewports/viewports';
import { setAnchor } from '../../ir/convert';
import {
  anchorValueInDeclaredUnit,
  RESIZE_HANDLES,
  resizeDeclarations,
  type AnchorViewport,
  type RectPx,
  type ResizeHandle,
  type ResizeOptions,
} from '../../ir/resize';
import type { AnchorState, CssValue, ElementId, ElementTree } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { writeStyle } from '../editRules';
import type { AnchoredMove } from '../types';
import { rememberedPart } from '../workspace';
import type { ActionRecord, ActionView } from './record';

/** "resize " and the handle's label; a handle outside the table is named as it is. */
export function resizeGestureLabel(handle: string): string {
  const spec = RESIZE_HANDLES.find((each) => each.handle === handle);
  return `resize ${spec?.label ?? handle}`;
}

const GEOMETRY = ['left', 'top', 'width', 'height'] as const;

const viewportOf = (view: ActionView): AnchorViewport | undefined =>
  viewportSizeFor(view.editedViewportId, view.viewportSizes) ?? undefined;

export const resizeElement: ActionRecord<
  [ElementId, ResizeHandle, RectPx, number, number, Partial<ResizeOptions>?],
  void
> = {
  name: 'resizeElement',
  capture: 'step',
  undoLabel: (_view, _id, handle) => resizeGestureLabel(handle),
  run: (view, id, handle, start, dx, dy, options = {}) => {
    const element = findElement(view.tree, id);
    if (element === null) return { result: undefined };
    const declarations = resizeDeclarations(view.tree, id, element.kind, handle, start, dx, dy, {
      lockAxis: options.lockAxis ?? null,
      overrideTextHeight: options.overrideTextHeight ?? false,
      viewport: viewportOf(view),
    });
    let tree: ElementTree = view.tree;
    if (element.kind === 'anchored') {
      // An anchored element's box is its anchor's; one without an anchor stays as it is.
      if (element.anchor !== undefined) {
        const anchor: AnchorState = { ...element.anchor };
        for (const key of GEOMETRY) {
          const value = declarations[key];
          if (value !== undefined && value !== null) anchor[key] = value;
        }
        tree = setAnchor(view.tree, id, anchor);
      }
    } else {
      tree = writeStyle(view.tree, id, declarations);
    }
    return { tree, ...rememberedPart(view, tree, [id]), result: undefined };
  },
};

export const moveAnchoredSet: ActionRecord<[readonly AnchoredMove[], number, number], void> = {
  name: 'moveAnchoredSet',
  capture: 'step',
  undoLabel: () => 'move selection',
  run: (view, moves, dx, dy) => {
    const viewport = viewportOf(view);
    // Computed from the drag's start position, never the current anchor, so frames that land before a render
    // cannot compound.
    const place = (declared: CssValue, from: number, delta: number): CssValue =>
      anchorValueInDeclaredUnit(declared, from + delta, viewport) ?? Math.round(from + delta);
    let tree = view.tree;
    const moved: string[] = [];
    for (const move of moves) {
      const element = findElement(tree, move.id);
      const anchor = element?.anchor;
      if (element === null || element.kind !== 'anchored' || anchor === undefined) continue;
      tree = setAnchor(tree, move.id, {
        ...anchor,
        left: place(anchor.left, move.from.left, dx),
        top: place(anchor.top, move.from.top, dy),
      });
      moved.push(move.id);
    }
    return { tree, ...rememberedPart(view, tree, moved), result: undefined };
  },
};

export const GESTURE_EDITS = { resizeElement, moveAnchoredSet };
