// The application's project store and the hook components subscribe with.

import { useStore } from 'zustand';

import type { DesignToken } from '../ir/types';
import { createProjectStore, type ProjectStore } from './createProjectStore';
import type { ProjectStoreState } from './types';

export { createProjectStore, SITE_PROJECT_NAME, type ProjectStore } from './createProjectStore';
export { setProjectClock } from './context';
export { ACTIONS, actionRecord, type ActionName } from './actions/table';
export { LOAD_GATE_HELD_NOTICE } from './notices';
export { HISTORY_LIMIT } from './types';
export type * from './types';

export const projectStore: ProjectStore = createProjectStore();

/** Subscribes a component to the selected value; it re-renders when that value changes. */
export function useProjectStore<T>(selector: (state: ProjectStoreState) => T): T {
  return useStore(projectStore, selector);
}

/** The open project's design tokens, for every compile that needs them. */
export function siteTokens(): DesignToken[] {
  return projectStore.getState().site.tokens;
}
