// Which canvas tool is in hand: exactly one of select and arrow. The binding store keeps the choice, since
// changing the tool also drops a half-drawn arrow and an open action menu.

import { bindingUiStore, useBindingUi, type CanvasTool } from './bindingUi';

export type { CanvasTool };

export const canvasToolStore = bindingUiStore;

export function useCanvasTool(): [CanvasTool, (tool: CanvasTool) => void] {
  return [useBindingUi((s) => s.tool), useBindingUi((s) => s.setTool)];
}
