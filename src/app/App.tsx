import { useEffect, useState } from 'react';
import { handOverSplash } from '../boot/splashHandover';
import { useAutosave } from './autosave';
import { autosaveSentence, startProjectLoad } from './shell/projectBoot';
import { installPreviewStorageHost } from './canvas/bridge';
import { Canvas } from './canvas/Canvas';
import type { LoadReport } from './siteLoad';

/**
 * The shell. For now it names the product, takes over from the boot splash once mounted, opens the
 * project and keeps it saved, and says how saving stands.
 */
export function App() {
  useEffect(() => handOverSplash(document, window), []);
  useEffect(() => installPreviewStorageHost(), []);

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
        <Canvas />
      </main>
      <footer className="app-footer" role="status">
        {autosaveSentence(autosave)}
      </footer>
    </div>
  );
}
