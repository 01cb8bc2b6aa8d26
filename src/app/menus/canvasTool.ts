// Which canvas tool is in hand: exactly one of select and arrow. The arrow tool's drawing belongs to the
// bindings; until it lands this is the one place the choice is kept.

import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';

export type CanvasTool = 'select' | 'arrow';

export const canvasToolStore = createStore<{ tool: CanvasTool; setTool: (tool: CanvasTool) => void }>((set) => ({
  tool: 'select',
  setTool: (tool) => set({ tool }),
}));

export function useCanvasTool(): [CanvasTool, (tool: CanvasTool) => void] {
  return [useStore(canvasToolStore, (s) => s.tool), useStore(canvasToolStore, (s) => s.setTool)];
}
