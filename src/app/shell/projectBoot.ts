// The shell's part in opening the project: the load runs once per run of the interface, its report moves
// the persistence gate, and the footer reads the autosave state as one sentence.

import { DEFAULT_PROJECT_ID } from '../../ipc/backend';
import { reportLoadOutcome, type AutosaveState } from '../autosave';
import { loadProjectSite, type LoadReport } from '../../services/shell/siteLoad';
import { takeSiteReads } from '../../services/shell/siteReads';

export const LOAD_REJECTED_ISSUE = 'The project load failed before it could read the site record.';

let started: Promise<LoadReport> | null = null;
let settled: LoadReport | null = null;

/**
 * Starts the load of the default project the first time it is asked for, taking the reads the entry sent ahead;
 * later calls share it.
 */
export function startProjectLoad(): Promise<LoadReport> {
  started ??= loadProjectSite(DEFAULT_PROJECT_ID, { reads: takeSiteReads() })
    .catch((): LoadReport => ({ loaded: false, issues: [LOAD_REJECTED_ISSUE] }))
    .then((report) => {
      reportLoadOutcome(report);
      settled = report;
      return report;
    });
  return started;
}

/** The load's report once it has settled (the shell may mount after that); null before. */
export function settledProjectLoad(): LoadReport | null {
  return settled;
}

/** The footer's reading of the autosave state. */
export function autosaveSentence(state: AutosaveState): string {
  if (state.refusal !== null) return state.refusal;
  if (state.pending) return 'Saving…';
  if (state.writable) return 'Autosaved to disk.';
  return 'Autosave has not written yet.';
}
