// The one seam through which a whole tree computed outside the store (a binding cascade, an adoption, a chat
// or review repair, a form-handler binding) reaches the active page: through the store's commit door, as
// exactly one undo step (inside an open gesture, part of the gesture's step).

import { readTree } from '../ir/treeDoor';
import type { ElementTree, ElementTreeRecord } from '../ir/types';
import type { ProjectStore } from './createProjectStore';
import { projectStore } from './projectStore';

/**
 * Commits `tree` as the active page's tree under `label`. A saved record is read through the tree door
 * first, so a damaged one raises the loader's sentence and changes nothing.
 */
export function commitBindingTree(
  tree: ElementTree | ElementTreeRecord,
  label: string,
  store: ProjectStore = projectStore,
): void {
  const read = readTree(tree);
  if (read.tree === null) throw new Error(read.refused);
  store.getState().commitTree(read.tree, label);
}
