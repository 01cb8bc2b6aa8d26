// The docked panel of a page's versions: the count, the save field, and the list. Given the shell's history it
// shows that one (and its own hook stays disabled), so a run has one reader of the host and one cadence.

import { hasApplicationShell } from '../../ipc/client';
import type { VersionHistoryState } from '../../versions/history';
import { saveTypedVersion } from '../../services/versions/saveVersion';
import { useVersionHistory } from './useVersionHistory';
import { VersionList } from './VersionList';
import './versions.css';

export const NO_BACKEND_NOTICE =
  'No desktop backend is running, so there is nowhere to store or read versions. Every other part of the app works.';

export interface VersionPanelProps {
  projectId: string;
  pageId?: string;
  sessionId: string;
  changeCount: number;
  now: () => number;
  enabled?: boolean;
  history?: VersionHistoryState;
}

export function VersionPanel({ projectId, pageId, sessionId, changeCount, now, enabled, history }: VersionPanelProps) {
  const own = useVersionHistory({
    projectId,
    pageId,
    sessionId,
    changeCount,
    now,
    enabled: history === undefined && enabled !== false,
  });
  const shown = history ?? own;
  return (
    <section className="versions-panel" aria-label="Version history">
      <header className="versions-header">
        <h2>Versions</h2>
        <span className="versions-count">{`${shown.versions.length} saved`}</span>
      </header>
      {!hasApplicationShell() && <p className="versions-notice">{NO_BACKEND_NOTICE}</p>}
      {shown.message !== null && (
        <p className="versions-message" role="alert">
          {shown.message}
        </p>
      )}
      <form
        className="versions-save"
        onSubmit={(event) => {
          event.preventDefault();
          void saveTypedVersion(shown);
        }}
      >
        <label>
          <span>Name this version (optional)</span>
          <input
            type="text"
            value={shown.draftName}
            placeholder="before the redesign"
            onChange={(event) => shown.setDraftName(event.target.value)}
          />
        </label>
        <button type="submit" className="versions-save-button" disabled={shown.busy}>
          Save version
        </button>
      </form>
      <VersionList history={shown} now={now} />
    </section>
  );
}
