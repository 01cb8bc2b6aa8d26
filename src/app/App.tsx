import { useEffect, useState } from 'react';
import { handOverSplash } from '../boot/splashHandover';
import { useAutosave } from './autosave';
import { autosaveSentence, startProjectLoad } from './shell/projectBoot';
import type { LoadReport } from './siteLoad';
import { DEFAULT_PROJECT_ID } from '../ipc/client';
import { useProjectStore } from '../store/projectStore';
import { newestSessionId } from '../versions/history';
import { saveVersionNow } from './versions/saveVersion';
import { useVersionHistory } from './versions/useVersionHistory';
import { VersionPanel } from './versions/VersionPanel';

const clock = () => Date.now();

/**
 * The shell. For now it names the product, takes over from the boot splash once mounted, opens the
 * project and keeps it saved, and says how saving stands.
 */
export function App() {
  useEffect(() => handOverSplash(document, window), []);

  const [report, setReport] = useState<LoadReport | null>(null);
  useEffect(() => {
    let live = true;
    void startProjectLoad().then((settled) => {
      if (live) setReport(settled);
    });
    return () => {
      live = false;
    };
  }, []);

  const autosave = useAutosave();

  // The run's one version history, addressed to the active page once the project has loaded.
  const [sessionId] = useState(() => newestSessionId());
  const pageId = useProjectStore((state) => state.activePageId);
  const changeCount = useProjectStore((state) => state.changeCount);
  const versionHistory = useVersionHistory({ projectId: DEFAULT_PROJECT_ID, pageId, sessionId, changeCount, now: clock, enabled: report !== null });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 's') {
        event.preventDefault();
        void saveVersionNow();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div className="app">
      <main className="app-placeholder">
        <h1>Marlix!</h1>
        {report !== null && report.issues.length > 0 && (
          <ul className="app-load-issues" role="alert">
            {report.issues.map((issue) => (
              <li key={issue}>{issue}</li>
            ))}
          </ul>
        )}
        <aside className="app-versions">
          <VersionPanel projectId={DEFAULT_PROJECT_ID} pageId={pageId} sessionId={sessionId} changeCount={changeCount} now={clock} history={versionHistory} />
        </aside>
      </main>
      <footer className="app-footer" role="status">
        {autosaveSentence(autosave)}
      </footer>
    </div>
  );
}
