// The one table of the store's actions kept as records. The canvas, menus, shortcuts and panels read what can
// be done from here; the store builds its actions of the same names from these records.

import { ELEMENT_ACTIONS } from './elementActions';
import { REMOVALS } from './removals';
import { TREE_EDITS } from './treeEdits';
import { VERSION_ACTIONS } from './versionActions';

export const ACTIONS = {
  ...TREE_EDITS,
  ...ELEMENT_ACTIONS,
  ...REMOVALS,
  ...VERSION_ACTIONS,
};

export type ActionName = keyof typeof ACTIONS;
