import { useState } from 'react';
import { projectStore } from '../../store/projectStore';
import type { LoadReport } from '../../services/shell/siteLoad';
import { repairSentence, type FileNameRepair } from '../../services/siteRecordRepair';

export const LOADED_WITH_ISSUES = 'The project opened, but loading it met problems:';
export const NOT_LOADED =
  'The project did not open from disk, so nothing is being saved over it. Repair or rename the project site.json file, then restart the application.';

export const renameLabel = (repair: FileNameRepair) =>
  `Rename the file of “${repair.pageName}” to “${repair.suggested}”`;

/** The load's problems, until dismissed; nothing when there are none. A refused file name offers its rename. */
export function LoadBanner({
  report,
  onDismiss,
  onRepaired,
}: {
  report: LoadReport | null;
  onDismiss: () => void;
  /** Told of a rename that landed, so the report can drop its sentence. */
  onRepaired?: (repair: FileNameRepair) => void;
}) {
  const [refusal, setRefusal] = useState('');
  if (report === null || report.issues.length === 0) return null;
  const repairs = report.repairs ?? [];
  const rename = (repair: FileNameRepair) => {
    const outcome = projectStore.getState().renamePage(repair.pageId, { fileName: repair.suggested });
    setRefusal(outcome.ok ? '' : outcome.refused);
    if (outcome.ok) onRepaired?.(repair);
  };
  return (
    <div className="load-banner notice notice-error" role="alert">
      <p>{report.loaded ? LOADED_WITH_ISSUES : NOT_LOADED}</p>
      <ul className="app-load-issues">
        {report.issues.map((issue) => (
          <li key={issue}>{issue}</li>
        ))}
      </ul>
      {repairs.map((repair) => (
        <button key={repair.pageId} type="button" onClick={() => rename(repair)}>
          {renameLabel(repair)}
        </button>
      ))}
      {refusal !== '' && <p className="notice">{refusal}</p>}
      <button type="button" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}

/** The report once `repair` has landed: its sentence and its offer are gone. */
export function withoutRepair(report: LoadReport, repair: FileNameRepair): LoadReport {
  const sentence = repairSentence(repair);
  return {
    ...report,
    issues: report.issues.filter((issue) => issue !== sentence),
    repairs: (report.repairs ?? []).filter((each) => each.pageId !== repair.pageId),
  };
}
