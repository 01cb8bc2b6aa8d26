// The canvas's zoom: the header's zoom picker, and the zoom a tracked size fits to the stage once its width
// has settled.

import { useEffect, useState, type RefObject } from 'react';

import type { HostRequestBody } from '../../services/canvas/bridgeMessages';
import { projectStore } from '../../store/projectStore';
import type { TrackedSize } from '../../store/viewportSettings';
import { CANVAS_ZOOM_LEVELS } from '../../viewports/viewports';

export function zoomLabelFor(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

export function CanvasZoom({ zoom }: { zoom: number }) {
  return (
    <div role="group" aria-label="Canvas zoom" className="canvas-zoom">
      <label>
        Zoom{' '}
        <select value={zoom} onChange={(e) => projectStore.getState().setCanvasZoom(Number(e.target.value))}>
          {CANVAS_ZOOM_LEVELS.map((level) => (
            <option key={level} value={level}>
              {zoomLabelFor(level)}
            </option>
          ))}
        </select>
      </label>
      <span className="visually-hidden" aria-live="polite">
        Canvas zoom is {zoomLabelFor(zoom)}
      </span>
    </div>
  );
}

/**
 * While a size is tracked the frame reports the pointer (the tracked overlay follows it), and the zoom fits the
 * size to the stage once the stage's width has held for three samples, or after two seconds.
 */
export function useTrackedZoom(
  trackedSize: TrackedSize | null,
  stageRef: RefObject<HTMLDivElement | null>,
  frames: { post: (request: HostRequestBody) => void; nextId: () => number },
) {
  const { post, nextId } = frames;
  const [framePointer, setFramePointer] = useState<{ x: number; y: number; ctrlKey: boolean } | null>(null);

  useEffect(() => {
    post({ kind: 'pointer-watch', requestId: nextId(), enabled: trackedSize !== null });
    if (trackedSize === null) setFramePointer(null);
  }, [trackedSize, post, nextId]);

  useEffect(() => {
    if (trackedSize === null) return undefined;
    const samples: number[] = [];
    const started = Date.now();
    const fit = (width: number) => projectStore.getState().applyTrackedZoomToFit(width);
    const timer = setInterval(() => {
      const width = stageRef.current?.clientWidth ?? 0;
      samples.push(width);
      const last = samples.slice(-3);
      if (last.length === 3 && last.every((w) => w === last[0])) {
        clearInterval(timer);
        fit(width);
      } else if (Date.now() - started >= 2000) {
        clearInterval(timer);
        fit(width);
      }
    }, 100);
    return () => clearInterval(timer);
  }, [trackedSize?.widthPx, trackedSize?.heightPx, trackedSize, stageRef]);

  return { framePointer, setFramePointer };
}
