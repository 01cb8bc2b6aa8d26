// Drops on the canvas: the drag sessions of the editor's own surfaces (the frame cannot receive those drags, so
// the stage hit-tests them against the frame's boxes), the hint of where a drop would land, and the drop itself
// with the dependency offer it may need.

import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type MutableRefObject } from 'react';
import { flushSync } from 'react-dom';

import { dropTargetFor, type PointerZone } from '../../ir/move';
import { findElement, hasElement } from '../../ir/walk';
import { backgroundDaemon } from '../../llm/review/daemon';
import { LIBRARY_DRAG_MIME, type FrameRect, type FrameReplyOf } from '../../services/canvas/bridgeMessages';
import {
  placeElement,
  placeResolved,
  resolveDrop,
  type DropReply,
  type SnippetDrop,
} from '../../services/canvas/canvasDrops';
import { hitTestRects, pointerZoneFor, pointInFrame } from '../../services/canvas/frameGeometry';
import { projectStore } from '../../store/projectStore';
import { regionBandFromTarget, regionsDeclaredFor, type BandTarget } from './RegionBands';
import { editAwaited } from './compiledPage';
import type { FramePair } from './useFramePair';

export const DRAG_DEATH_TIMEOUT_MS = 10_000;

export interface DropHint {
  targetId: string;
  parentId: string;
  index: number;
  disposition: 'nest' | 'reorder';
  zone: PointerZone;
}

export type DragSession =
  { state: 'idle' } | { state: 'active'; fromPalette: boolean; fullRequestId: number | null; rects: FrameRect[] };

const hasLibraryType = (event: { dataTransfer: DataTransfer | null }) =>
  event.dataTransfer !== null && Array.from(event.dataTransfer.types).includes(LIBRARY_DRAG_MIME);

export type CanvasDrops = ReturnType<typeof useCanvasDrops>;

export function useCanvasDrops(
  frames: FramePair,
  session: MutableRefObject<DragSession>,
  geometry: { requestGeometry: (ids?: string[]) => number; documentBoxes: FrameRect[] },
  view: { zoom: number; activePageId: string },
) {
  const { frameEls, activeRef } = frames;
  const { requestGeometry, documentBoxes } = geometry;
  const { zoom, activePageId } = view;
  const [dropHint, setDropHint] = useState<DropHint | null>(null);
  const [hintBox, setHintBox] = useState<FrameRect | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [pendingOffer, setPendingOffer] = useState<SnippetDrop | null>(null);
  const [bandTarget, setBandTarget] = useState<BandTarget | null>(null);
  const [dragging, setDragging] = useState(false);
  const [foreignDrag, setForeignDrag] = useState(false);
  const dragTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clearFeedback = useCallback(() => {
    setDropHint(null);
    setHintBox(null);
    setBandTarget(null);
  }, []);

  const endDrag = useCallback(() => {
    session.current = { state: 'idle' };
    setDragging(false);
    if (dragTimer.current !== null) clearTimeout(dragTimer.current);
    dragTimer.current = null;
    clearFeedback();
  }, [clearFeedback, session]);

  const armDragTimer = useCallback(() => {
    if (dragTimer.current !== null) clearTimeout(dragTimer.current);
    dragTimer.current = setTimeout(endDrag, DRAG_DEATH_TIMEOUT_MS);
  }, [endDrag]);

  const requestFullGeometry = useCallback(() => {
    const s = session.current;
    if (s.state === 'active') {
      if (s.fullRequestId !== null) return;
      s.fullRequestId = requestGeometry([]);
      return;
    }
    requestGeometry([]);
  }, [requestGeometry, session]);

  const dropContext = useMemo(
    () => ({ state: () => projectStore.getState(), refuse: (sentence: string) => setRefusal(sentence) }),
    [],
  );

  const handleDrop = useCallback(
    async (reply: DropReply, band: { hostId: string; region: string } | null) => {
      const resolved = await resolveDrop(reply, band, dropContext);
      clearFeedback();
      if (resolved === null) {
        setPendingOffer(null);
        return;
      }
      if (resolved.kind === 'element') {
        setRefusal(editAwaited(() => placeElement(resolved, projectStore.getState())));
        setPendingOffer(null);
        return;
      }
      if (
        resolved.plan.missing.length === 0 &&
        resolved.plan.hostProvided.length === 0 &&
        resolved.companions.length === 0
      ) {
        setPendingOffer(null);
        setRefusal(await placeResolved(resolved, false, dropContext));
        return;
      }
      setPendingOffer(resolved);
    },
    [clearFeedback, dropContext],
  );

  const answerOffer = useCallback(
    async (accept: boolean) => {
      const offer = pendingOffer;
      setPendingOffer(null);
      if (offer === null) return;
      setRefusal(await placeResolved(offer, accept, dropContext));
    },
    [pendingOffer, dropContext],
  );

  useEffect(() => {
    setPendingOffer(null);
  }, [activePageId]);

  /** A drag the frame itself reports over one of its elements (a drag from outside the editor's surfaces). */
  const showFrameDragOver = useCallback(
    (reply: FrameReplyOf<'drag-over'>) => {
      const state = projectStore.getState();
      if (reply.id === null || !hasElement(state.tree, reply.id)) {
        clearFeedback();
        return;
      }
      const zone = pointerZoneFor(reply.rect, reply.x, reply.y);
      const target = dropTargetFor(state.tree, reply.id, zone);
      setDropHint({ targetId: reply.id, ...target, zone });
      setHintBox(reply.rect);
    },
    [clearFeedback],
  );

  // ---- drag sessions (the frame cannot receive drags of the editor's own surfaces) ----
  useEffect(() => {
    const onDragStart = (event: globalThis.DragEvent) => {
      if (!hasLibraryType(event)) return;
      const source = event.target instanceof Element ? event.target : null;
      const fromPalette = source?.closest('[data-testid="palette-entry"]') != null;
      session.current = { state: 'active', fromPalette, fullRequestId: null, rects: [] };
      setDragging(true);
      armDragTimer();
      requestFullGeometry();
    };
    const onDragEnd = () => {
      if (session.current.state === 'active') endDrag();
      setForeignDrag(false);
    };
    // A drag from outside the window (a file, a link) is taken by the page too, never by the preview frame, so
    // the page's drop guard refuses it whatever the frame would have done.
    let foreignTimer: ReturnType<typeof setTimeout> | null = null;
    const endForeign = () => {
      if (foreignTimer !== null) clearTimeout(foreignTimer);
      foreignTimer = null;
      setForeignDrag(false);
    };
    const onWindowDragEnter = () => {
      if (session.current.state === 'active') return;
      setForeignDrag(true);
      if (foreignTimer !== null) clearTimeout(foreignTimer);
      foreignTimer = setTimeout(endForeign, DRAG_DEATH_TIMEOUT_MS);
    };
    const onWindowDragLeave = (event: globalThis.DragEvent) => {
      if (
        event.relatedTarget === null &&
        (event.clientX <= 0 ||
          event.clientY <= 0 ||
          event.clientX >= window.innerWidth ||
          event.clientY >= window.innerHeight)
      ) {
        endForeign();
      }
    };
    window.addEventListener('dragenter', onWindowDragEnter, true);
    window.addEventListener('dragleave', onWindowDragLeave, true);
    window.addEventListener('drop', endForeign, true);
    // The source puts its payload on the drag in its own dragstart handler, after any capturing listener has
    // run, so the types are read as the event bubbles out to the window.
    window.addEventListener('dragstart', onDragStart);
    window.addEventListener('dragend', onDragEnd, true);
    return () => {
      window.removeEventListener('dragstart', onDragStart);
      window.removeEventListener('dragend', onDragEnd, true);
      window.removeEventListener('dragenter', onWindowDragEnter, true);
      window.removeEventListener('dragleave', onWindowDragLeave, true);
      window.removeEventListener('drop', endForeign, true);
      if (foreignTimer !== null) clearTimeout(foreignTimer);
      if (dragTimer.current !== null) clearTimeout(dragTimer.current);
    };
  }, [armDragTimer, endDrag, requestFullGeometry, session]);

  const frameBox = () => {
    const frame = frameEls.current[activeRef.current];
    if (!frame) return null;
    const r = frame.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  };

  const hitAt = (event: DragEvent) => {
    const box = frameBox();
    const point = box === null ? null : pointInFrame(event.clientX, event.clientY, box, zoom);
    const s = session.current;
    const rects = s.state === 'active' && s.rects.length > 0 ? s.rects : documentBoxes;
    return { point, rects, hit: point === null ? null : hitTestRects(point, rects) };
  };

  const onStageDragOver = (event: DragEvent) => {
    if (session.current.state !== 'active' && !hasLibraryType(event)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
    if (session.current.state === 'active') armDragTimer();
    // The background review stands down while the user drags across the canvas.
    backgroundDaemon()?.noteTyping();
    const { point, rects, hit } = hitAt(event);
    if (point === null) {
      clearFeedback();
      return;
    }
    if (rects.length === 0) {
      requestFullGeometry();
      clearFeedback();
      return;
    }
    if (hit === null) {
      const s = session.current;
      if (s.state === 'active') {
        s.rects = [];
        s.fullRequestId = null;
      }
      requestFullGeometry();
      clearFeedback();
      return;
    }
    const state = projectStore.getState();
    if (!hasElement(state.tree, hit.id)) {
      clearFeedback();
      return;
    }
    const zone = pointerZoneFor(hit, point.x, point.y);
    const target = dropTargetFor(state.tree, hit.id, zone);
    const s = session.current;
    const band = s.state === 'active' && s.fromPalette ? null : regionsDeclaredFor(state.tree, state.snippets, hit.id);
    // Drawn before the step's event returns: left to a later task, the hint would wait behind the window's paint.
    flushSync(() => {
      setDropHint({ targetId: hit.id, ...target, zone });
      setHintBox(hit);
      setBandTarget(band);
    });
  };

  const onStageDrop = (event: DragEvent) => {
    if (session.current.state !== 'active' && !hasLibraryType(event)) return;
    event.preventDefault();
    const band = regionBandFromTarget(event.target);
    const payload = event.dataTransfer?.getData(LIBRARY_DRAG_MIME) ?? '';
    const { point, hit } = hitAt(event);
    const reply: DropReply = {
      x: point?.x ?? 0,
      y: point?.y ?? 0,
      id: hit?.id ?? null,
      rect: hit,
      payload: payload === '' ? null : payload,
    };
    endDrag();
    const host = band === null ? null : findElement(projectStore.getState().tree, band.hostId);
    void handleDrop(reply, host !== null ? band : null);
  };

  return {
    dropHint,
    hintBox,
    bandTarget,
    refusal,
    setRefusal,
    pendingOffer,
    setPendingOffer,
    dragging,
    foreignDrag,
    clearFeedback,
    handleDrop,
    answerOffer,
    showFrameDragOver,
    onStageDragOver,
    onStageDrop,
  };
}
