// The responsive view: the page at the phone preset's width (a typed size applies), read-only, hung below the
// canvas while the toolbar's Responsive button has it open. Drawn scaled down when the stage is narrower than
// the width; the document scrolls inside its own frame.

import { useEffect, useMemo, useRef } from 'react';

import { useProjectStore } from '../../store/projectStore';
import { viewportSizeFor } from '../../viewports/viewports';
import { usePageSiteAssets } from './compiledPage';
import { compileWidthDocument, useCompileSite, useMeasuredBox, useSettled } from './deviceDocument';
import { STRIP_COMPILE_DELAY_MS } from '../../services/canvas/deviceStripModel';
import {
  createPreviewFrameSlot,
  notifyPreviewDocumentReady,
  releasePreviewFrameSlot,
  usePreviewDocument,
} from './previewDocument';
import './deviceStrip.css';

export const RESPONSIVE_VIEWPORT_ID = 'phone-portrait';
export const RESPONSIVE_TITLE = 'Responsive preview';

/** The frame's scale and size in the stage: never above 1; the frame fills the stage's height once scaled. */
export function responsiveLayout(widthPx: number, heightPx: number, stage: { width: number; height: number } | null) {
  if (stage === null || stage.width <= 0) return { scale: 1, frameHeightPx: heightPx, windowWidthPx: widthPx };
  const scale = Math.min(1, stage.width / widthPx);
  return { scale, frameHeightPx: Math.round(stage.height / scale), windowWidthPx: Math.round(widthPx * scale) };
}

export function ResponsiveView({ onClose }: { onClose: () => void }) {
  const sizes = useProjectStore((s) => s.viewportSizes);
  const box = viewportSizeFor(RESPONSIVE_VIEWPORT_ID, sizes);
  const widthPx = box?.widthPx ?? 0;
  const heightPx = box?.heightPx ?? 0;
  const stageRef = useRef<HTMLDivElement | null>(null);
  const stage = useMeasuredBox(stageRef);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const layout = responsiveLayout(widthPx, heightPx, stage);
  return (
    <section className="responsive-view panel" aria-label="Responsive view">
      <header className="responsive-view-header">
        <div>
          <h2>Responsive view</h2>
          <p>A preview at {widthPx}px. Edit on the canvas above.</p>
        </div>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </header>
      <div className="responsive-stage" ref={stageRef}>
        {widthPx > 0 && (
          <div
            className="responsive-window"
            style={{ width: `${layout.windowWidthPx}px`, height: stage === null ? undefined : `${stage.height}px` }}
          >
            <ResponsiveFrame widthPx={widthPx} heightPx={layout.frameHeightPx} scale={layout.scale} />
          </div>
        )}
      </div>
    </section>
  );
}

function ResponsiveFrame({ widthPx, heightPx, scale }: { widthPx: number; heightPx: number; scale: number }) {
  const tree = useProjectStore((s) => s.tree);
  const site = useCompileSite(useProjectStore((s) => s.site));
  const snippets = useProjectStore((s) => s.snippets);
  const activePageId = useProjectStore((s) => s.activePageId);
  const live = useMemo(() => ({ tree, site, snippets, activePageId }), [tree, site, snippets, activePageId]);
  const settled = useSettled(live, STRIP_COMPILE_DELAY_MS, true);
  const siteAssets = usePageSiteAssets(settled.tree, settled.site, settled.snippets);
  const text = useMemo(
    () => compileWidthDocument({ ...settled, widthPx, title: RESPONSIVE_TITLE, siteAssets }),
    [settled, widthPx, siteAssets],
  );
  const slot = useMemo(() => createPreviewFrameSlot(), []);
  useEffect(() => () => releasePreviewFrameSlot(slot), [slot]);
  const served = usePreviewDocument(text, slot);
  const source = served.fallback ? { srcDoc: text } : served.url !== null ? { src: served.url } : null;
  if (source === null) return null;
  return (
    <iframe
      className="responsive-frame"
      title="Page preview at phone width"
      sandbox="allow-scripts"
      {...source}
      onLoad={() => notifyPreviewDocumentReady(slot)}
      style={{ width: `${widthPx}px`, height: `${heightPx}px`, transform: `scale(${scale})`, transformOrigin: '0 0' }}
    />
  );
}
