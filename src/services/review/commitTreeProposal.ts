// A tree proposal carried out on the page: the repair is rebuilt from the proposal's data, applied to the
// active page as it stands at this moment (never the tree the review saw), and committed as one undo step.

import { applyTreeProposal, type TreeProposal } from '../../llm/review/proposals';
import { commitBindingTree } from '../../store/commitBindingTree';
import type { ProjectStore } from '../../store/createProjectStore';
import { projectStore } from '../../store/projectStore';

/**
 * Applies the proposal under `label` ("Apply chat proposal", "Review auto-fix"); answers whether the page
 * changed. Raises a sentence when the repair cannot be applied, and the page is then left as it was.
 */
export function commitTreeProposal(
  proposal: Pick<TreeProposal, 'fix'>,
  label: string,
  store: ProjectStore = projectStore,
): boolean {
  const current = store.getState().tree;
  const repaired = applyTreeProposal(proposal, current);
  if (repaired === current) return false;
  commitBindingTree(repaired, label, store);
  return true;
}
