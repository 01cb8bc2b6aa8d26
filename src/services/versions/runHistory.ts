// The run's version history: the one the shell's hook drives while it is enabled, so a menu item or a key can
// save through it while the panel is closed.

import type { VersionHistory } from '../../versions/history';

let runHistory: VersionHistory | null = null;

/** The history the shell's hook drives, or null while none is mounted. */
export function currentVersionHistory(): VersionHistory | null {
  return runHistory;
}

/** Makes `history` the run's history until the answer is called (or another takes its place). */
export function holdRunHistory(history: VersionHistory): () => void {
  runHistory = history;
  return () => {
    if (runHistory === history) runHistory = null;
  };
}
