// Saving a named version as the panel's button does, from anywhere: File > "Save version" and Ctrl+S call
// `saveVersionNow`, which saves through the run's history even while its panel is closed, with the name typed
// in the panel's field, and clears that field only when the save reached the host.

import type { VersionHistoryState } from '../../versions/history';
import { currentVersionHistory } from './useVersionHistory';

/** Saves with the typed name; answers whether the version reached the host. A save under way is not doubled. */
export async function saveTypedVersion(state: VersionHistoryState): Promise<boolean> {
  if (state.busy) return false;
  await state.saveManual(state.draftName);
  // The outcome object is written in place before the save settles.
  const ok = state.lastSave.ok;
  if (ok) state.setDraftName('');
  return ok;
}

/** The one entry of the menu item and the shortcut. False when no history is mounted or the save did not land. */
export async function saveVersionNow(): Promise<boolean> {
  const history = currentVersionHistory();
  return history === null ? false : saveTypedVersion(history.getState());
}
