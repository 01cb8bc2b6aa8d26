// The width of the viewport being edited, as the canvas compiles for it.

import { projectStore } from '../../store/projectStore';
import { viewportWidthPxFor } from '../../viewports/viewports';

/** The width of the viewport being edited, read outside a component. */
export function compiledViewportWidthPx(): number {
  const state = projectStore.getState();
  return viewportWidthPxFor(state.editedViewportId, state.viewportSizes);
}
