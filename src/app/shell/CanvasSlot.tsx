// The canvas column's stage: the live canvas, whose selected elements carry the layers panel's element menu.

import { Canvas } from '../canvas/Canvas';
import { ElementMenu } from '../panels/ElementMenu';

/** The element the shell pings during start-up; the canvas's own frame carries the same test id. */
export const CANVAS_FRAME_TEST_ID = 'canvas-frame';

export function CanvasSlot() {
  return (
    <div className="canvas-slot panel">
      <Canvas elementMenu={ElementMenu} />
    </div>
  );
}
