// The warning about bindings an element removal left behind: a toast that waits for each unanswered orphan,
// and the dialog with its three answers. Everything is derived from the saved tree, so the warning survives a
// reload, and so does the answer.

import { useEffect, useMemo, useState } from 'react';

import {
  curatedActionsFor,
  ORPHANED_ANSWERED,
  orphanedBindings,
  pageElements,
  type CuratedAction,
  type OrphanedBinding,
} from '../../bindings';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import type { ElementTree } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { PanelDialog } from '../shared/PanelDialog';
import { pushToast, removeToast, toastStore } from '../../services/toasts/toasts';
import { deleteBinding, editBinding } from '../../services/bindings/bindingEdits';
import { fetchLinkedActionRecords } from '../../services/bindings/linkedRecords';
import { elementTypeOf } from '../../services/bindings/names';
import './bindings.css';

export const ORPHAN_TOAST_PREFIX = 'orphan-';
export const ANSWER_LABEL = 'answer the orphaned action warning';

const andList = (ids: readonly string[]) => ids.join(' and ');

export function orphanName(orphan: OrphanedBinding, registry: Readonly<Record<string, SnippetV2>>): string {
  const record =
    orphan.action !== '' && Object.prototype.hasOwnProperty.call(registry, orphan.action)
      ? registry[orphan.action]
      : null;
  return typeof record?.name === 'string' && record.name !== '' ? record.name : String(orphan.action);
}

export function orphanToastMessage(orphan: OrphanedBinding, name: string): string {
  if (orphan.lostTrigger !== '')
    return `${name} has no counterpart on this page. It used to listen on ${orphan.lostTrigger}, which no longer exists.`;
  return `${name} used to act on ${andList(orphan.lostTargets)}, which no longer exists. It acts on nothing now.`;
}

export function orphanLede(orphan: OrphanedBinding, name: string): string {
  const tail = 'Add the kind of snippet needed to give it one, or delete the action that is causing the trouble.';
  if (orphan.lostTrigger !== '') {
    return `The action ${name} has no counterpart on this page: it used to listen on ${orphan.lostTrigger}, which no longer exists. ${tail}`;
  }
  return `The action ${name} used to act on ${andList(orphan.lostTargets)}, which no longer exists, so it acts on nothing now. ${tail}`;
}

/** Marks the orphan answered: one undo step; the binding stays, because the work is still the user's. */
export function answerOrphan(bindingId: string): void {
  const state = projectStore.getState();
  const found = orphanedBindings(state.tree).find((o) => o.binding.id === bindingId);
  if (found === undefined) return;
  state.beginGesture(ANSWER_LABEL);
  try {
    editBinding(found.binding, (draft) => (draft.params[ORPHANED_ANSWERED] = true));
  } finally {
    projectStore.getState().endGesture();
  }
}

/** The element types of the pair a counterpart would be picked for. */
export function orphanPair(tree: ElementTree, orphan: OrphanedBinding): [string, string] {
  const carrier = elementTypeOf(tree, orphan.owner);
  const onPage = pageElements(tree);
  const target = (Array.isArray(orphan.binding.targets) ? orphan.binding.targets : []).find((id) => onPage.has(id));
  return [carrier, target === undefined ? carrier : elementTypeOf(tree, target)];
}

function SnippetPicker({
  orphan,
  loadRecords,
  onDone,
}: {
  orphan: OrphanedBinding;
  loadRecords: () => Promise<SnippetV2[]>;
  onDone(): void;
}) {
  const tree = useProjectStore((s) => s.tree);
  const [records, setRecords] = useState<SnippetV2[] | null>(null);
  const [chosen, setChosen] = useState('');
  const [refusal, setRefusal] = useState('');
  useEffect(() => {
    let live = true;
    loadRecords()
      .then((found) => live && setRecords(found))
      .catch(() => live && setRecords([]));
    return () => {
      live = false;
    };
  }, [loadRecords]);
  const [triggerType, targetType] = orphanPair(tree, orphan);
  const candidates: CuratedAction[] = records === null ? [] : curatedActionsFor(records, triggerType, targetType);
  const add = () => {
    const picked = candidates.find((c) => c.snippet.id === chosen);
    if (picked === undefined) {
      setRefusal('Choose one of the snippets first.');
      return;
    }
    const state = projectStore.getState();
    const outcome = state.placeSnippet({
      snippet: picked.snippet,
      parentId: state.tree.root,
      index: 0,
      name: picked.snippet.name,
    });
    if (outcome.id === null) {
      setRefusal(outcome.refused === '' ? 'The snippet could not be placed.' : outcome.refused);
      return;
    }
    answerOrphan(orphan.binding.id);
    onDone();
  };
  return (
    <div className="orphan-picker" data-testid="orphan-picker">
      <h3>Add a snippet</h3>
      {records === null ? (
        <p className="props-note">Reading the library…</p>
      ) : candidates.length === 0 ? (
        <p className="props-note">The library holds no snippet that fits this pair.</p>
      ) : (
        <div role="radiogroup" aria-label="Add a snippet">
          {candidates.map((c) => (
            <label key={String(c.snippet.id)} className="orphan-candidate">
              <input
                type="radio"
                name="orphan-snippet"
                value={String(c.snippet.id)}
                checked={chosen === c.snippet.id}
                onChange={() => setChosen(String(c.snippet.id))}
              />
              <strong>{c.snippet.name}</strong> <span className="props-note">{c.snippet.description}</span>
            </label>
          ))}
        </div>
      )}
      {refusal !== '' && (
        <p className="props-alert" role="alert">
          {refusal}
        </p>
      )}
      <div className="panel-dialog-buttons">
        <button type="button" onClick={add}>
          Add
        </button>
        <button type="button" onClick={onDone}>
          Cancel
        </button>
      </div>
    </div>
  );
}

export interface OrphanWarningProps {
  loadRecords?: () => Promise<SnippetV2[]>;
}

export function OrphanWarning({ loadRecords = fetchLinkedActionRecords }: OrphanWarningProps) {
  const tree = useProjectStore((s) => s.tree);
  const snippets = useProjectStore((s) => s.snippets);
  const [open, setOpen] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const orphans = useMemo(() => orphanedBindings(tree).filter((o) => !o.answered), [tree]);
  const key = orphans.map((o) => `${o.binding.id}|${o.lostTrigger}|${o.lostTargets.join(' ')}|${o.action}`).join('\n');

  useEffect(() => {
    const wanted = new Set(orphans.map((o) => ORPHAN_TOAST_PREFIX + o.binding.id));
    for (const toast of toastStore.getState().toasts) {
      if (toast.id.startsWith(ORPHAN_TOAST_PREFIX) && !wanted.has(toast.id)) removeToast(toast.id);
    }
    for (const orphan of orphans) {
      const id = orphan.binding.id;
      pushToast({
        id: ORPHAN_TOAST_PREFIX + id,
        mark: 'exclamation',
        persistent: true,
        message: orphanToastMessage(orphan, orphanName(orphan, projectStore.getState().snippets)),
        action: { label: 'Resolve it', run: () => setOpen(id) },
      });
    }
    // Recomputed when the set of unanswered orphans changes, not on every edit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const orphan = open === null ? undefined : orphans.find((o) => o.binding.id === open);
  useEffect(() => {
    if (open !== null && orphan === undefined) setOpen(null);
  }, [open, orphan]);
  if (orphan === undefined) return null;
  const name = orphanName(orphan, snippets);
  const close = () => {
    setOpen(null);
    setPicking(false);
  };
  return (
    <PanelDialog label="This action has no counterpart" onClose={close}>
      <h2>This action has no counterpart</h2>
      <p data-testid="orphan-lede">{orphanLede(orphan, name)}</p>
      {picking ? (
        <SnippetPicker orphan={orphan} loadRecords={loadRecords} onDone={close} />
      ) : (
        <div className="panel-dialog-buttons">
          <button type="button" onClick={() => setPicking(true)}>
            Add snippet
          </button>
          <button
            type="button"
            onClick={() => {
              deleteBinding(orphan.binding.id);
              close();
            }}
          >
            Delete the action
          </button>
          <button type="button" onClick={close}>
            Ignore
          </button>
        </div>
      )}
    </PanelDialog>
  );
}
