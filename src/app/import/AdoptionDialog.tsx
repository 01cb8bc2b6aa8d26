// "Adopt into canvas": the code pane's body markup read back into the page's tree. The draft is recomputed
// from the markup and the live tree whenever either changes, so what the user reads is what the confirm
// writes; the confirm commits the adopted tree as one undo step. This dialog adopts only markup the element
// model can hold entirely.

import { useMemo, useRef, useState } from 'react';
import { adoptFromBody, NOTHING_TO_ADOPT } from '../../import/adopt';
import type { ElementTree, PageId } from '../../ir/types';
import { commitBindingTree } from '../../store/commitBindingTree';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { PanelDialog } from '../shared/PanelDialog';
import { backgroundDaemon } from '../../llm/review/daemon';
import { ChangeLines, NotAdoptedList, RemovedBindings } from './AdoptionParts';
import './importDialog.css';

export const ADOPT_LABEL = 'Adopt into canvas';

export interface AdoptionDialogProps {
  /** The body markup to adopt. */
  markup: string;
  /** The page adopted into; the active page when absent. */
  pageId?: PageId;
  /** Awaited before the tree changes (the code pane saves a version here); a rejection stops the adoption. */
  onBeforeApply?: () => void | Promise<void>;
  onApplied?: () => void;
  onClose: () => void;
}

/** Writes the adopted tree as the active page's tree, as one undo step. */
export function commitAdoption(tree: ElementTree): void {
  commitBindingTree(tree, ADOPT_LABEL);
}

function messageOf(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

export function AdoptionDialog({ markup, pageId, onBeforeApply, onApplied, onClose }: AdoptionDialogProps) {
  const live = useProjectStore((state) => (pageId !== undefined ? (state.pages[pageId] ?? null) : state.tree));
  const draft = useMemo(() => (live === null ? null : adoptFromBody(markup, live)), [markup, live]);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const runningRef = useRef(false);

  const confirm = async () => {
    if (runningRef.current || draft === null || draft.tree === null) return;
    runningRef.current = true;
    setRunning(true);
    setError('');
    // The background review holds still while the page is replaced under it.
    const daemon = backgroundDaemon();
    daemon?.pause('adoption');
    try {
      await onBeforeApply?.();
      const state = projectStore.getState();
      if (pageId !== undefined && state.activePageId !== pageId) state.switchPage(pageId);
      // Recomputed against the tree as it is now: the hook may have taken time.
      const now = pageId !== undefined ? projectStore.getState().pages[pageId] : projectStore.getState().tree;
      const fresh = adoptFromBody(markup, now);
      if (fresh.tree === null) throw new Error(NOTHING_TO_ADOPT);
      commitAdoption(fresh.tree);
      onApplied?.();
      onClose();
    } catch (reason) {
      setError(`The adoption could not be applied: ${messageOf(reason)}`);
    } finally {
      daemon?.resume('adoption');
      runningRef.current = false;
      setRunning(false);
    }
  };

  let body;
  if (live === null) {
    body = <p className="notice">The page to adopt into is no longer in this site.</p>;
  } else if (draft === null || draft.tree === null) {
    body = <p className="notice">{draft?.notAdopted[0]?.reason ?? NOTHING_TO_ADOPT}</p>;
  } else {
    body = (
      <>
        <ChangeLines changes={draft.changes} none="Adopting this markup changes nothing on the page." />
        <RemovedBindings removals={draft.removedBindings} />
        <NotAdoptedList
          items={draft.notAdopted}
          lead="The IR cannot represent the markup below. It is listed here rather than dropped quietly."
        />
      </>
    );
  }
  const adoptable = draft !== null && draft.tree !== null && draft.notAdopted.length === 0;
  return (
    <PanelDialog label={ADOPT_LABEL} onClose={onClose}>
      <div className="adoption-dialog">
        <h2 className="panel-header">{ADOPT_LABEL}</h2>
        {body}
        {error !== '' && (
          <p className="notice import-error" role="alert">
            {error}
          </p>
        )}
        <div className="import-actions">
          {draft !== null && draft.tree !== null ? (
            <>
              <button type="button" className="primary" disabled={running || !adoptable} onClick={() => void confirm()}>
                Adopt
              </button>
              <button type="button" onClick={onClose}>
                Cancel
              </button>
            </>
          ) : (
            <button type="button" onClick={onClose}>
              Close
            </button>
          )}
        </div>
      </div>
    </PanelDialog>
  );
}
