// The boxes the canvas's overlay is drawn from: which elements the shown frame is asked to measure, when, and
// where the frame sits on the stage.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MutableRefObject } from 'react';

import type { ElementTree } from '../../ir/types';
import { forEachElement } from '../../ir/walk';
import { bindingUiStore } from '../../services/bindings/bindingUi';
import type { FrameRect, LiveBoxDeclarations } from '../../services/canvas/bridgeMessages';
import { projectStore } from '../../store/projectStore';
import { notePreviewBoxesDrawn } from './compiledPage';
import type { DragSession } from './useCanvasDrops';
import type { FramePair } from './useFramePair';

/** The ids the overlay needs measured: the selection, anchored elements and both ends of every binding. */
export function geometryIdsFor(tree: ElementTree, selection: readonly string[]): string[] {
  const ids = new Set<string>(selection);
  // Every element is visited on each request: in no order, as the ids are a set to the preview.
  forEachElement(tree, (element) => {
    if (element.kind === 'anchored') ids.add(element.id);
    for (const binding of element.bindings ?? []) {
      ids.add(element.id);
      for (const target of binding.targets) ids.add(target);
    }
  });
  return [...ids];
}

// An empty box list kept as it is: each restyle asks again, and a new empty list would render the canvas again.
export const noBoxes = (boxes: FrameRect[]): FrameRect[] => (boxes.length === 0 ? boxes : []);

/** The boxes held, when the frame reports the very same boxes again (a colour edit moves none). */
export function keptBoxes(held: FrameRect[], reported: FrameRect[]): FrameRect[] {
  if (held.length !== reported.length) return reported;
  for (let i = 0; i < held.length; i += 1) {
    const a = held[i];
    const b = reported[i];
    if (a.id !== b.id || a.top !== b.top || a.left !== b.left || a.width !== b.width || a.height !== b.height)
      return reported;
  }
  return held;
}

export type OverlayGeometry = ReturnType<typeof useOverlayGeometry>;

export function useOverlayGeometry(
  frames: FramePair,
  session: MutableRefObject<DragSession>,
  watched: { selection: readonly string[]; tool: unknown; repointing: unknown; zoom: number },
) {
  const { compiled, post, nextId, frameEls, activeRef, takenInPlace, sameDocument, active } = frames;
  const { selection, tool, repointing, zoom } = watched;
  const newestGeometry = useRef(0);
  const [documentBoxes, setBoxesState] = useState<FrameRect[]>([]);
  const [origin, setOrigin] = useState({ left: 0, top: 0 });
  const [stageSize, setStageSize] = useState({ width: 0, height: 0 });
  // What was last handed to React: an answer that changes nothing sets no state at all (even an update to the
  // same value renders the canvas once more, in the frame the edit is painted in).
  const shown = useRef({ boxes: documentBoxes, origin, stageSize });
  const setDocumentBoxes = useCallback((next: (held: FrameRect[]) => FrameRect[]) => {
    const boxes = next(shown.current.boxes);
    if (boxes === shown.current.boxes) return;
    shown.current.boxes = boxes;
    setBoxesState(boxes);
  }, []);
  const stageRef = useRef<HTMLDivElement | null>(null);

  const requestGeometry = useCallback(
    (ids?: string[]) => {
      const state = projectStore.getState();
      const requestId = nextId();
      newestGeometry.current = requestId;
      // With the arrow tool in hand every element is a place an arrow may start or end: all are measured (the
      // agent reads an empty list as every element).
      const ui = bindingUiStore.getState();
      const everything = ids === undefined && (ui.tool === 'arrow' || ui.repointing);
      const wanted = everything ? [] : (ids ?? geometryIdsFor(state.tree, state.selection));
      // With nothing to measure, nothing is asked.
      if (!everything && ids === undefined && wanted.length === 0) {
        setDocumentBoxes(noBoxes);
        return requestId;
      }
      post({ kind: 'geometry', requestId, ids: wanted });
      return requestId;
    },
    [post, nextId, setDocumentBoxes],
  );

  const previewLive = useCallback(
    (id: string, box: LiveBoxDeclarations | null) => post({ kind: 'live-box', requestId: nextId(), id, box }),
    [post, nextId],
  );
  const remeasure = useCallback(() => {
    requestGeometry();
  }, [requestGeometry]);

  const measureStage = useCallback(() => {
    const stage = stageRef.current;
    const frame = frameEls.current[activeRef.current];
    if (!stage || !frame) return;
    const s = stage.getBoundingClientRect();
    const f = frame.getBoundingClientRect();
    const left = f.left - s.left;
    const top = f.top - s.top;
    const width = stage.clientWidth;
    const height = stage.clientHeight;
    // Every geometry answer measures the stage, and most move nothing.
    const held = shown.current;
    if (held.origin.left !== left || held.origin.top !== top) {
      held.origin = { left, top };
      setOrigin(held.origin);
    }
    if (held.stageSize.width !== width || held.stageSize.height !== height) {
      held.stageSize = { width, height };
      setStageSize(held.stageSize);
    }
  }, [frameEls, activeRef]);

  // A drop's compile waits for this (see useDragHeldTree).
  useLayoutEffect(() => notePreviewBoxesDrawn(), [documentBoxes]);

  useEffect(() => {
    // A new document drops the boxes of the old one. A frame that took the change in place keeps its boxes
    // until it reports the new ones: dropped, the overlay's markers would vanish for a frame at every edit.
    // The very document shown again keeps its boxes, and asks for nothing.
    if (sameDocument.current === compiled) return;
    const inPlace = takenInPlace.current.has(compiled);
    if (projectStore.getState().gesture === null && !inPlace) {
      setDocumentBoxes(noBoxes);
      const s = session.current;
      if (s.state === 'active') {
        s.rects = [];
        s.fullRequestId = null;
      }
    }
    // A restyled frame is asked once it has taken the new sheet: a request sent beside the restyle would make the
    // frame lay out before it answers, and hold its answer back past the window's next paint.
    if (!inPlace) requestGeometry();
  }, [compiled, requestGeometry, setDocumentBoxes, sameDocument, takenInPlace, session]);

  useEffect(() => {
    requestGeometry();
  }, [selection, tool, repointing, requestGeometry]);

  useEffect(() => {
    const onResize = () => {
      measureStage();
      requestGeometry();
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [measureStage, requestGeometry]);

  useLayoutEffect(() => {
    measureStage();
  }, [active, zoom, measureStage]);

  return {
    newestGeometry,
    documentBoxes,
    setDocumentBoxes,
    origin,
    stageSize,
    stageRef,
    requestGeometry,
    previewLive,
    remeasure,
    measureStage,
  };
}
