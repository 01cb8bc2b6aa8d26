// The "Paste code" route: pasted HTML adopted into the current page or a new one after a preview of the
// diff and of what could not be adopted, or rebuilt from library snippets on a model's suggestion that the
// user accepts entry by entry.

import { useEffect, useMemo, useRef, useState, type ClipboardEvent } from 'react';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import { ADOPT_MARKUP_LIMIT, adoptFromBody, pasteTooLargeSentence, type AdoptionDraft } from '../../import/adopt';
import {
  RECONSTRUCTION_UNAVAILABLE_REASON,
  requestReconstruction,
  type ReconstructionEntry,
  type ReconstructionResult,
  type RejectedEntry,
} from '../../import/reconstruct';
import { loadSnippet } from '../../ipc/libraryCommands';
import { createTree } from '../../ir/insert';
import { isRefused, NOT_REFUSED, type Refusable } from '../../ir/refusal';
import type { ElementId } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { isProviderReady } from '../../providers';
import { commitBindingTree } from '../../store/commitBindingTree';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { describeTreeDiff, diffTrees } from '../../versions/diff';
import { ChangeLines, NotAdoptedList } from './AdoptionParts';

export const PASTE_IMPORT_LABEL = 'Paste import';
/**
 * A paste longer than this is held rather than shown in the field: laying out millions of characters in a text
 * field holds the whole window for seconds, while holding the text costs nothing.
 */
export const FIELD_SHOWN_LIMIT = 100_000;

export function heldPasteSentence(text: string): string {
  let lines = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) lines += 1;
  return `A paste of ${text.length.toLocaleString('en')} characters (${lines.toLocaleString('en')} line${lines === 1 ? '' : 's'}) is held. It is too long to show for editing here; preview it below, type or paste in the field to replace it, or clear it.`;
}
export const DEFAULT_PAGE_NAME = 'Imported page';

type Target = 'current' | 'new';

/** One accepted entry: placed, or refused with the words that follow "Skipped <id>:". */
interface PlacementOutcome extends Refusable {
  snippetId: string;
}

export interface PasteRouteProps {
  onDraftChange: (hasDraft: boolean) => void;
  /** The provider readiness check; the provider settings' selection when absent. */
  providerReady?: () => boolean;
  /** The reconstruction request; the provider layer's when absent. */
  requestPlan?: (markup: string) => Promise<ReconstructionResult>;
}

function messageOf(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

export function PasteRoute({
  onDraftChange,
  providerReady = isProviderReady,
  requestPlan = requestReconstruction,
}: PasteRouteProps) {
  const [paste, setPaste] = useState('');
  const [previewed, setPreviewed] = useState(false);
  const [target, setTarget] = useState<Target>('current');
  const [pageName, setPageName] = useState('');
  const [landed, setLanded] = useState('');
  const [refusal, setRefusal] = useState('');
  const [proposing, setProposing] = useState(false);
  const [proposal, setProposal] = useState<ReconstructionEntry[] | null>(null);
  const [rejected, setRejected] = useState<RejectedEntry[]>([]);
  const [checked, setChecked] = useState<boolean[]>([]);
  const [proposalError, setProposalError] = useState('');
  const [notice, setNotice] = useState('');
  const [accepted, setAccepted] = useState('');
  const [outcomes, setOutcomes] = useState<PlacementOutcome[]>([]);
  const accepting = useRef(false);
  const proposalRef = useRef<ReconstructionEntry[] | null>(null);
  proposalRef.current = proposal;

  const activeTree = useProjectStore((state) => (state.activePageId ? state.tree : null));
  // Read once per paste, not per render: a held paste is millions of characters.
  const blank = useMemo(() => !/\S/.test(paste), [paste]);
  const hasDraft = !blank || proposal !== null;
  useEffect(() => onDraftChange(hasDraft), [hasDraft, onDraftChange]);

  const base = useMemo(
    () => (target === 'current' && activeTree !== null ? activeTree : createTree()),
    [target, activeTree],
  );
  const draft: AdoptionDraft | null = useMemo(
    () => (previewed && activeTree !== null ? adoptFromBody(paste, base) : null),
    [previewed, activeTree, paste, base],
  );

  const summary = useMemo(
    () => (draft !== null && draft.tree !== null ? describeTreeDiff(diffTrees(base, draft.tree)) : 'No preview yet.'),
    [draft, base],
  );

  const edit = (text: string) => {
    // A paste too big to adopt never enters the field: laying out millions of characters would hold the
    // whole window. The field keeps what it held.
    if (text.length > ADOPT_MARKUP_LIMIT) {
      setRefusal(pasteTooLargeSentence(text.length));
      return;
    }
    setRefusal('');
    setPaste(text);
    setPreviewed(false);
    setLanded('');
  };

  const newPage = () => {
    const state = projectStore.getState();
    const id = state.createPage(pageName.trim() === '' ? DEFAULT_PAGE_NAME : pageName.trim());
    projectStore.getState().switchPage(id);
    return id;
  };

  const importDraft = () => {
    if (draft === null || draft.tree === null) return;
    try {
      if (target === 'new') {
        newPage();
        // The new page's own root: adopted against the tree the page was created with.
        const fresh = adoptFromBody(paste, projectStore.getState().tree);
        if (fresh.tree === null) return;
        commitBindingTree(fresh.tree, PASTE_IMPORT_LABEL);
        setLanded('Imported into a new page.');
        setTarget('current');
      } else {
        commitBindingTree(draft.tree, PASTE_IMPORT_LABEL);
        setLanded('Imported into the current page.');
      }
      // The preview described the page before the import; it is withdrawn rather than recomputed.
      setPreviewed(false);
    } catch (reason) {
      setLanded(`The paste could not be imported: ${messageOf(reason)}`);
    }
  };

  const propose = async () => {
    if (proposing) return;
    setProposal(null);
    setRejected([]);
    setChecked([]);
    setProposalError('');
    setNotice('');
    setAccepted('');
    setOutcomes([]);
    setProposing(true);
    try {
      const { plan, refused } = await requestPlan(paste);
      if (plan === null) {
        setProposalError(refused);
        return;
      }
      if (plan.notice !== undefined) setNotice(plan.notice);
      setProposal(plan.valid);
      setRejected(plan.rejected);
      setChecked(plan.valid.map(() => true));
    } catch (reason) {
      // A provider call that failed other than by the time-out: its reason is shown and the route is free again.
      setProposalError(`The reconstruction could not be requested: ${messageOf(reason)}`);
    } finally {
      setProposing(false);
    }
  };

  const accept = async (positions: number[]) => {
    if (accepting.current) return;
    accepting.current = true;
    try {
      if (target === 'new') {
        newPage();
        setTarget('current');
      }
      const results: PlacementOutcome[] = [];
      for (const position of positions) {
        const entry = proposalRef.current?.[position];
        if (entry === undefined) {
          results.push({
            snippetId: `entry ${position + 1}`,
            refused: 'the proposal no longer holds it',
          });
          continue;
        }
        const record = (await (loadSnippet as (id: string) => Promise<SnippetV2 | null>)(entry.snippetId)) ?? null;
        if (record === null) {
          results.push({ snippetId: entry.snippetId, refused: 'it is no longer in the library' });
          continue;
        }
        const state = projectStore.getState();
        if (!state.activePageId) {
          results.push({ snippetId: entry.snippetId, refused: 'there is no live page to place it on' });
          continue;
        }
        const rootId = state.tree.root;
        const root = findElement(state.tree, rootId);
        const children = root?.children ?? [];
        const after = 'after' in entry.placement ? children.indexOf(entry.placement.after as ElementId) : -1;
        const index = after >= 0 ? after + 1 : children.length;
        const outcome = state.placeSnippet({ snippet: record, parentId: rootId, index });
        if (isRefused(outcome) || outcome.id === null) {
          results.push({
            snippetId: entry.snippetId,
            refused: `the placement was refused: ${outcome.refused}`,
          });
          continue;
        }
        if (Object.keys(entry.params).length > 0) projectStore.getState().setParams(outcome.id, entry.params);
        results.push({ snippetId: entry.snippetId, refused: NOT_REFUSED });
      }
      const placed = results.filter((result) => !isRefused(result)).length;
      setAccepted(placed === 1 ? 'Placed 1 snippet.' : `Placed ${placed} snippets.`);
      setOutcomes(results);
    } finally {
      accepting.current = false;
    }
  };

  const held = paste.length > FIELD_SHOWN_LIMIT;
  const heldSentence = useMemo(() => (held ? heldPasteSentence(paste) : ''), [held, paste]);
  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const text = event.clipboardData?.getData('text/plain') ?? '';
    const field = event.currentTarget;
    // A held paste is replaced; otherwise the pasted text goes where the selection is, as the field would put it.
    const before = held ? '' : paste.slice(0, field.selectionStart ?? paste.length);
    const after = held ? '' : paste.slice(field.selectionEnd ?? paste.length);
    const combined = before + text + after;
    if (combined.length > ADOPT_MARKUP_LIMIT) {
      event.preventDefault();
      setRefusal(pasteTooLargeSentence(combined.length));
      return;
    }
    if (held || combined.length > FIELD_SHOWN_LIMIT) {
      event.preventDefault();
      edit(combined);
    }
  };

  const checkedPositions = checked.flatMap((on, position) => (on ? [position] : []));
  const ready = providerReady();

  return (
    <div className="paste-route">
      <label className="import-field">
        <span>HTML to import</span>
        <textarea
          rows={8}
          value={held ? '' : paste}
          placeholder={held ? 'Type or paste here to replace the held paste.' : undefined}
          onChange={(event) => edit(event.target.value)}
          onPaste={onPaste}
          spellCheck={false}
        />
      </label>
      {held && (
        <div className="paste-held">
          <p role="status">{heldSentence}</p>
          <button type="button" onClick={() => edit('')}>
            Clear the paste
          </button>
        </div>
      )}
      {refusal !== '' && (
        <p className="notice import-error" role="alert">
          {refusal}
        </p>
      )}
      <div className="import-actions">
        <button type="button" disabled={blank} onClick={() => setPreviewed(true)}>
          Preview adoption
        </button>
      </div>
      {landed !== '' && (
        <p className="notice" role="status">
          {landed}
        </p>
      )}
      {previewed && (
        <section className="paste-preview" aria-label="Adoption preview">
          <fieldset className="import-target">
            <legend>Target</legend>
            <label>
              <input
                type="radio"
                name="paste-target"
                checked={target === 'current'}
                onChange={() => setTarget('current')}
              />
              Into current page
            </label>
            <label>
              <input type="radio" name="paste-target" checked={target === 'new'} onChange={() => setTarget('new')} />
              Into a new page
            </label>
            {target === 'new' && (
              <label className="import-field">
                <span>New page name</span>
                <input
                  type="text"
                  value={pageName}
                  placeholder={DEFAULT_PAGE_NAME}
                  onChange={(event) => setPageName(event.target.value)}
                />
              </label>
            )}
          </fieldset>
          <p className="import-summary">{summary}</p>
          {draft !== null && draft.tree !== null && (
            <ChangeLines changes={draft.changes} none="Adopting this markup changes nothing on the target page." />
          )}
          {draft !== null && <NotAdoptedList items={draft.notAdopted} />}
          <div className="import-actions">
            <button
              type="button"
              className="primary"
              disabled={draft === null || draft.tree === null}
              onClick={importDraft}
            >
              {target === 'new' ? 'Import into new page' : 'Import into current page'}
            </button>
          </div>
          <section className="paste-reconstruction" aria-label="Reconstruction from the library">
            {ready ? (
              <button type="button" disabled={proposing} onClick={() => void propose()}>
                {proposing ? 'Proposing…' : 'Propose reconstruction from library'}
              </button>
            ) : (
              <p className="notice">{RECONSTRUCTION_UNAVAILABLE_REASON}</p>
            )}
            {proposalError !== '' && (
              <p className="notice import-error" role="alert">
                {proposalError}
              </p>
            )}
            {notice !== '' && <p className="notice">{notice}</p>}
            {proposal !== null && (
              <div className="paste-proposal">
                <h3>Suggested reconstruction (suggestion only — nothing is placed until you accept)</h3>
                {proposal.length === 0 ? (
                  <p>The model proposed nothing placeable.</p>
                ) : (
                  <>
                    <ul>
                      {proposal.map((entry, position) => (
                        <li key={position}>
                          <label>
                            <input
                              type="checkbox"
                              checked={checked[position] === true}
                              onChange={(event) =>
                                setChecked((was) => was.map((on, i) => (i === position ? event.target.checked : on)))
                              }
                            />
                            {`${entry.snippetId} — params ${JSON.stringify(entry.params)} — ${'after' in entry.placement ? `after ${entry.placement.after}` : 'at end'}`}
                          </label>
                          <button type="button" onClick={() => void accept([position])}>
                            Accept this entry
                          </button>
                        </li>
                      ))}
                    </ul>
                    <button
                      type="button"
                      disabled={checkedPositions.length === 0}
                      onClick={() => void accept(checkedPositions)}
                    >
                      {`Accept selected (${checkedPositions.length})`}
                    </button>
                  </>
                )}
                {rejected.length > 0 && (
                  <>
                    <h4>Rejected before display</h4>
                    <ul>
                      {rejected.map((entry) => (
                        <li
                          key={entry.index}
                        >{`${entry.snippetId === '' ? '(no id)' : entry.snippetId} — ${entry.reason}`}</li>
                      ))}
                    </ul>
                  </>
                )}
              </div>
            )}
            {accepted !== '' && (
              <div className="paste-accepted" role="status">
                <p>{accepted}</p>
                <ul>
                  {outcomes.map((outcome, i) => (
                    <li key={i}>
                      {isRefused(outcome)
                        ? `Skipped ${outcome.snippetId}: ${outcome.refused}.`
                        : `Placed ${outcome.snippetId}.`}
                    </li>
                  ))}
                </ul>
              </div>
            )}
          </section>
        </section>
      )}
    </div>
  );
}
