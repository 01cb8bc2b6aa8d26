// Removing an element, as action records: the binding cascade (every binding that named the subtree goes),
// the removal that keeps those bindings as hand-written code, and the removal a placed record's requirements
// may refuse. Each answers the removal's outcome and drops the removed element from the selection.

import { deleteWithBindingsKept } from '../../bindings';
import { removeElementCascade } from '../../ir/bindingTree';
import { blockedRemoval, nothingRemoved, tryRemoveIn, type RemoveOutcome } from '../../ir/place';
import { NOT_REFUSED } from '../../ir/refusal';
import { requirementBlockers } from '../../ir/requirements';
import type { ElementId, ElementTree } from '../../ir/types';
import { findElement } from '../../ir/walk';
import type { ActionRecord, ActionView } from './record';

function removal(
  name: string,
  remove: (tree: ElementTree, id: ElementId) => RemoveOutcome,
  gated = true,
): ActionRecord<[ElementId], RemoveOutcome> {
  return {
    name,
    capture: 'step',
    // A landing load holds the removal: nothing is removed meanwhile.
    held: gated ? (view) => nothingRemoved(view.tree) : undefined,
    run: (view: ActionView, id: ElementId) => {
      const outcome = remove(view.tree, id);
      if (!outcome.removed || outcome.tree === view.tree) return { tree: view.tree, result: outcome };
      if (!view.selection.includes(id)) return { tree: outcome.tree, result: outcome };
      return { tree: outcome.tree, selection: view.selection.filter((each) => each !== id), result: outcome };
    },
  };
}

export const REMOVALS = {
  removeElement: removal(
    'removeElement',
    (tree, id) => {
      if (id === tree.root) return nothingRemoved(tree);
      const next = removeElementCascade(tree, id).tree;
      return { tree: next, removed: next !== tree, blockers: [], refused: NOT_REFUSED };
    },
    false,
  ),
  removeElementKeepingBindings: removal('removeElementKeepingBindings', (tree, id) => {
    const blockers = requirementBlockers(tree, [id]);
    if (blockers.length > 0) return blockedRemoval(tree, blockers);
    if (id === tree.root || findElement(tree, id) === null) return nothingRemoved(tree);
    const next = deleteWithBindingsKept(tree, id).tree;
    return { tree: next, removed: next !== tree, blockers: [], refused: NOT_REFUSED };
  }),
  tryRemoveElement: removal('tryRemoveElement', (tree, id) => tryRemoveIn(tree, id)),
};
