import type { LoadReport } from '../siteLoad';

export const LOADED_WITH_ISSUES = 'The project opened, but loading it met problems:';
export const NOT_LOADED =
  'The project did not open from disk, so nothing is being saved over it. Repair or rename the project site.json file, then restart the application.';

/** The load's problems, until dismissed; nothing when there are none. */
export function LoadBanner({ report, onDismiss }: { report: LoadReport | null; onDismiss: () => void }) {
  if (report === null || report.issues.length === 0) return null;
  return (
    <div className="load-banner notice notice-error" role="alert">
      <p>{report.loaded ? LOADED_WITH_ISSUES : NOT_LOADED}</p>
      <ul className="app-load-issues">
        {report.issues.map((issue) => (
          <li key={issue}>{issue}</li>
        ))}
      </ul>
      <button type="button" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}
