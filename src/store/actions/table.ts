// The one table of the store's actions. The canvas, menus, shortcuts and panels read what can be done from
// here (`ACTIONS[name]`, or `actionRecord(name)` for a name read at run time); the store builds each of its
// actions, under the same name, from its record.

import type { ProjectStoreActions } from '../types';
import { ELEMENT_ACTIONS } from './elementActions';
import { GESTURE_EDITS } from './gestureEdits';
import { PAGE_ACTIONS } from './pageActions';
import { HISTORY_ACTIONS, MARK_ACTIONS, SELECTION_ACTIONS } from './projectActions';
import type { ActionRecord, BoundAction } from './record';
import { REMOVALS } from './removals';
import { SCALING_ACTIONS } from './scalingActions';
import { SITE_DATA_ACTIONS } from './siteDataActions';
import { TOKEN_ACTIONS } from './tokenActions';
import { TREE_EDITS } from './treeEdits';
import { VERSION_ACTIONS } from './versionActions';
import { WORKSPACE_ACTIONS } from './workspaceActions';

export const ACTIONS = {
  ...HISTORY_ACTIONS,
  ...SELECTION_ACTIONS,
  ...MARK_ACTIONS,
  ...TREE_EDITS,
  ...ELEMENT_ACTIONS,
  ...REMOVALS,
  ...GESTURE_EDITS,
  ...PAGE_ACTIONS,
  ...TOKEN_ACTIONS,
  ...SCALING_ACTIONS,
  ...SITE_DATA_ACTIONS,
  ...WORKSPACE_ACTIONS,
  ...VERSION_ACTIONS,
};

export type ActionName = keyof typeof ACTIONS;

/** The store's actions as the table builds them. */
export type TableActions = { [K in ActionName]: BoundAction<(typeof ACTIONS)[K]> };

// Every action the store offers is in the table, with the arguments and answer the store gives it.
const everyStoreAction: ProjectStoreActions = null as unknown as TableActions;
void everyStoreAction;

/** The record of an action named at run time; null for a name the table does not hold. */
export function actionRecord(name: string): ActionRecord<unknown[], unknown> | null {
  return Object.prototype.hasOwnProperty.call(ACTIONS, name)
    ? (ACTIONS[name as ActionName] as unknown as ActionRecord<unknown[], unknown>)
    : null;
}
