// What the canvas hears from its preview frames. Only messages from its two frames count; those that change the
// store, and the document's "ready", only when they arrive on the channel the frame's guard handed over
// (previewFrames.ts), which the page's own scripts never reach.

import { useCallback, useEffect, useRef, type MutableRefObject } from 'react';
import { flushSync } from 'react-dom';

import { findElement } from '../../ir/walk';
import { decodeReply, type FrameReplyOf } from '../../services/canvas/bridgeMessages';
import { logPreviewFallback } from '../../services/canvas/previewFallbacks';
import { projectStore } from '../../store/projectStore';
import type { NaturalSize as StoreNaturalSize } from '../../store/types';
import { notifyPreviewDocumentReady } from './previewDocument';
import type { CanvasDrops, DragSession } from './useCanvasDrops';
import type { FramePair } from './useFramePair';
import { keptBoxes, type OverlayGeometry } from './useOverlayGeometry';
import type { FrameScroll } from './useOwedScroll';

/** More messages than this from one frame within a second are dropped, so a flooding page cannot stall us. */
export const FRAME_MESSAGE_BUDGET_PER_SECOND = 2_000;

export function recordNaturalSizes(sizes: readonly StoreNaturalSize[]): void {
  projectStore.getState().recordNaturalSizes(sizes);
}

export function useFrameMessages(
  frames: FramePair,
  geometry: OverlayGeometry,
  drops: CanvasDrops,
  scroll: FrameScroll,
  session: MutableRefObject<DragSession>,
  setFramePointer: (pointer: { x: number; y: number; ctrlKey: boolean }) => void,
): void {
  const {
    docSlot,
    post,
    nextId,
    handles,
    reports,
    foreign,
    activeRef,
    loadingRef,
    frameReady,
    restyled,
    appendedSheet,
    showLoaded,
    setNotReady,
    reloadWhole,
  } = frames;
  const { requestGeometry, measureStage, setDocumentBoxes, newestGeometry } = geometry;
  const { clearFeedback, setRefusal, handleDrop, showFrameDragOver } = drops;
  const { rememberedScroll, owedScroll } = scroll;
  const geometryFrame = useRef<number | null>(null);

  const onReady = useCallback(() => {
    // The benchmark measures from an edit to the first paint after this.
    performance.mark('marlix:canvas-ready');
    frameReady.current = true;
    notifyPreviewDocumentReady(docSlot);
    const state = projectStore.getState();
    post({ kind: 'pointer-watch', requestId: nextId(), enabled: state.trackedSize !== null });
    const scroll = rememberedScroll.current;
    if (scroll !== null && (scroll.top > 0 || scroll.left > 0)) {
      post({ kind: 'restore-scroll', requestId: nextId(), top: scroll.top, left: scroll.left });
    }
    if (owedScroll.current !== null) post({ kind: 'scroll-to', requestId: nextId(), id: owedScroll.current });
    requestGeometry();
  }, [docSlot, post, nextId, requestGeometry, frameReady, rememberedScroll, owedScroll]);

  const applySelect = useCallback(
    (reply: FrameReplyOf<'select'>) => {
      clearFeedback();
      setRefusal(null);
      const state = projectStore.getState();
      const element = reply.id === null ? null : findElement(state.tree, reply.id);
      if (element === null) {
        if (!reply.shift) state.clearSelection();
        return;
      }
      if (reply.shift) state.toggleSelected(element.id);
      else state.select([element.id]);
    },
    [clearFeedback, setRefusal],
  );

  const budget = useRef({ second: 0, count: 0 });
  /** A message of frame `index`: `trusted` when it arrived on the channel its guard handed over. */
  const onReply = useCallback(
    (index: number, data: unknown, trusted: boolean) => {
      const reply = decodeReply(data);
      if (reply === null) return;
      if (reply.kind === 'ready') {
        // Anyone in the frame can post a "ready" to the window: only the guard's, from the document the canvas
        // loaded, shows the frame and counts as its document being ready.
        if (!trusted) return;
        if (index === loadingRef.current) {
          // Shown in this turn, so the window's next paint has it.
          flushSync(() => {
            showLoaded(index as 0 | 1);
            setNotReady(false);
          });
        } else if (index !== activeRef.current) return;
        onReady();
        return;
      }
      if (index !== activeRef.current) return;
      switch (reply.kind) {
        case 'pointer':
          setFramePointer({ x: reply.x, y: reply.y, ctrlKey: reply.ctrlKey });
          return;
        case 'restyled':
        case 'inserted':
        case 'patched': {
          const pending = restyled.current;
          // A refusal counts whichever request it answers: a later change sent meanwhile was worked out from what
          // the refused one would have shown.
          if (pending === null || (reply.requestId !== pending.requestId && reply.ok)) return;
          if (reply.ok) {
            performance.mark('marlix:canvas-ready');
            notifyPreviewDocumentReady(docSlot);
            requestGeometry();
            return;
          }
          // The page lost its sheet (its own script removed it), or refused the markup: the document is loaded
          // whole instead.
          logPreviewFallback(
            'canvas',
            reply.kind === 'patched' && reply.reason !== null
              ? reply.reason
              : reply.kind === 'restyled'
                ? 'the page no longer holds the sheet the restyle was for'
                : 'the page refused the markup put in',
          );
          reloadWhole();
          return;
        }
        case 'sheet-wanted': {
          // Only for the edit the shown frame took last: a newer edit, an insertion or a load since means the
          // frame no longer holds what that sheet was worked out for.
          const sheet = appendedSheet.current;
          if (!trusted || sheet === null || sheet.requestId !== reply.requestId) return;
          if (restyled.current?.requestId !== sheet.requestId) return;
          post({ kind: 'sheet', requestId: sheet.requestId, css: sheet.page.sheetText });
          return;
        }
        case 'scrolled':
          if (reply.id !== null && reply.id === owedScroll.current) owedScroll.current = null;
          return;
        case 'scroll-position':
          rememberedScroll.current = { top: reply.top, left: reply.left };
          if (geometryFrame.current === null) {
            geometryFrame.current = requestAnimationFrame(() => {
              geometryFrame.current = null;
              requestGeometry();
            });
          }
          return;
        case 'geometry': {
          const s = session.current;
          if (reply.requestId !== newestGeometry.current) {
            if (s.state === 'active' && s.fullRequestId === reply.requestId) s.fullRequestId = null;
            return;
          }
          if (s.state === 'active' && s.fullRequestId === reply.requestId) {
            s.rects = reply.rects;
            s.fullRequestId = null;
          }
          measureStage();
          setDocumentBoxes((held) => keptBoxes(held, reply.rects));
          return;
        }
        case 'natural-size':
          if (trusted) recordNaturalSizes(reply.sizes);
          return;
        case 'select':
          if (trusted) applySelect(reply);
          return;
        case 'drag-over':
          showFrameDragOver(reply);
          return;
        case 'drag-leave':
          clearFeedback();
          return;
        case 'drop':
          if (trusted) void handleDrop(reply, null);
          return;
        default:
          return;
      }
    },
    [
      applySelect,
      clearFeedback,
      docSlot,
      handleDrop,
      measureStage,
      onReady,
      post,
      requestGeometry,
      setDocumentBoxes,
      showLoaded,
      showFrameDragOver,
      reloadWhole,
      setNotReady,
      setFramePointer,
      activeRef,
      loadingRef,
      restyled,
      appendedSheet,
      owedScroll,
      rememberedScroll,
      newestGeometry,
      session,
    ],
  );

  const onMessage = useCallback(
    (event: MessageEvent) => {
      const index = handles.current.findIndex((h) => h !== null && h.owns(event.source));
      if (index < 0) return;
      // The guard's reports come on its channel, which the page cannot flood: they are never crowded out.
      const now = Math.floor(performance.now() / 1000);
      if (budget.current.second !== now) budget.current = { second: now, count: 0 };
      if (++budget.current.count > FRAME_MESSAGE_BUDGET_PER_SECOND) return;
      onReply(index, event.data, false);
    },
    [onReply, handles],
  );

  useEffect(() => {
    reports.current = (index, data) => onReply(index, data, true);
    // The frame shows a document the canvas did not load: the canvas's next document is loaded whole.
    foreign.current = (index) => {
      if (index === activeRef.current) frameReady.current = false;
    };
    window.addEventListener('message', onMessage);
    return () => {
      window.removeEventListener('message', onMessage);
      reports.current = () => {};
      foreign.current = () => {};
    };
  }, [onMessage, onReply, reports, foreign, activeRef, frameReady]);
}
