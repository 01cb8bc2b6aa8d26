// The daemon's repair on the page: one undo step labelled "Review auto-fix". Undoing that step is the user
// turning the repair down, so it enters the rejection register and the daemon never applies it again.

import { rejectTreeProposal, type TreeProposal } from '../../llm/review/proposals';
import type { ProjectStore } from '../../store/createProjectStore';
import { projectStore } from '../../store/projectStore';
import type { HistoryEntry, ProjectStoreState } from '../../store/types';
import { commitTreeProposal } from './commitTreeProposal';

export const AUTO_FIX_LABEL = 'Review auto-fix';
export const UNDONE_FIX_REASON = 'The user undid this fix.';

function parked(state: ProjectStoreState, entry: HistoryEntry): boolean {
  return Object.values(state.pageHistory).some(
    (history) => history.past.includes(entry) || history.future.includes(entry),
  );
}

/**
 * Watches the step until it is undone (then `onUndone` runs once) or it leaves the history for good (cleared,
 * or pushed out past the history limit).
 */
function watchUndo(store: ProjectStore, entry: HistoryEntry, onUndone: () => void): void {
  const unsubscribe = store.subscribe((state) => {
    if (state.future.includes(entry)) {
      unsubscribe();
      onUndone();
      return;
    }
    if (state.past.includes(entry) || parked(state, entry)) return;
    unsubscribe();
  });
}

/**
 * Applies the repair to the active page as it stands; answers whether the page changed. While a gesture is
 * open the repair waits: joined to the user's step, undoing one would undo the other.
 */
export function commitAutoFix(proposal: TreeProposal, store: ProjectStore = projectStore): boolean {
  if (store.getState().gesture !== null) return false;
  if (!commitTreeProposal(proposal, AUTO_FIX_LABEL, store)) return false;
  const past = store.getState().past;
  const entry = past[past.length - 1];
  if (entry !== undefined) watchUndo(store, entry, () => rejectTreeProposal(proposal, UNDONE_FIX_REASON));
  return true;
}
