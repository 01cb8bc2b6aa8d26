// The tracked-size chrome over the canvas: rulers in vw and vh of the frame, the corner lines of anchored
// boxes as guide toggles, the held guides, and the tracked overlay box whose edges pin and unpin it.
// Nothing here writes the page tree.

import type { KeyboardEvent } from 'react';

import { vhNumber, vwNumber } from '../../ir/freebox';
import type { ElementTree } from '../../ir/types';
import { allElements } from '../../ir/walk';
import { projectStore, useProjectStore } from '../../store/projectStore';
import type { RectPx } from '../../services/canvas/tracked';

const RULER_PX = 20;

export interface CornerLines {
  x: number[];
  y: number[];
}

/** Distinct guide positions of every anchored free box: x in vw, y in vh. */
export function cornerLinesOf(tree: ElementTree, frame: { width: number; height: number }): CornerLines {
  const xs = new Set<number>();
  const ys = new Set<number>();
  for (const element of allElements(tree)) {
    if (element.type !== 'div' || element.kind !== 'anchored' || element.anchor === undefined) continue;
    const { left, top, width, height } = element.anchor;
    const l = vwNumber(left);
    const w = vwNumber(width);
    const t = vhNumber(top);
    if (l === null || w === null || t === null) continue;
    xs.add(l);
    xs.add(l + w);
    const hVh = vhNumber(height);
    const hVw = vwNumber(height);
    const h =
      hVh !== null ? hVh : hVw !== null && frame.height > 0 ? (((hVw / 100) * frame.width) / frame.height) * 100 : null;
    if (h === null) continue;
    ys.add(t);
    ys.add(t + h);
  }
  const sorted = (set: Set<number>) => [...set].sort((a, b) => a - b);
  return { x: sorted(xs), y: sorted(ys) };
}

export interface TrackedCanvasProps {
  view: { origin: { left: number; top: number }; zoom: number };
  frameSize: { width: number; height: number };
  overlayRect: RectPx;
}

export function TrackedCanvas({ view, frameSize, overlayRect }: TrackedCanvasProps) {
  const tree = useProjectStore((s) => s.tree);
  const guides = useProjectStore((s) => s.trackedGuides);
  const pinned = useProjectStore((s) => s.trackedPinned);
  const { origin, zoom } = view;
  const xAt = (vw: number) => origin.left + (vw / 100) * frameSize.width * zoom;
  const yAt = (vh: number) => origin.top + (vh / 100) * frameSize.height * zoom;
  const lines = cornerLinesOf(tree, frameSize);
  const held = (axis: 'x' | 'y', position: number) => guides.some((g) => g.axis === axis && g.position === position);
  const ticks = Array.from({ length: 21 }, (_, i) => i * 5);

  const togglePin = () => {
    const state = projectStore.getState();
    if (!state.trackedPinned) state.setTrackedPosition({ leftPx: overlayRect.left, topPx: overlayRect.top });
    state.toggleTrackedPin();
  };
  const onEdgeKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      togglePin();
    }
  };
  const edgeLabel = pinned ? 'Unpin the tracked overlay' : 'Pin the tracked overlay where it stands';
  const box = {
    left: origin.left + overlayRect.left * zoom,
    top: origin.top + overlayRect.top * zoom,
    width: overlayRect.width * zoom,
    height: overlayRect.height * zoom,
  };
  const sizeWidthVw = frameSize.width > 0 ? (overlayRect.width / frameSize.width) * 100 : 0;

  return (
    <div className="tracked-canvas">
      <div
        className="tracked-ruler tracked-ruler-top"
        style={{ left: origin.left, top: origin.top - RULER_PX, height: RULER_PX }}
      >
        {ticks.map((t) => (
          <span key={t} className="tracked-tick" style={{ left: xAt(t) - origin.left }}>
            {t % 10 === 0 ? t : ''}
          </span>
        ))}
        <span className="tracked-size-line" style={{ left: 0, width: xAt(sizeWidthVw) - origin.left }} />
        {lines.x.map((p) => (
          <button
            key={`x${p}`}
            type="button"
            className={held('x', p) ? 'tracked-corner held' : 'tracked-corner'}
            style={{ left: xAt(p) - origin.left }}
            aria-label={`Toggle the vertical guide at ${p}vw`}
            onClick={() => projectStore.getState().toggleTrackedGuide({ axis: 'x', position: p })}
          />
        ))}
      </div>
      <div
        className="tracked-ruler tracked-ruler-left"
        style={{ left: origin.left - RULER_PX, top: origin.top, width: RULER_PX }}
      >
        {ticks.map((t) => (
          <span key={t} className="tracked-tick" style={{ top: yAt(t) - origin.top }}>
            {t % 10 === 0 ? t : ''}
          </span>
        ))}
        <span className="tracked-size-line" style={{ top: box.top - origin.top, height: box.height }} />
        {lines.y.map((p) => (
          <button
            key={`y${p}`}
            type="button"
            className={held('y', p) ? 'tracked-corner held' : 'tracked-corner'}
            style={{ top: yAt(p) - origin.top }}
            aria-label={`Toggle the horizontal guide at ${p}vh`}
            onClick={() => projectStore.getState().toggleTrackedGuide({ axis: 'y', position: p })}
          />
        ))}
      </div>
      {guides.map((g) => (
        <div
          key={`${g.axis}${g.position}`}
          className={`tracked-guide tracked-guide-${g.axis}`}
          style={g.axis === 'x' ? { left: xAt(g.position) } : { top: yAt(g.position) }}
        />
      ))}
      <div
        className="tracked-overlay"
        style={box}
        aria-label={pinned ? 'Tracked · pinned' : 'Tracked · follows the pointer'}
      >
        <span className="tracked-overlay-label">{pinned ? 'Tracked · pinned' : 'Tracked · follows the pointer'}</span>
        {(['top', 'right', 'bottom', 'left'] as const).map((edge) => (
          <button
            key={edge}
            type="button"
            className={`tracked-edge tracked-edge-${edge}`}
            aria-label={edgeLabel}
            title="Double-click to pin or unpin"
            onDoubleClick={togglePin}
            onKeyDown={onEdgeKey}
          />
        ))}
      </div>
    </div>
  );
}
