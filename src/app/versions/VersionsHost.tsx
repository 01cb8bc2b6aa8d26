// The run's one version history, addressed to the active page, and its dialog while open. It alone of the
// shell follows the page's change count, which every edit moves: the rest of the frame does not render again.

import { DEFAULT_PROJECT_ID } from '../../ipc/backend';
import { useProjectStore } from '../../store/projectStore';
import { deferred } from '../shared/deferred';
import { PanelDialog } from '../shared/PanelDialog';
import { useVersionHistory } from './useVersionHistory';

// The dialog's panel loads apart from the frame: it shows only when opened.
const VersionPanel = deferred(() => import('./VersionPanel').then((m) => m.VersionPanel));

/** The dialog's panel's code: whether it has arrived, and its load. */
export const VERSION_PANEL_CODE = { loaded: VersionPanel.loaded, preload: VersionPanel.preload };

const clock = () => Date.now();

export interface VersionsHostProps {
  sessionId: string;
  /** False until the project has loaded. */
  enabled: boolean;
  open: boolean;
  onClose(): void;
}

export function VersionsHost({ sessionId, enabled, open, onClose }: VersionsHostProps) {
  const pageId = useProjectStore((state) => state.activePageId);
  const changeCount = useProjectStore((state) => state.changeCount);
  const history = useVersionHistory({
    projectId: DEFAULT_PROJECT_ID,
    pageId,
    sessionId,
    changeCount,
    now: clock,
    enabled,
  });
  if (!open) return null;
  return (
    <PanelDialog label="Version history" onClose={onClose}>
      <h2 className="panel-header">Version history</h2>
      <VersionPanel
        projectId={DEFAULT_PROJECT_ID}
        pageId={pageId}
        sessionId={sessionId}
        changeCount={changeCount}
        now={clock}
        history={history}
      />
    </PanelDialog>
  );
}
