// What every marker of the layer shares: the view, the frame's size, the layer's one drag, the boxes the move
// snaps against, and the layer-wide feedback lines a drag sets.

import { createContext, useContext, type ComponentType } from 'react';

import type { FreeBoxSnapHit } from '../../ir/freebox';
import type { FrameRect, LiveBoxDeclarations } from '../../services/canvas/bridgeMessages';
import type { PointerZone } from '../../ir/move';
import type { Element } from '../../ir/types';
import type { FrameSize } from '../../services/selection/freeBoxGesture';
import type { CanvasView } from '../../services/selection/overlayMath';
import type { OverlayDrag } from './pointerDrag';

export interface MoveGuides {
  vertical: number[];
  horizontal: number[];
}

/** The element menu each selected element carries: the layers panel's own, handed down by the shell. */
export type ElementMenuSlot = ComponentType<{ element: Element }>;

export interface OverlayShared {
  view: CanvasView;
  frameSize: FrameSize;
  boxes: readonly FrameRect[];
  selection: readonly string[];
  drag: OverlayDrag;
  showGuides(guides: MoveGuides | null): void;
  showHits(hits: readonly FreeBoxSnapHit[] | null): void;
  /** Shows the element in the preview where a drag has it for now; null puts the page's own box back. */
  previewLive(id: string, box: LiveBoxDeclarations | null): void;
  /** Asks the preview for its boxes again. */
  remeasure(): void;
  elementMenu: ElementMenuSlot | null;
}

export const OverlayContext = createContext<OverlayShared | null>(null);

export function useOverlay(): OverlayShared {
  const shared = useContext(OverlayContext);
  if (shared === null) throw new Error('An overlay control was drawn outside the selection overlay.');
  return shared;
}

/** Where a dragged element would land, as the canvas worked it out from the pointer's zone. */
export interface DropHint {
  targetId: string | null;
  parentId: string;
  index: number;
  disposition: 'nest' | 'reorder';
  zone: PointerZone;
}
