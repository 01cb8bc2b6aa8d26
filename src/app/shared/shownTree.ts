// A rail panel whose tab is hidden keeps the page tree it last showed: the edits made on the canvas meanwhile
// cost it neither a render nor a walk of the page's elements. Shown again, it reads the live tree at once.

import { createContext, useContext, useRef } from 'react';
import { useStore } from 'zustand';

import type { ElementTree } from '../../ir/types';
import { projectStore, type ProjectStore } from '../../store/projectStore';

/** Whether the panel below is its rail's shown tab: a hidden panel may skip work nobody can see. */
export const PanelShownContext = createContext(true);

/** The active page's tree for a rail panel; outside a rail (a dialog, a test) always the live one. */
export function useShownTree(store: ProjectStore = projectStore): ElementTree {
  const shown = useContext(PanelShownContext);
  const held = useRef<ElementTree | null>(null);
  const tree = useStore(store, (state) => (shown || held.current === null ? state.tree : held.current));
  held.current = tree;
  return tree;
}
