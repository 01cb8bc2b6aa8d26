// The canvas column's stage. Until the live canvas is mounted here, it shows the active page's compiled
// document read-only in a sandboxed frame (no scripts run in it). Swapping in the canvas is one line: return
// <Canvas /> below.

import { useMemo } from 'react';
import { buildDocumentHtml, compile } from '../../compiler';
import { useProjectStore } from '../../store/projectStore';
import { DESIGN_WIDTH_PX } from '../../viewports/viewports';

/** The element the shell pings during start-up; the canvas's own frame carries the same test id. */
export const CANVAS_FRAME_TEST_ID = 'canvas-frame';

function useCompiledDocument(): string {
  const tree = useProjectStore((state) => state.tree);
  const snippets = useProjectStore((state) => state.snippets);
  return useMemo(() => {
    try {
      return buildDocumentHtml(compile(tree, { snippets, viewportWidthPx: DESIGN_WIDTH_PX }));
    } catch {
      // The compiler reports defects as warnings; a fault in it leaves an empty stage, never a broken frame.
      return '<!doctype html><title></title>';
    }
  }, [tree, snippets]);
}

export function CanvasSlot() {
  const document = useCompiledDocument();
  return (
    <div className="canvas-stage panel">
      <iframe className="canvas-frame" data-testid={CANVAS_FRAME_TEST_ID} title="The page, read-only" sandbox="" srcDoc={document} />
    </div>
  );
}
