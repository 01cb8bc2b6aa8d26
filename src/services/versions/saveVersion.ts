// Saving a named version as the panel's button does, from anywhere: File > "Save version" and Ctrl+S call
// `saveVersionNow`, which saves through the run's history even while its panel is closed, with the name typed
// in the panel's field, and clears that field only when the save reached the host. A save that does not land
// says why in a toast, since the panel that would show it may be closed. `saveVersionFirst` is the safety
// version a chat repair or an adoption takes before it replaces the page.

import { HELD_AWAITING_LOAD, type VersionHistoryState } from '../../versions/history';
import { pushToast } from '../toasts/toasts';
import { currentVersionHistory } from './runHistory';

export const SAVE_VERSION_TOAST = 'save-version';
export const VERSION_FIRST_BEFORE_LOAD =
  'the project is still opening, so the page could not be saved as a version first. Try again once it has opened.';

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
  if (history === null) {
    // The history starts once the project has opened.
    pushToast({ id: SAVE_VERSION_TOAST, mark: 'info', message: HELD_AWAITING_LOAD });
    return false;
  }
  const ok = await saveTypedVersion(history.getState());
  const said = history.getState().message;
  if (said !== null) pushToast({ id: SAVE_VERSION_TOAST, mark: ok ? 'info' : 'exclamation', message: said });
  return ok;
}

const lowerFirst = (text: string) => (/^The /.test(text) ? `t${text.slice(1)}` : text);

/** Saves the page as a version before a change replaces it; raises why when it could not. */
export async function saveVersionFirst(label: string): Promise<void> {
  const history = currentVersionHistory();
  if (history === null) throw new Error(VERSION_FIRST_BEFORE_LOAD);
  const refusal = await history.getState().saveSafety(label);
  if (refusal !== null) throw new Error(`the page could not be saved as a version first: ${lowerFirst(refusal)}`);
}
