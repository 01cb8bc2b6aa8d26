// The canvas: the compiled active page in a sandboxed preview frame, with its overlay layers above it. The
// frames' documents live in useFramePair, what they report is heard in useFrameMessages, the overlay's boxes
// come from useOverlayGeometry, drops from useCanvasDrops, scrolls from useOwedScroll and the zoom from CanvasZoom.

import { useEffect, useMemo, useRef, useState } from 'react';

import { elementCount, findElement } from '../../ir/walk';
import { bindingUiStore, useBindingUi } from '../../services/bindings/bindingUi';
import { positionRects } from '../../services/canvas/frameGeometry';
import { trackedOverlayRect } from '../../services/canvas/tracked';
import { useProjectStore } from '../../store/projectStore';
import { viewportWidthPxFor } from '../../viewports/viewports';
import { ActionMenu } from '../bindings/ActionMenu';
import { BindingLayer } from '../bindings/BindingLayer';
import { DependencyOffer } from '../deps/DependencyOffer';
import { SelectionOverlay, type ElementMenuSlot } from '../selection/SelectionOverlay';
import { CanvasZoom, useTrackedZoom } from './CanvasZoom';
import { RegionBands } from './RegionBands';
import { TrackedCanvas } from './TrackedCanvas';
import { useCanvasDrops, type DragSession } from './useCanvasDrops';
import { useFrameMessages } from './useFrameMessages';
import { useFramePair, useReadyGrace } from './useFramePair';
import { useOverlayGeometry } from './useOverlayGeometry';
import { useOwedScroll } from './useOwedScroll';
import { WarningsList } from '../shared/WarningsList';
import './canvas.css';

export const EMPTY_PAGE_HINT =
  'The page is empty. Drag a snippet from the Library panel, or an element from the Elements panel above it, onto this page to start building.';
export const NOT_READY_NOTE =
  'The page preview did not report that it was ready, so it may not answer clicks or drops. Its own scripts may have stopped it.';

export interface CanvasProps {
  /** The element menu the overlay draws on each selected element. */
  elementMenu?: ElementMenuSlot;
}

export function Canvas({ elementMenu }: CanvasProps = {}) {
  const frames = useFramePair();
  const { compiled, served, slots, active, notReady, frameEls } = frames;

  const tree = useProjectStore((s) => s.tree);
  const selection = useProjectStore((s) => s.selection);
  const activePageId = useProjectStore((s) => s.activePageId);
  const widthPx = useProjectStore((s) => viewportWidthPxFor(s.editedViewportId, s.viewportSizes));
  const zoom = useProjectStore((s) => s.canvasZoom);
  const tool = useBindingUi((s) => s.tool);
  const repointing = useBindingUi((s) => s.repointing);
  const trackedSize = useProjectStore((s) => s.trackedSize);
  const trackedPinned = useProjectStore((s) => s.trackedPinned);
  const trackedPosition = useProjectStore((s) => s.trackedPosition);

  const session = useRef<DragSession>({ state: 'idle' });
  const geometry = useOverlayGeometry(frames, session, { selection, tool, repointing, zoom });
  const { documentBoxes, origin, stageSize, stageRef, previewLive, remeasure } = geometry;
  const drops = useCanvasDrops(frames, session, geometry, { zoom, activePageId });
  const { dropHint, hintBox, bandTarget, refusal, pendingOffer, setPendingOffer, dragging, foreignDrag } = drops;
  const { answerOffer, onStageDragOver, onStageDrop } = drops;
  const [hintDismissed, setHintDismissed] = useState(false);

  // A new element selection closes a chosen binding's configuration.
  const firstSelection = useRef(true);
  useEffect(() => {
    if (firstSelection.current) {
      firstSelection.current = false;
      return;
    }
    if (bindingUiStore.getState().selectedBindingId !== null) bindingUiStore.getState().selectBinding(null);
  }, [selection]);

  const scroll = useOwedScroll(frames, { tree, selection, activePageId });
  const { framePointer, setFramePointer } = useTrackedZoom(trackedSize, stageRef, frames);
  useFrameMessages(frames, geometry, drops, scroll, session, setFramePointer);
  useReadyGrace(frames);

  // ---- what is drawn ----
  // The hint's box is drawn from the document's boxes when they hold it (a drag measures every box), so a drag
  // step that only moves the hint leaves the boxes, and the markers drawn from them, as they were.
  const extraBox = hintBox !== null && !documentBoxes.some((b) => b.id === hintBox.id) ? hintBox : null;
  const overlayBoxes = useMemo(
    () => positionRects(extraBox !== null ? [...documentBoxes, extraBox] : documentBoxes, origin, zoom),
    [documentBoxes, extraBox, origin, zoom],
  );
  const selectedElements = useMemo(
    () => selection.map((id) => ({ id, alias: findElement(tree, id)?.name ?? id })),
    [selection, tree],
  );
  const overlayView = useMemo(() => ({ origin, zoom }), [origin, zoom]);
  const bandBox = bandTarget === null ? null : (overlayBoxes.find((b) => b.id === bandTarget.hostId) ?? null);
  const root = findElement(tree, tree.root);
  const empty = root !== null && elementCount(tree) === 1;
  const trackedRect =
    trackedSize === null
      ? null
      : trackedOverlayRect(trackedSize, trackedPinned, trackedPosition?.topPx ?? null, framePointer?.y ?? null);
  const warningCount = compiled.result.warnings.length;
  const status = `${warningCount} warning${warningCount === 1 ? '' : 's'} · compiled for ${widthPx}px in ${compiled.result.durationMs.toFixed(1)} ms`;

  return (
    <section
      className="canvas-panel"
      aria-label="Canvas"
      data-active-page={activePageId}
      data-document-url={served.url ?? undefined}
    >
      <header className="canvas-header">
        <h2>Canvas</h2>
        <CanvasZoom zoom={zoom} />
        <span className="canvas-status-slot">
          <span className="canvas-status" data-testid="compile-status">
            {status}
          </span>
        </span>
      </header>
      {refusal !== null && (
        <p className="canvas-refusal" role="alert">
          {refusal}
        </p>
      )}
      {notReady && (
        <p className="canvas-note" aria-live="polite">
          {NOT_READY_NOTE}
        </p>
      )}
      {pendingOffer !== null && (
        <DependencyOffer
          name={pendingOffer.name}
          missing={pendingOffer.plan.missing}
          hostProvided={pendingOffer.plan.hostProvided}
          records={pendingOffer.companions.map((record) => ({ id: record.id, name: record.name }))}
          onAccept={() => void answerOffer(true)}
          onPlaceAnyway={() => void answerOffer(false)}
          onCancel={() => setPendingOffer(null)}
        />
      )}
      <div
        className="canvas-stage"
        ref={stageRef}
        data-testid="canvas-stage"
        data-dragging={dragging ? 'true' : 'false'}
        onDragOver={onStageDragOver}
        onDrop={onStageDrop}
      >
        {([0, 1] as const).map((i) => {
          const slot = slots[i];
          const shown = i === active;
          return (
            <iframe
              key={`${i}-${slot.generation}`}
              ref={(el) => {
                frameEls.current[i] = el;
              }}
              className="canvas-frame"
              data-testid={shown ? 'canvas-frame' : undefined}
              title={shown ? 'Page preview' : 'Page preview (loading)'}
              data-active={shown ? 'true' : 'false'}
              sandbox="allow-scripts"
              {...(slot.url !== null ? { src: slot.url } : slot.srcdoc !== null ? { srcDoc: slot.srcdoc } : {})}
              style={{
                transform: `scale(${zoom})`,
                transformOrigin: '0 0',
                pointerEvents: dragging || foreignDrag || !shown ? 'none' : 'auto',
                visibility: shown ? 'visible' : 'hidden',
                zIndex: shown ? 1 : 0,
              }}
            />
          );
        })}
        {(dragging || foreignDrag) && <div className="canvas-drag-shield" data-testid="canvas-drag-shield" />}
        <SelectionOverlay
          selected={selectedElements}
          boxes={overlayBoxes}
          view={overlayView}
          dropHint={dropHint}
          tracked={trackedSize !== null && trackedRect !== null ? { size: trackedSize, overlay: trackedRect } : null}
          frameSize={stageSize}
          previewLive={previewLive}
          remeasure={remeasure}
          elementMenu={elementMenu}
        />
        <BindingLayer boxes={overlayBoxes} />
        <ActionMenu boxes={overlayBoxes} />
        {bandTarget !== null && bandBox !== null && (
          <RegionBands box={bandBox} hostId={bandTarget.hostId} regions={bandTarget.regions} />
        )}
        {trackedSize !== null && trackedRect !== null && (
          <TrackedCanvas view={{ origin, zoom }} frameSize={stageSize} overlayRect={trackedRect} />
        )}
        {empty && !hintDismissed && (
          <div className="canvas-empty-hint" hidden={dropHint !== null}>
            <p>{EMPTY_PAGE_HINT}</p>
            <button type="button" onClick={() => setHintDismissed(true)}>
              Dismiss
            </button>
          </div>
        )}
      </div>
      <WarningsList warnings={compiled.result.warnings} />
    </section>
  );
}
