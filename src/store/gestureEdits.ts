// The two drag gestures: resizing one element and moving the anchored members of a selection. A drag
// calls them once per pointer move with its own gesture already open and closes it on release, so the
// whole drag is one undo step; a call with no gesture open is one step of its own.

import { viewportSizeFor } from '../viewports/viewports';
import { setAnchor } from '../ir/convert';
import { anchorValueInDeclaredUnit, RESIZE_HANDLES, resizeDeclarations, type AnchorViewport } from '../ir/resize';
import type { AnchorState, CssValue, ElementTree } from '../ir/types';
import { findElement } from '../ir/walk';
import { commitActive, type StoreContext } from './context';
import { writeStyle } from './editRules';
import type { EditActions } from './types';
import { rememberPlacementsIn } from './workspaceActions';

type WithGesture = <R>(label: string, body: () => R) => R;

/** "resize " and the handle's label; a handle outside the table is named as it is. */
export function resizeGestureLabel(handle: string): string {
  const spec = RESIZE_HANDLES.find((each) => each.handle === handle);
  return `resize ${spec?.label ?? handle}`;
}

const GEOMETRY = ['left', 'top', 'width', 'height'] as const;

export function createGestureEdits(
  ctx: StoreContext,
  withGesture: WithGesture,
): Pick<EditActions, 'resizeElement' | 'moveAnchoredSet'> {
  const { update } = ctx;

  const viewportOf = (state: ReturnType<StoreContext['get']>): AnchorViewport | undefined =>
    viewportSizeFor(state.editedViewportId, state.viewportSizes) ?? undefined;

  return {
    resizeElement: (id, handle, start, dx, dy, options = {}) =>
      withGesture(resizeGestureLabel(handle), () =>
        update((draft, state) => {
          const element = findElement(state.tree, id);
          if (element === null) return;
          const declarations = resizeDeclarations(state.tree, id, element.kind, handle, start, dx, dy, {
            lockAxis: options.lockAxis ?? null,
            overrideTextHeight: options.overrideTextHeight ?? false,
            viewport: viewportOf(state),
          });
          let tree: ElementTree = state.tree;
          if (element.kind === 'anchored') {
            // An anchored element's box is its anchor's; one without an anchor stays as it is.
            if (element.anchor !== undefined) {
              const anchor: AnchorState = { ...element.anchor };
              for (const key of GEOMETRY) {
                const value = declarations[key];
                if (value !== undefined && value !== null) anchor[key] = value;
              }
              tree = setAnchor(state.tree, id, anchor);
            }
          } else {
            tree = writeStyle(state.tree, id, declarations);
          }
          commitActive(draft, state, tree);
          rememberPlacementsIn(draft, state, tree, [id]);
        }),
      ),

    moveAnchoredSet: (moves, dx, dy) =>
      withGesture('move selection', () =>
        update((draft, state) => {
          const viewport = viewportOf(state);
          // Computed from the drag's start position, never the current anchor, so frames that land before a
          // render cannot compound.
          const place = (declared: CssValue, from: number, delta: number): CssValue =>
            anchorValueInDeclaredUnit(declared, from + delta, viewport) ?? Math.round(from + delta);
          let tree = state.tree;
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
          commitActive(draft, state, tree);
          rememberPlacementsIn(draft, state, tree, moved);
        }),
      ),
  };
}
