// The worklist of the active page's scaling decisions: for one target width below the breakpoint at a time,
// every element's record with a preview of that element at the width, and accept, reject or a manual strategy.
// Accepting or choosing a strategy is one store step that writes the element's strategy and its record
// together, so the compiled page and the queue never disagree; a refusal is shown where it happened.

import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';

import { ANCHOR_STRATEGIES, ANCHOR_STRATEGY_LABELS } from '../../ir/convert';
import { ownValue } from '../../ir/own';
import type { AnchorStrategy, Element, ElementTree, ScalingDecision, ScalingPlan, Site } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { proposeScaling } from '../../llm/scaling/proposeScaling';
import { isProviderReady, NO_PROVIDER_REASON } from '../../providers';
import { subscribeProviderSettings } from '../../providers/settings';
import { projectStore, useProjectStore } from '../../store/projectStore';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import { useSettled } from '../canvas/deviceDocument';
import {
  createPreviewFrameSlot,
  notifyPreviewDocumentReady,
  releasePreviewFrameSlot,
  usePreviewDocument,
} from '../canvas/previewDocument';
import {
  acceptability,
  activeTargetOf,
  canReject,
  confidenceLabel,
  elementPreview,
  FLOW_ELEMENT_NOTE,
  type HeldPreview,
  KIND_LABELS,
  noTargetNote,
  NOTHING_TO_DECIDE,
  PREVIEW_DEBOUNCE_MS,
  proposalReport,
  PREVIEW_HEIGHT_PX,
  recordsAt,
  resolvedSummary,
  runningNote,
  scalingTargets,
  SOURCE_LABELS,
  targetButtonText,
  targetLabel,
  targetWidths,
  UNATTRIBUTED_OVERFLOW_NOTE,
} from '../../services/scaling/scalingModel';
import './scalingPanel.css';

export interface ScalingPanelProps {
  initialTarget: string | null;
  /** Whether its tab is the chosen one: a hidden panel syncs and compiles nothing. */
  active: boolean;
}

function activePlan(site: Site, pageId: string): ScalingPlan | null {
  return site.scalingPlans === undefined ? null : (ownValue(site.scalingPlans, pageId) ?? null);
}

/** Whether a provider is selected, kept in step with the provider settings. */
function useProviderReady(): boolean {
  return useSyncExternalStore(subscribeProviderSettings, isProviderReady, isProviderReady);
}

type ProposalRun =
  | { phase: 'idle' }
  | { phase: 'running'; waiting: number; target: string }
  | { phase: 'done'; report: string }
  | { phase: 'failed'; error: string };

export function ScalingPanel({ initialTarget, active }: ScalingPanelProps) {
  const activePageId = useProjectStore((s) => s.activePageId);
  const plan = useProjectStore((s) => activePlan(s.site, s.activePageId));
  const sizes = useProjectStore((s) => s.viewportSizes);
  const editedId = useProjectStore((s) => s.editedViewportId);
  const overflowFlags = useProjectStore((s) => s.overflowFlags);
  const widths = useMemo(() => targetWidths(sizes, editedId), [sizes, editedId]);
  const targets = useMemo(() => scalingTargets(sizes, editedId), [sizes, editedId]);
  const targetKey = targets.join('\u0000');
  const [picked, setPicked] = useState<string | null>(initialTarget);
  const target = activeTargetOf(picked, targets);

  // The targets the device views found content wider than: only there are new records made.
  const overflowKey = targets.filter((id) => ownValue(overflowFlags, id) !== undefined).join('\u0000');

  // Keeping the plan in step with the targets and the page, only while shown.
  useEffect(() => {
    if (!active) return;
    const state = projectStore.getState();
    const listed = targetKey === '' ? [] : targetKey.split('\u0000');
    // Read now rather than from the drawing: the device views clear the flags of the page before first.
    const overflowing = listed.filter((id) => ownValue(state.overflowFlags, id) !== undefined);
    state.syncScalingPlan(null, listed, overflowing);
  }, [active, activePageId, targetKey, overflowKey]);

  const records = useMemo(() => recordsAt(plan, target), [plan, target]);
  const flag = target === null ? undefined : ownValue(overflowFlags, target);
  const ready = useProviderReady();
  const [run, setRun] = useState<ProposalRun>({ phase: 'idle' });
  const running = run.phase === 'running';

  // Files what the model proposes for the waiting records at the target; the store judges every entry.
  const propose = async () => {
    if (running || plan === null || target === null) return;
    const state = projectStore.getState();
    setRun({ phase: 'running', waiting: records.filter((decision) => !decision.resolved).length, target });
    try {
      const entries = await proposeScaling({
        tree: state.tree,
        registry: state.snippets,
        plan,
        target,
        targetWidthPx: widths.get(target) ?? 0,
        tokens: state.site.tokens,
        projectId: 'default',
      });
      const filed = projectStore.getState().applyScalingProposals(null, entries);
      setRun({ phase: 'done', report: proposalReport(filed.accepted.length, filed.rejected.length) });
    } catch (reason) {
      setRun({ phase: 'failed', error: reason instanceof Error ? reason.message : String(reason) });
    }
  };

  return (
    <section className="scaling-panel" aria-label="Responsive decisions">
      <header className="scaling-header">
        <h3>Responsive decisions</h3>
        <span className="scaling-count" data-testid="scaling-count">
          {resolvedSummary(records)}
        </span>
        <button type="button" onClick={() => projectStore.getState().resolveAllScalingDefaults(null)}>
          Resolve all to defaults
        </button>
      </header>
      {targets.length === 0 ? (
        <p className="notice">{noTargetNote()}</p>
      ) : (
        <div role="group" aria-label="Target width" className="scaling-targets">
          {targets.map((id) => (
            <button key={id} type="button" aria-pressed={id === target} onClick={() => setPicked(id)}>
              {targetButtonText(id, widths.get(id) ?? 0, id === editedId)}
            </button>
          ))}
        </div>
      )}
      <div className="scaling-propose">
        <button
          type="button"
          disabled={!ready || running || plan === null || target === null}
          onClick={() => void propose()}
        >
          Propose with model
        </button>
        {!ready && <p className="notice">{NO_PROVIDER_REASON}</p>}
        {run.phase === 'running' && <p className="notice">{runningNote(run.waiting, run.target)}</p>}
        {run.phase === 'done' && <p className="notice">{run.report}</p>}
        {run.phase === 'failed' && (
          <p className="notice notice-error" role="alert">
            {run.error}
          </p>
        )}
      </div>
      {flag !== undefined && flag.length === 0 && (
        <p className="notice scaling-overflow-note">{UNATTRIBUTED_OVERFLOW_NOTE}</p>
      )}
      {active && target !== null && (
        <Queue records={records} target={target} widthPx={widths.get(target) ?? 0} flagged={flag ?? []} />
      )}
    </section>
  );
}

interface PreviewInputs {
  tree: ElementTree;
  site: Site;
  snippets: SnippetRegistry;
  records: readonly ScalingDecision[];
  widthPx: number;
  target: string;
  onScreen: ReadonlySet<string> | null;
}

/** The head of the queue is previewed whatever the observer says; further items once they are on screen. */
const ALWAYS_PREVIEWED = 8;

/**
 * The ids of the items on screen: a page of thousands of elements has as many records, and each preview is a
 * compile and a frame, so only the records the user can see get one. Without an observer every item counts.
 */
function useOnScreen(): {
  onScreen: ReadonlySet<string> | null;
  observe: (id: string, node: HTMLElement | null) => void;
} {
  const [onScreen, setOnScreen] = useState<ReadonlySet<string> | null>(() =>
    typeof IntersectionObserver === 'undefined' ? null : new Set(),
  );
  const observer = useRef<IntersectionObserver | null>(null);
  const nodes = useRef(new Map<string, HTMLElement>());
  useEffect(() => {
    if (typeof IntersectionObserver === 'undefined') return undefined;
    const made = new IntersectionObserver((entries) => {
      setOnScreen((was) => {
        const next = new Set(was ?? []);
        for (const entry of entries) {
          const id = (entry.target as HTMLElement).dataset.element;
          if (id === undefined) continue;
          if (entry.isIntersecting) next.add(id);
          else next.delete(id);
        }
        const same = was !== null && was.size === next.size && [...next].every((id) => was.has(id));
        return same ? was : next;
      });
    });
    observer.current = made;
    for (const node of nodes.current.values()) made.observe(node);
    return () => {
      made.disconnect();
      observer.current = null;
    };
  }, []);
  const observe = useCallback((id: string, node: HTMLElement | null) => {
    const before = nodes.current.get(id);
    if (before !== undefined && before !== node) observer.current?.unobserve(before);
    if (node === null) nodes.current.delete(id);
    else {
      nodes.current.set(id, node);
      observer.current?.observe(node);
    }
  }, []);
  return { onScreen, observe };
}

function Queue({
  records,
  target,
  widthPx,
  flagged,
}: {
  records: ScalingDecision[];
  target: string;
  widthPx: number;
  flagged: readonly string[];
}) {
  const tree = useProjectStore((s) => s.tree);
  const site = useProjectStore((s) => s.site);
  const snippets = useProjectStore((s) => s.snippets);
  const { onScreen, observe } = useOnScreen();
  const live = useMemo<PreviewInputs>(
    () => ({ tree, site, snippets, records, widthPx, target, onScreen }),
    [tree, site, snippets, records, widthPx, target, onScreen],
  );
  const settled = useSettled(live, PREVIEW_DEBOUNCE_MS);
  // Each record's preview is made from the one before: an edit elsewhere on the page compiles nothing again.
  const held = useRef(new Map<string, HeldPreview>());
  const previews = useMemo(() => {
    const out = new Map<string, string>();
    const kept = new Map<string, HeldPreview>();
    const input = { tree: settled.tree, site: settled.site, snippets: settled.snippets, widthPx: settled.widthPx };
    settled.records.forEach((decision, index) => {
      const shown = index < ALWAYS_PREVIEWED || settled.onScreen === null || settled.onScreen.has(decision.elementId);
      if (!shown) return;
      const made = elementPreview(
        held.current.get(decision.elementId) ?? null,
        input,
        decision.elementId,
        settled.target,
      );
      if (made === null) return;
      kept.set(decision.elementId, made);
      out.set(decision.elementId, made.text);
    });
    held.current = kept;
    return out;
  }, [settled]);

  if (records.length === 0) return <p className="notice">{NOTHING_TO_DECIDE}</p>;
  return (
    <ol className="scaling-queue">
      {records.map((decision) => (
        <QueueItem
          key={decision.elementId}
          decision={decision}
          element={findElement(tree, decision.elementId)}
          target={target}
          preview={previews.get(decision.elementId) ?? null}
          visible={onScreen === null || onScreen.has(decision.elementId)}
          overflows={flagged.includes(decision.elementId)}
          observe={observe}
        />
      ))}
    </ol>
  );
}

interface QueueItemProps {
  decision: ScalingDecision;
  element: Element | null;
  target: string;
  preview: string | null;
  /** Whether the item is on screen: a preview frame off screen loads nothing. */
  visible: boolean;
  overflows: boolean;
  observe: (id: string, node: HTMLElement | null) => void;
}

/** Drawn again only when its own record, element or preview changes. */
const QueueItem = memo(function QueueItem({
  decision,
  element,
  target,
  preview,
  visible,
  overflows,
  observe,
}: QueueItemProps) {
  const alias = element?.name ?? decision.elementId;
  const label = targetLabel(target);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [choosing, setChoosing] = useState(false);
  const { canAccept, note } = acceptability(decision, element);
  const waiting = decision.alternatives[0];
  const anchored = element !== null && element.kind === 'anchored';
  const state = () => projectStore.getState();
  const itemRef = useCallback(
    (node: HTMLLIElement | null) => observe(decision.elementId, node),
    [observe, decision.elementId],
  );

  const selectHere = () => {
    state().select([decision.elementId]);
    state().setEditedViewport(target);
  };
  const answer = (outcome: { ok: boolean; refused: string }) => setRefusal(outcome.ok ? null : outcome.refused);
  const choose = (strategy: AnchorStrategy) => {
    setChoosing(false);
    answer(state().chooseScalingStrategy(decision.elementId, target, strategy));
  };

  return (
    <li
      className="scaling-item"
      data-element={decision.elementId}
      data-resolved={decision.resolved ? 'true' : 'false'}
      ref={itemRef}
    >
      <div
        className="scaling-item-main"
        role="button"
        tabIndex={0}
        aria-label={`Select ${alias} on the canvas at ${label}`}
        onClick={selectHere}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            selectHere();
          }
        }}
      >
        <span className="scaling-alias">{alias}</span>
        <span className="scaling-badges">
          <span className="scaling-badge">{KIND_LABELS[decision.kind]}</span>
          <span className="scaling-badge">{SOURCE_LABELS[decision.source]}</span>
          <span className="scaling-badge">{confidenceLabel(decision.confidence)}</span>
          {overflows && <span className="scaling-badge scaling-badge-danger">overflows at this width</span>}
          {decision.resolved && <span className="scaling-badge scaling-badge-done">resolved</span>}
        </span>
      </div>
      {preview !== null && <ScalingPreview text={preview} visible={visible} title={`${alias} at ${label}`} />}
      <p className="scaling-rationale">{decision.proposal.rationale}</p>
      {waiting !== undefined && (
        <p className="scaling-suggestion">
          <span className="scaling-tag">llm</span> Suggested: {waiting.kind} — {waiting.rationale}
        </p>
      )}
      <div className="scaling-actions">
        <button
          type="button"
          className="primary"
          disabled={!canAccept}
          onClick={() => answer(state().acceptScalingStrategy(decision.elementId, target))}
        >
          Accept proposal
        </button>
        <button
          type="button"
          disabled={!canReject(decision)}
          onClick={() => answer(state().rejectScalingProposal(null, decision.elementId, target))}
        >
          Reject (use default)
        </button>
        {anchored && (
          <button type="button" aria-expanded={choosing} onClick={() => setChoosing((open) => !open)}>
            Manual override
          </button>
        )}
      </div>
      {note !== null && <p className="notice">{note}</p>}
      {!anchored && element !== null && note !== FLOW_ELEMENT_NOTE && <p className="notice">{FLOW_ELEMENT_NOTE}</p>}
      {anchored && choosing && (
        <label className="scaling-manual">
          Strategy
          <select value="" onChange={(event) => choose(event.target.value as AnchorStrategy)}>
            <option value="" disabled>
              Choose a strategy
            </option>
            {ANCHOR_STRATEGIES.map((strategy) => (
              <option key={strategy} value={strategy}>
                {ANCHOR_STRATEGY_LABELS[strategy]}
              </option>
            ))}
          </select>
        </label>
      )}
      {refusal !== null && (
        <p className="notice notice-error" role="alert">
          {refusal}
        </p>
      )}
    </li>
  );
});

/**
 * One element's preview, served by the preview scheme like every other frame, so its scripts run. Off screen it
 * loads nothing and keeps what it shows: a large element's preview is a whole document to load again after
 * every edit, on the thread that draws the device views; it takes the newest text once it comes on screen.
 */
function ScalingPreview({ text: newest, visible, title }: { text: string; visible: boolean; title: string }) {
  const [text, setText] = useState<string | null>(visible ? newest : null);
  if (visible && text !== newest) setText(newest);
  return text === null ? <PreviewWaiting /> : <PreviewFrame text={text} title={title} />;
}

function PreviewWaiting() {
  return <div className="scaling-preview scaling-preview-waiting" style={{ height: `${PREVIEW_HEIGHT_PX}px` }} />;
}

function PreviewFrame({ text, title }: { text: string; title: string }) {
  const slot = useMemo(() => createPreviewFrameSlot(), []);
  useEffect(() => () => releasePreviewFrameSlot(slot), [slot]);
  const served = usePreviewDocument(text, slot);
  const source = served.fallback ? { srcDoc: text } : served.url !== null ? { src: served.url } : null;
  if (source === null) return <PreviewWaiting />;
  return (
    <iframe
      className="scaling-preview"
      title={title}
      sandbox="allow-scripts"
      {...source}
      style={{ height: `${PREVIEW_HEIGHT_PX}px` }}
      onLoad={() => notifyPreviewDocumentReady(slot)}
    />
  );
}
