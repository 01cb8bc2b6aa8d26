// The running application's state of the bindings that the canvas draws but the tree does not hold: the
// tool in hand, the half-drawn arrow, the open action menu, the chosen binding and the panel's last write
// refusals. Nothing of it survives a reload.

import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';

export type CanvasTool = 'select' | 'arrow';

export interface PendingArrow {
  from: string;
}

export interface OpenActionMenu {
  from: string;
  to: string;
}

export interface BindingUiState {
  tool: CanvasTool;
  pending: PendingArrow | null;
  menu: OpenActionMenu | null;
  selectedBindingId: string | null;
  writeRefusals: readonly string[];
  /** A connector's far end is being dragged: every element is a place it may land, so all are measured. */
  repointing: boolean;
  setTool(tool: CanvasTool): void;
  setRepointing(repointing: boolean): void;
  beginArrow(from: string): void;
  cancelArrow(): void;
  openMenu(from: string, to: string): void;
  closeMenu(): void;
  selectBinding(id: string | null): void;
  reportWriteRefusals(list: readonly string[]): void;
}

export const INITIAL_BINDING_UI = {
  tool: 'select' as CanvasTool,
  pending: null,
  menu: null,
  selectedBindingId: null,
  writeRefusals: [] as readonly string[],
  repointing: false,
};

export const bindingUiStore = createStore<BindingUiState>((set) => ({
  ...INITIAL_BINDING_UI,
  setTool: (tool) => set({ tool, pending: null, menu: null }),
  setRepointing: (repointing) => set((s) => (s.repointing === repointing ? s : { repointing })),
  beginArrow: (from) => set({ pending: { from } }),
  cancelArrow: () => set({ pending: null }),
  openMenu: (from, to) => set({ menu: { from, to }, pending: null }),
  closeMenu: () => set({ menu: null }),
  selectBinding: (id) => set((s) => (s.selectedBindingId === id ? s : { selectedBindingId: id, writeRefusals: [] })),
  reportWriteRefusals: (list) => set({ writeRefusals: [...list] }),
}));

export function useBindingUi<T>(selector: (state: BindingUiState) => T): T {
  return useStore(bindingUiStore, selector);
}

/** Back to the start: for tests, and for a project that is opened afresh. */
export function resetBindingUi(): void {
  bindingUiStore.setState({ ...INITIAL_BINDING_UI });
}
