// Restoring a page version, as an action record: the version's tree replaces the page as one undo step that
// starts the change count again. The restore was prepared against the page as it stood (`base`); a page that
// changed since is refused, so a restore never overwrites an edit made while it was being prepared.

import { writeTree } from '../../ir/treeDoor';
import { treeShapeIssue } from '../../ir/treeShape';
import type { ElementTree } from '../../ir/types';
import { RESTORE_PAGE_CHANGED } from '../../versions/history';
import type { PageOutcome } from '../types';
import type { ActionRecord } from './record';
import { NOT_REFUSED } from '../../ir/refusal';

export { RESTORE_PAGE_CHANGED };

export const restorePageVersion: ActionRecord<[ElementTree, ElementTree], PageOutcome> = {
  name: 'restorePageVersion',
  capture: 'load',
  run: (view, tree, base) => {
    if (view.tree !== base)
      return { refused: RESTORE_PAGE_CHANGED, result: { ok: false, refused: RESTORE_PAGE_CHANGED } };
    const issue = treeShapeIssue(writeTree(tree));
    if (issue !== null) return { refused: issue, result: { ok: false, refused: issue } };
    return { tree, selection: [], result: { ok: true, refused: NOT_REFUSED } };
  },
};

export const VERSION_ACTIONS = { restorePageVersion };
