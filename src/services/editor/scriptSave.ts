// The script is written to disk before any frame runs it: a script that freezes the page must never take the
// user's text with it.

import { DEFAULT_PROJECT_ID } from '../../ipc/backend';
import { saveSite } from '../../ipc/siteCommands';
import { projectStore } from '../../store/projectStore';
import { persistenceGate } from '../shell/persistenceGate';

/** The quiet pause after the last keystroke before the script is stored and run. */
export const SCRIPT_SETTLE_MS = 1000;

/**
 * Writes the site record with this script. Nothing is written while the project is not safely loaded (the
 * autosave says why); a refused write is left to the autosave, which reports it and tries again.
 */
export async function saveScriptBeforeRun(text: string): Promise<void> {
  if (!persistenceGate.mayPersist()) return;
  const site = projectStore.getState().site;
  try {
    await saveSite(DEFAULT_PROJECT_ID, JSON.stringify({ ...site, script: text }));
  } catch {
    // The store change that follows schedules the autosave, whose refusal the footer shows.
  }
}
