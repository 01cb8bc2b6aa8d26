// The device views: up to four frames in the Responsive tab, each the page compiled for its own viewport's
// width (never a resized copy of the canvas, which is compiled for the edited width), scaled into the column.
// One of them is the viewport every panel edits. Nothing is compiled or mounted while the tab is hidden.

import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';

import type { SnippetRegistry } from '../../corpus/snippetRecord';
import { ownValue } from '../../ir/own';
import type { ElementTree, ScalingPlan, Site } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { viewportSizeFor, type ViewportBox } from '../../viewports/viewports';
import { decodeReply, encodeRequest, type OverflowReading } from '../../services/canvas/bridgeMessages';
import { overflowOf } from '../../services/canvas/frameGeometry';
import {
  canvasCompiled,
  onCanvasPatch,
  onCanvasRestyle,
  type CanvasPatch,
  type CanvasRestyle,
} from '../../services/canvas/canvasRestyles';
import { usePageSiteAssets } from './compiledPage';
import { sharedWidthDocument, useCompileSite, useMeasuredBox, useSettled } from './deviceDocument';
import { DeviceFrame, type DeviceFrameHandle } from './DeviceFrame';
import {
  afterRemoval,
  badgeName,
  committedSize,
  deviceScaleFactor,
  devicePicture,
  figureName,
  isDecisionWidth,
  NO_VIEWS_NOTE,
  overflowMarker,
  STRIP_COMPILE_DELAY_MS,
  STRIP_TITLE,
  stripBudget,
  stripStatus,
  viewportLabel,
  waitingDecisions,
  type DevicePicture,
} from '../../services/canvas/deviceStripModel';
import './deviceStrip.css';

/** Paints the frames wait at most for the canvas's compile of an edit (about half a second). */
const CANVAS_WAIT_PAINTS = 30;

export { useMeasuredBox, useSettledTree } from './deviceDocument';

export interface DeviceStripProps {
  /** Whether its tab is the chosen one. */
  active?: boolean;
  /** A frame's badge asks for the decision queue at its viewport. */
  onOpenQueue?: (viewportId: string) => void;
}

interface Inputs {
  tree: ElementTree;
  site: Site;
  snippets: SnippetRegistry;
  activePageId: string;
}

function sameReading(was: OverflowReading | undefined, now: OverflowReading): boolean {
  return (
    was !== undefined &&
    was.scrollWidth === now.scrollWidth &&
    was.clientWidth === now.clientWidth &&
    was.scrollHeight === now.scrollHeight &&
    was.clientHeight === now.clientHeight
  );
}

function activePlan(site: Site, pageId: string): ScalingPlan | null {
  return site.scalingPlans === undefined ? null : (ownValue(site.scalingPlans, pageId) ?? null);
}

export function DeviceStrip({ active = true, onOpenQueue }: DeviceStripProps) {
  const stripIds = useProjectStore((s) => s.stripIds);
  const editedId = useProjectStore((s) => s.editedViewportId);
  const sizes = useProjectStore((s) => s.viewportSizes);
  const plan = useProjectStore((s) => activePlan(s.site, s.activePageId));
  const column = useRef<HTMLDivElement | null>(null);
  const measured = useMeasuredBox(column);
  const budget = stripBudget(measured?.width ?? null);

  // ---- overflow probing ----
  const [readings, setReadings] = useState<Record<string, OverflowReading>>({});
  const handles = useRef(new Map<string, DeviceFrameHandle>());
  const latest = useRef(new Map<string, number>());
  const counter = useRef(0);
  const nextRequestId = useCallback(() => ++counter.current, []);
  /** A reply of the frame of viewport `owner`: `trusted` when it came on the channel its guard handed over. */
  const onReply = useCallback((owner: string, data: unknown, trusted: boolean) => {
    const reply = decodeReply(data);
    if (reply === null) return;
    if (reply.kind === 'overflow') {
      if (latest.current.get(owner) !== reply.requestId) return;
      const reading: OverflowReading = {
        scrollWidth: reply.scrollWidth,
        clientWidth: reply.clientWidth,
        scrollHeight: reply.scrollHeight,
        clientHeight: reply.clientHeight,
      };
      // Most restyles leave the page's extent as it was: then nothing is drawn again.
      setReadings((was) => (sameReading(was[owner], reading) ? was : { ...was, [owner]: reading }));
    } else if (reply.kind === 'restyled') {
      handles.current.get(owner)?.restyled(reply.requestId, reply.ok);
    } else if (reply.kind === 'patched') {
      handles.current.get(owner)?.patched(reply.requestId, reply.ok, reply.reason);
    } else if (reply.kind === 'sheet-wanted') {
      if (trusted) handles.current.get(owner)?.sheetWanted(reply.requestId);
    } else if (reply.kind === 'natural-size') {
      if (trusted) projectStore.getState().recordNaturalSizes(reply.sizes);
    }
  }, []);
  const register = useCallback(
    (id: string, handle: DeviceFrameHandle | null) => {
      handles.current.get(id)?.onReport(null);
      if (handle === null) handles.current.delete(id);
      else {
        handles.current.set(id, handle);
        handle.onReport((data) => onReply(id, data, true));
      }
    },
    [onReply],
  );
  /** Whether every frame took the canvas's edit. */
  const canvasEdited = useCallback((edit: CanvasEdit) => {
    let all = true;
    for (const handle of handles.current.values())
      all = ('before' in edit ? handle.canvasRestyled(edit) : handle.canvasPatched(edit)) && all;
    return all;
  }, []);
  const onShown = useCallback(
    (id: string) => {
      const requestId = nextRequestId();
      latest.current.set(id, requestId);
      handles.current.get(id)?.post(encodeRequest({ kind: 'overflow', requestId }));
    },
    [nextRequestId],
  );

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      let owner: string | null = null;
      for (const [id, handle] of handles.current)
        if (event.source !== null && handle.window() === event.source) owner = id;
      if (owner !== null) onReply(owner, event.data, false);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [onReply]);

  // A reading belongs to the page it was taken of: another page starts with none, and with no flag left over
  // that would open decisions on it for the page before.
  const activePageId = useProjectStore((s) => s.activePageId);
  const readingsOf = useRef(activePageId);
  useEffect(() => {
    if (readingsOf.current === activePageId) return;
    readingsOf.current = activePageId;
    setReadings({});
    const state = projectStore.getState();
    const flagged = Object.keys(state.overflowFlags);
    if (flagged.length > 0) state.clearOverflowFlags(flagged);
  }, [activePageId]);

  // The scaling panel's overflow feed: a decision width that overflows is flagged, with no element named.
  useEffect(() => {
    if (!active) return;
    const state = projectStore.getState();
    for (const [id, reading] of Object.entries(readings)) {
      const box = viewportSizeFor(id, state.viewportSizes);
      if (box === null || !isDecisionWidth(box.widthPx)) continue;
      if (overflowOf(reading) !== null) {
        if (!Object.prototype.hasOwnProperty.call(state.overflowFlags, id)) state.setOverflowFlags(id, []);
      } else {
        state.clearOverflowFlags([id]);
      }
    }
  }, [active, readings]);

  const shown = stripIds;
  const overflowing = shown.filter((id) => overflowMarker(readings[id]) !== null).length;

  return (
    <section className="device-strip" aria-label="Responsive viewports">
      <header className="device-strip-header">
        <h3>Responsive viewports</h3>
        <p className="device-strip-status" data-testid="device-strip-status">
          {stripStatus(shown.length, overflowing)}
        </p>
        <p className="device-strip-edited">Panels are addressing {viewportLabel(editedId)}</p>
      </header>
      <div className="device-column" ref={column}>
        {shown.length === 0 && <p className="notice">{NO_VIEWS_NOTE}</p>}
        {active && shown.length > 0 && (
          <ActiveFrames
            ids={shown}
            sizes={sizes}
            editedId={editedId}
            plan={plan}
            budget={budget}
            readings={readings}
            onShown={onShown}
            register={register}
            nextRequestId={nextRequestId}
            canvasEdited={canvasEdited}
            onOpenQueue={onOpenQueue}
          />
        )}
      </div>
    </section>
  );
}

interface ActiveFramesProps {
  ids: readonly string[];
  sizes: Readonly<Record<string, ViewportBox>>;
  editedId: string;
  plan: ScalingPlan | null;
  budget: { widthPx: number; heightPx: number };
  readings: Readonly<Record<string, OverflowReading>>;
  onShown: (id: string, win: Window) => void;
  register: (id: string, handle: DeviceFrameHandle | null) => void;
  nextRequestId: () => number;
  canvasEdited: (edit: CanvasEdit) => boolean;
  onOpenQueue?: (viewportId: string) => void;
}

/** An edit the canvas takes in place, told to the frames in its turn: a style edit, or a change list of elements. */
type CanvasEdit = CanvasRestyle | CanvasPatch;

/** Mounted only while the tab is chosen: the store's page is read, settled and compiled here alone. */
function ActiveFrames(props: ActiveFramesProps) {
  const tree = useProjectStore((s) => s.tree);
  const site = useCompileSite(useProjectStore((s) => s.site));
  const snippets = useProjectStore((s) => s.snippets);
  const activePageId = useProjectStore((s) => s.activePageId);
  const live = useMemo<Inputs>(() => ({ tree, site, snippets, activePageId }), [tree, site, snippets, activePageId]);
  // The canvas's edit (a style edit, or a change list of elements) reaches the frames in the canvas's own turn when
  // they show the tree it started from and the canvas sent no other for the settle delay: the edits of a burst are
  // taken once it ends, as ever.
  // Their compile then only confirms the edit and is not urgent: it waits four paints (the first mostly comes
  // before the frames have taken the rules, which wait behind the rest of the edit's commit), out of the way of
  // the paint that shows the edit and of the one after it.
  // The canvas compiles in a render that gives way to input, so its edit may come a few paints after the store's:
  // the frames wait for it (a while at most) rather than compile first and miss it.
  const carried = useRef<ElementTree | null>(null);
  const carriedAt = useRef<{ tree: ElementTree; painted: number } | null>(null);
  const paintsFirst = useCallback((inputs: Inputs, painted: number) => {
    if (inputs.tree === carried.current) {
      if (carriedAt.current?.tree !== inputs.tree) carriedAt.current = { tree: inputs.tree, painted };
      return carriedAt.current.painted + 4;
    }
    return canvasCompiled(inputs.tree) || painted >= CANVAS_WAIT_PAINTS ? 1 : painted + 1;
  }, []);
  const settled = useSettled(live, STRIP_COMPILE_DELAY_MS, true, paintsFirst);
  const siteAssets = usePageSiteAssets(settled.tree, settled.site, settled.snippets);
  const settledTree = useRef(settled.tree);
  settledTree.current = settled.tree;
  const { canvasEdited } = props;
  useEffect(() => {
    let last = Number.NEGATIVE_INFINITY;
    const take = (edit: CanvasEdit) => {
      // Only an edit from the tree the frames show is part of a burst they are in: the canvas catching up late
      // with edits made before that tree (its compile gave way to other work) would else hold back the next edit.
      if (edit.fromTree !== settledTree.current) return;
      const now = performance.now();
      const quiet = now - last >= STRIP_COMPILE_DELAY_MS;
      last = now;
      if (quiet && canvasEdited(edit)) carried.current = edit.toTree;
    };
    const stopRestyles = onCanvasRestyle(take);
    const stopPatches = onCanvasPatch(take);
    return () => {
      stopRestyles();
      stopPatches();
    };
  }, [canvasEdited]);
  // Every store change draws this again to restart the settle wait; the figures only when what they show moved.
  return useMemo(
    () => (
      <>
        {props.ids.map((id) => {
          const box = viewportSizeFor(id, props.sizes);
          return (
            <DeviceFigure
              key={id}
              viewportId={id}
              box={box}
              inputs={settled}
              siteAssets={siteAssets}
              edited={id === props.editedId}
              waiting={box === null ? 0 : waitingDecisions(id, box.widthPx, props.plan)}
              picture={box === null ? null : devicePicture(box, props.budget)}
              reading={props.readings[id] ?? null}
              shownIds={props.ids}
              onShown={props.onShown}
              register={props.register}
              nextRequestId={props.nextRequestId}
              onOpenQueue={props.onOpenQueue}
            />
          );
        })}
      </>
    ),
    [props, settled, siteAssets],
  );
}

interface DeviceFigureProps {
  viewportId: string;
  box: ViewportBox | null;
  inputs: Inputs;
  siteAssets: ReturnType<typeof usePageSiteAssets>;
  edited: boolean;
  waiting: number;
  picture: DevicePicture | null;
  reading: OverflowReading | null;
  shownIds: readonly string[];
  onShown: (id: string, win: Window) => void;
  register: (id: string, handle: DeviceFrameHandle | null) => void;
  nextRequestId: () => number;
  onOpenQueue?: (viewportId: string) => void;
}

function DeviceFigure(props: DeviceFigureProps) {
  const { viewportId, box, inputs, siteAssets, edited, waiting, picture, reading } = props;
  const label = viewportLabel(viewportId);
  const factor = deviceScaleFactor(viewportId);
  const widthPx = box?.widthPx ?? 0;
  const documentText = useMemo(
    () => (box === null ? null : sharedWidthDocument(inputs, { ...inputs, widthPx, title: STRIP_TITLE, siteAssets })),
    // Of the box, only its width and whether there is one shape the document.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [inputs, siteAssets, widthPx, box === null],
  );
  const marker = overflowMarker(reading);
  const state = () => projectStore.getState();

  const remove = () => {
    const next = afterRemoval(props.shownIds, state().editedViewportId, viewportId);
    state().setStripIds(next.ids);
    if (next.editedId !== state().editedViewportId) state().setEditedViewport(next.editedId);
  };

  return (
    <figure
      className="device-figure"
      aria-label={box === null ? label : figureName(label, box, factor)}
      data-edited={edited ? 'true' : 'false'}
      data-overflowing={marker !== null ? 'true' : 'false'}
      data-viewport={viewportId}
      style={picture === null ? undefined : { width: `${picture.figureWidthPx}px` }}
    >
      <figcaption className="device-caption">
        <span className="device-label">{label}</span>
        <SizeField viewportId={viewportId} box={box} axis="width" />
        <SizeField viewportId={viewportId} box={box} axis="height" />
        <span className="device-factor">at {factor}×</span>
        <button
          type="button"
          aria-label={`Edit at ${label}`}
          aria-pressed={edited}
          onClick={() => state().setEditedViewport(viewportId)}
        >
          {edited ? 'Editing' : 'Edit here'}
        </button>
        <button type="button" aria-label={`Remove ${label}`} onClick={remove}>
          Remove
        </button>
        {waiting > 0 && (
          <button
            type="button"
            className="device-badge"
            aria-label={badgeName(label, waiting)}
            onClick={() => props.onOpenQueue?.(viewportId)}
          >
            {waiting} unresolved
          </button>
        )}
        <span className="device-state">{edited ? 'Editing here' : 'Read-only'}</span>
      </figcaption>
      {box !== null && picture !== null && documentText !== null ? (
        <DeviceFrame
          viewportId={viewportId}
          title={`Page preview at ${label}`}
          documentText={documentText}
          tree={inputs.tree}
          settled={inputs}
          box={box}
          picture={picture}
          onShown={props.onShown}
          register={props.register}
          nextRequestId={props.nextRequestId}
        />
      ) : (
        <div className="device-window device-window-empty" data-testid="device-window" />
      )}
      {marker !== null && (
        <p className="device-overflow" data-testid="device-overflow">
          {marker}
        </p>
      )}
    </figure>
  );
}

interface SizeFieldProps {
  viewportId: string;
  box: ViewportBox | null;
  axis: 'width' | 'height';
}

function sameSizeField(was: SizeFieldProps, now: SizeFieldProps): boolean {
  return (
    was.viewportId === now.viewportId &&
    was.axis === now.axis &&
    was.box?.widthPx === now.box?.widthPx &&
    was.box?.heightPx === now.box?.heightPx
  );
}

/**
 * Drawn again only when its own box changes: React writes an input's type and name again on every draw, which
 * would touch the tab's inputs on every settled edit.
 */
const SizeField = memo(function SizeField({ viewportId, box, axis }: SizeFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const value = box === null ? '' : String(axis === 'width' ? box.widthPx : box.heightPx);
  const name = axis === 'width' ? 'W' : 'H';
  const commit = () => {
    const text = draft;
    setDraft(null);
    if (text === null) return;
    const next = committedSize(text, box, axis);
    if (next !== null) projectStore.getState().setViewportSize(viewportId, next);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') commit();
  };
  return (
    <label className="device-size">
      {name}
      <input
        type="number"
        inputMode="numeric"
        value={draft ?? value}
        disabled={box === null}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
    </label>
  );
}, sameSizeField);
