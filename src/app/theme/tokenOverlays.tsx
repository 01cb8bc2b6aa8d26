// The delete and apply overlays of one token. Deleting a referenced token always lists every reference first
// and then offers only to inline its value; applying shows the dry-run count of the chosen scope.

import { useState, type ReactNode } from 'react';

import type { DesignToken, PageMeta } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import type { SweepReport } from '../../store/types';
import { applyTokenToPages, tokenReferenceLocations, type PagesRecord } from '../../theme/sweeps';
import { counted } from '../../services/theme/consistency';

export function pageLabel(meta: readonly PageMeta[], pageId: string): string {
  return meta.find((page) => page.id === pageId)?.name || pageId;
}

/** The apply overlay's and the report's sentence for a finished apply. */
export function applyOutcomeSentence(report: SweepReport): string {
  if (!report.ok) return report.refused;
  if (report.replacements === 0) return 'No matching literals found.';
  return `Replaced ${counted(report.replacements, 'value', 'values')} on ${counted(report.pages, 'page', 'pages')}.`;
}

export interface DeleteConfirmProps {
  token: DesignToken;
  pages: PagesRecord;
  meta: readonly PageMeta[];
  onClose(): void;
  onRefused(sentence: string): void;
}

export function DeleteConfirm({ token, pages, meta, onClose, onRefused }: DeleteConfirmProps): ReactNode {
  const references = tokenReferenceLocations(pages, token.id);
  const remove = (inline: boolean) => {
    const outcome = projectStore.getState().removeToken(token.id, { inline });
    if (!outcome.ok) onRefused(outcome.refused);
    onClose();
  };
  if (references.length === 0) {
    return (
      <div className="theme-overlay" role="group" aria-label={`Delete token ${token.id}`}>
        <p>{`Delete token ${token.id}? Nothing references it.`}</p>
        <div className="theme-buttons">
          <button type="button" onClick={() => remove(false)}>
            Delete token
          </button>
          <button type="button" onClick={onClose}>
            Cancel
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="theme-overlay" role="group" aria-label={`Delete token ${token.id}`}>
      <p>{`Token ${token.id} is referenced in ${references.length} ${references.length === 1 ? 'place' : 'places'}:`}</p>
      <ul className="theme-references">
        {references.map((each) => (
          <li key={`${each.pageId}/${each.elementId}/${each.source}/${each.property}`}>
            {`${pageLabel(meta, each.pageId)} · ${each.elementId} · ${each.source === 'parameter' ? `parameter ${each.property}` : each.property}`}
          </li>
        ))}
      </ul>
      <p>{`Delete and write ${token.value} into every referencing style, or cancel.`}</p>
      <div className="theme-buttons">
        <button type="button" onClick={() => remove(true)}>
          Delete and inline value
        </button>
        <button type="button" onClick={onClose}>
          Cancel
        </button>
      </div>
    </div>
  );
}

export interface ApplyConfirmProps {
  token: DesignToken;
  pages: PagesRecord;
  activePageId: string;
  onClose(): void;
}

export function ApplyConfirm({ token, pages, activePageId, onClose }: ApplyConfirmProps): ReactNode {
  const [scope, setScope] = useState<'active' | 'all'>('active');
  const [outcome, setOutcome] = useState<SweepReport | null>(null);
  const scopeIds = scope === 'active' ? [activePageId] : Object.keys(pages);
  const dryRun = applyTokenToPages(pages, scopeIds, token).replacements;
  return (
    <div className="theme-overlay" role="group" aria-label={`Apply token ${token.id}`}>
      <p>{`Apply token ${token.id} (${token.value}) to style values exactly equal to it.`}</p>
      <div className="theme-buttons" role="group" aria-label="Scope">
        <button type="button" aria-pressed={scope === 'active'} onClick={() => setScope('active')}>
          This page
        </button>
        <button type="button" aria-pressed={scope === 'all'} onClick={() => setScope('all')}>
          All pages
        </button>
      </div>
      <p>{`${counted(dryRun, 'matching value', 'matching values')} in scope.`}</p>
      <div className="theme-buttons">
        <button
          type="button"
          onClick={() => setOutcome(projectStore.getState().applyTokenToMatchingLiterals(token.id, scope))}
        >
          Apply
        </button>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
      {outcome !== null && <p role={outcome.ok ? 'status' : 'alert'}>{applyOutcomeSentence(outcome)}</p>}
    </div>
  );
}
