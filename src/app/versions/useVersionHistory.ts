// The interface's hook over the version history: one controller for the hook's life, told of the project,
// page, session and change count on every render that changes them, its state read by subscription. While it
// is enabled it is the run's history, the one `saveVersionNow` saves through.

import { useEffect, useState, useSyncExternalStore } from 'react';

import { projectStore } from '../../store/projectStore';
import { persistenceGate } from '../../services/shell/persistenceGate';
import { versionHistoryAccess } from '../../store/versionAccess';
import { holdRunHistory } from '../../services/versions/runHistory';
import { createVersionHistory, type VersionHistoryOptions, type VersionHistoryState } from '../../versions/history';

export type { VersionHistoryOptions, VersionHistoryState } from '../../versions/history';

export function useVersionHistory(options: VersionHistoryOptions): VersionHistoryState {
  // The history writes into the project's folder only while the project's write gate is open.
  const [history] = useState(() => createVersionHistory(versionHistoryAccess(projectStore), persistenceGate));
  const { projectId, pageId, sessionId, changeCount, now, enabled } = options;
  useEffect(() => {
    history.setOptions({ projectId, pageId, sessionId, changeCount, now, enabled });
  }, [history, projectId, pageId, sessionId, changeCount, now, enabled]);
  useEffect(() => {
    if (enabled === false) return undefined;
    return holdRunHistory(history);
  }, [history, enabled]);
  return useSyncExternalStore(history.subscribe, history.getState);
}
