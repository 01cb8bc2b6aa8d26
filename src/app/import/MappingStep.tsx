// The mapping step: the extraction's candidates as rows to tick, each with a token id and name, a conflict
// choice where the id is taken, a preview of the current page compiled with the candidate tokens, and the
// apply, which writes the ticked rows through the store's token actions.

import { useMemo, useRef, useState } from 'react';
import { compile } from '../../compiler/compile';
import { buildDocumentHtml } from '../../compiler/document';
import { navPagesOf } from '../../compiler/previewPipeline';
import { isMobileWidth } from '../../ir/mobile';
import {
  applyRows,
  buildDraftRows,
  candidateTokens,
  CHOICE_LABELS,
  contrastFor,
  rowIdIssue,
  withRowId,
  type ApplyReport,
  type ConflictChoice,
  type DraftRow,
} from '../../import/mapping';
import type { ExtractionPayload } from '../../import/model';
import { projectStore } from '../../store/projectStore';
import { compiledViewportWidthPx } from '../../services/canvas/editedViewport';

export interface MappingStepProps {
  payload: ExtractionPayload;
  onClose: () => void;
  /** Told the result sentence of an apply that closes the step, so it can stay on screen. */
  onApplied?: (sentence: string) => void;
}

const GROUPS: ReadonlyArray<{ label: string; holds: (row: DraftRow) => boolean }> = [
  { label: 'Colours', holds: (row) => row.kind === 'color' },
  { label: 'Typography', holds: (row) => row.key.startsWith('type-') },
  { label: 'Spacing', holds: (row) => row.key.startsWith('space-') },
  { label: 'Radii', holds: (row) => row.kind === 'radius' },
];

/** The active page compiled with `tokens` in place of the site's, as a whole document. */
function previewDocument(tokens: ReturnType<typeof candidateTokens>): string {
  const state = projectStore.getState();
  const widthPx = compiledViewportWidthPx();
  const result = compile(state.tree, {
    snippets: state.snippetRegistry(),
    theme: { tokens },
    viewportWidthPx: widthPx,
    pages: navPagesOf(state.site),
    currentPageId: state.activePageId,
    mobileCompile: isMobileWidth(widthPx),
  });
  return buildDocumentHtml(result, { title: 'Import preview' });
}

export function MappingStep({ payload, onClose, onApplied }: MappingStepProps) {
  const opened = useRef<{ tokens: ReturnType<typeof projectStore.getState>['site']['tokens'] } | null>(null);
  if (opened.current === null) opened.current = { tokens: projectStore.getState().site.tokens };
  const siteTokens = opened.current.tokens;
  const [rows, setRows] = useState<DraftRow[]>(() => buildDraftRows(payload, siteTokens));
  const [preview, setPreview] = useState<string | null>(null);
  const [result, setResult] = useState('');

  const update = (key: string, change: (row: DraftRow) => DraftRow) => {
    setRows((was) => was.map((row) => (row.key === key ? change(row) : row)));
  };

  const grouped = useMemo(
    () =>
      GROUPS.map((group) => ({ ...group, rows: rows.filter(group.holds) })).filter((group) => group.rows.length > 0),
    [rows],
  );

  if (rows.length === 0) {
    return (
      <section className="mapping-step" aria-label="Map tokens to theme">
        <p>The extraction reported no candidates to map.</p>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </section>
    );
  }

  const apply = () => {
    // Every token of one apply is one undo step, which takes back the apply and nothing before it.
    const report = projectStore.getState().applyTokenBatch((writer) =>
      applyRows(
        rows,
        siteTokens.map((token) => token.id),
        writer,
      ),
    ) as ApplyReport;
    setResult(report.sentence);
    if (report.applied > 0 && report.failed === 0) {
      onApplied?.(report.sentence);
      onClose();
    }
  };

  return (
    <section className="mapping-step" aria-label="Map tokens to theme">
      <p>{`Candidates from ${payload.provenance.url} (dembrandt ${payload.provenance.dembrandtVersion ?? 'unknown'}).`}</p>
      {grouped.map((group) => (
        <fieldset key={group.label} className="mapping-group">
          <legend>{group.label}</legend>
          {group.rows.map((row) => {
            const contrast = row.kind === 'color' ? contrastFor(payload.raw, row.value) : null;
            const issue = rowIdIssue(row, siteTokens);
            return (
              <div key={row.key} className="mapping-row" data-row={row.key}>
                <label className="mapping-include">
                  <input
                    type="checkbox"
                    aria-label={`Include ${row.value}`}
                    checked={row.ticked}
                    disabled={row.tokenValue === null}
                    onChange={(event) => update(row.key, (r) => ({ ...r, ticked: event.target.checked }))}
                  />
                  {row.kind === 'color' && row.tokenValue !== null && (
                    <span className="mapping-swatch" aria-hidden="true" style={{ background: row.tokenValue }} />
                  )}
                  <span className="mapping-value">{row.value}</span>
                  <span className="mapping-source">{`from ${row.sourceGroup}`}</span>
                </label>
                {row.refused !== '' && <p className="notice import-error">{row.refused}</p>}
                {contrast !== null && <p className="mapping-contrast">{contrast}</p>}
                <label className="import-field">
                  <span>Token id</span>
                  <input
                    type="text"
                    value={row.id}
                    onChange={(event) => update(row.key, (r) => withRowId(r, event.target.value, siteTokens))}
                  />
                </label>
                <label className="import-field">
                  <span>Name</span>
                  <input
                    type="text"
                    value={row.name}
                    onChange={(event) => update(row.key, (r) => ({ ...r, name: event.target.value }))}
                  />
                </label>
                {issue !== null && <p className="notice import-error">{issue}</p>}
                {row.conflict && (
                  <select
                    aria-label={`When ${row.id} already exists`}
                    value={row.choice}
                    onChange={(event) =>
                      update(row.key, (r) => ({ ...r, choice: event.target.value as ConflictChoice }))
                    }
                  >
                    {(Object.keys(CHOICE_LABELS) as ConflictChoice[]).map((choice) => (
                      <option key={choice} value={choice}>
                        {CHOICE_LABELS[choice]}
                      </option>
                    ))}
                  </select>
                )}
              </div>
            );
          })}
        </fieldset>
      ))}
      <div className="import-actions">
        <button type="button" onClick={() => setPreview(previewDocument(candidateTokens(rows, siteTokens)))}>
          Preview on current page
        </button>
        <button type="button" className="primary" onClick={apply}>
          Apply ticked tokens
        </button>
      </div>
      {result !== '' && (
        <p className="notice" role="status">
          {result}
        </p>
      )}
      {preview !== null && (
        <iframe className="mapping-preview" title="Candidate theme preview" sandbox="allow-scripts" srcDoc={preview} />
      )}
    </section>
  );
}
