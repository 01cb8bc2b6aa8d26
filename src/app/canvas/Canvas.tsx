// The canvas: the compiled active page in a sandboxed preview frame, with its overlay layers above it.
//
// Two frames take turns: a new document loads into the hidden one while the shown one keeps the previous
// document, and they swap when the new one reports ready, so an edit never shows a blank page. Only messages
// from these two frames count; those that change the store must carry the frame's current token as well,
// which the page's own scripts never see.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { flushSync } from 'react-dom';

import { isMobileWidth } from '../../ir/mobile';
import { dropTargetFor } from '../../ir/move';
import type { ElementTree } from '../../ir/types';
import { elementCount, findElement, forEachElement, hasElement } from '../../ir/walk';
import { projectStore, useProjectStore } from '../../store/projectStore';
import type { NaturalSize as StoreNaturalSize } from '../../store/types';
import { CANVAS_ZOOM_LEVELS, viewportWidthPxFor } from '../../viewports/viewports';
import { DependencyOffer } from '../deps/DependencyOffer';
import { regionsDeclaredFor, regionBandFromTarget, RegionBands, type BandTarget } from './RegionBands';
import {
  decodeReply,
  encodeRequest,
  LIBRARY_DRAG_MIME,
  type FrameRect,
  type FrameReply,
  type HostRequestBody,
  type LiveBoxDeclarations,
} from '../../services/canvas/bridgeMessages';
import { hitTestRects, pointerZoneFor, pointInFrame, positionRects } from '../../services/canvas/frameGeometry';
import { previewStorageChangedSince, previewStorageGeneration } from '../../services/canvas/previewStorage';
import { registerPreviewFrame, type PreviewFrameHandle } from '../../services/canvas/previewFrames';
import { withAgent, withPreviewChrome } from '../../services/canvas/documentSplice';
import { type PointerZone } from '../../ir/move';
import {
  placeElement,
  placeResolved,
  resolveDrop,
  type DropReply,
  type SnippetDrop,
} from '../../services/canvas/canvasDrops';
import { announceCanvasPatch, announceCanvasRestyle, noteCanvasCompiled } from '../../services/canvas/canvasRestyles';
import {
  compiledTreeOf,
  compiledWidthPxOf,
  notePreviewBoxesDrawn,
  useCompiledPage,
  type CompiledPage,
} from './compiledPage';
import { withGroupedElementRules } from '../../services/canvas/groupedSheet';
import { insertedFragment, insertRequest } from '../../services/canvas/insertion';
import { framePlan, type FramePlan } from '../../services/canvas/changePlan';
import { logPreviewFallback } from '../../services/canvas/previewFallbacks';
import {
  createPreviewFrameSlot,
  notifyPreviewDocumentReady,
  releasePreviewFrameSlot,
  usePreviewDocument,
} from './previewDocument';
import { trackedOverlayRect, trackedZoomToFit } from '../../services/canvas/tracked';
import { TrackedCanvas } from './TrackedCanvas';
import { WarningsList } from './WarningsList';
import { SelectionOverlay } from '../selection/SelectionOverlay';
import { ActionMenu } from '../bindings/ActionMenu';
import { BindingLayer } from '../bindings/BindingLayer';
import { bindingUiStore, useBindingUi } from '../../services/bindings/bindingUi';
import { backgroundDaemon } from '../../llm/review/daemon';
import './canvas.css';

export const DRAG_DEATH_TIMEOUT_MS = 10_000;

type FramePatch = Extract<FramePlan, { kind: 'patch' }>;

/** The newest compile the canvas follows, for a test to load whole beside the page the canvas shows. */
let newestSource: CompiledPage | null = null;

/** The document a whole load of the canvas's newest compile would show, or null before the first compile. */
export function wholeCanvasDocument(): string | null {
  return newestSource === null
    ? null
    : withAgent(withPreviewChrome(withGroupedElementRules(newestSource.documentHtml)));
}

/** A frame that has not reported ready by then is shown anyway, with a note. */
export const READY_GRACE_MS = 5_000;
/** More messages than this from one frame within a second are dropped, so a flooding page cannot stall us. */
export const FRAME_MESSAGE_BUDGET_PER_SECOND = 2_000;

export const EMPTY_PAGE_HINT =
  'The page is empty. Drag a snippet from the Library panel, or an element from the Elements panel above it, onto this page to start building.';
export const NOT_READY_NOTE =
  'The page preview did not report that it was ready, so it may not answer clicks or drops. Its own scripts may have stopped it.';

export function recordNaturalSizes(sizes: readonly StoreNaturalSize[]): void {
  projectStore.getState().recordNaturalSizes(sizes);
}

export function zoomLabelFor(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

export interface DropHint {
  targetId: string;
  parentId: string;
  index: number;
  disposition: 'nest' | 'reorder';
  zone: PointerZone;
}

type DragSession =
  { state: 'idle' } | { state: 'active'; fromPalette: boolean; fullRequestId: number | null; rects: FrameRect[] };

interface FrameSlotState {
  url: string | null;
  srcdoc: string | null;
  /** Bumped for every new document, so a reload of the same address starts the frame over. */
  generation: number;
}

/** The ids the overlay needs measured: the selection, anchored elements and both ends of every binding. */
export function geometryIdsFor(tree: ElementTree, selection: readonly string[]): string[] {
  const ids = new Set<string>(selection);
  // Every element is visited on each request: in no order, as the ids are a set to the preview.
  forEachElement(tree, (element) => {
    if (element.kind === 'anchored') ids.add(element.id);
    for (const binding of element.bindings ?? []) {
      ids.add(element.id);
      for (const target of binding.targets) ids.add(target);
    }
  });
  return [...ids];
}

/** The id to scroll into view after a change: the selected one when placed, else the last new id. */
export function owedScrollTarget(
  previous: ElementTree,
  tree: ElementTree,
  selection: readonly string[],
): string | null {
  // Only the parts of the two trees that differ are visited: an edit of a large page is not a walk of it.
  const newest = { id: null as string | null, order: -1 };
  tree.elements.diff(previous.elements, (id, mine, theirs, order) => {
    if (mine !== undefined && theirs === undefined && order > newest.order) Object.assign(newest, { id, order });
  });
  if (newest.id === null) return null;
  if (selection.length > 0 && hasElement(tree, selection[0])) return selection[0];
  return newest.id;
}

const hasLibraryType = (event: { dataTransfer: DataTransfer | null }) =>
  event.dataTransfer !== null && Array.from(event.dataTransfer.types).includes(LIBRARY_DRAG_MIME);

// An empty box list kept as it is: each restyle asks again, and a new empty list would render the canvas again.
const noBoxes = (boxes: FrameRect[]): FrameRect[] => (boxes.length === 0 ? boxes : []);

/** The boxes held, when the frame reports the very same boxes again (a colour edit moves none). */
function keptBoxes(held: FrameRect[], reported: FrameRect[]): FrameRect[] {
  if (held.length !== reported.length) return reported;
  for (let i = 0; i < held.length; i += 1) {
    const a = held[i];
    const b = reported[i];
    if (a.id !== b.id || a.top !== b.top || a.left !== b.left || a.width !== b.width || a.height !== b.height)
      return reported;
  }
  return held;
}

export function Canvas() {
  const compiled = useCompiledPage();
  // Compiles are told apart by the page object, not its text: a change the shown frame takes in place never
  // builds the document's text.
  const source = compiled;
  const sourceTree = compiledTreeOf(compiled);
  const docSlot = useMemo(() => createPreviewFrameSlot(), []);
  useLayoutEffect(() => {
    newestSource = source;
    noteCanvasCompiled(sourceTree);
  }, [source, sourceTree]);
  useEffect(() => () => releasePreviewFrameSlot(docSlot), [docSlot]);

  // A style edit is taken by the shown page in place (its sheet replaced): nothing to register, load, parse and
  // lay out again, and the page keeps its scroll. Only when the shown frame has reported ready on the document it
  // has, and no other document is on its way. Compiles are compared: the agent and the chrome are added to
  // every document alike, and only to a document that is loaded.
  const framePage = useRef<CompiledPage | null>(null);
  /** The tree the frame's page was compiled from. */
  const frameTree = useRef<ElementTree | null>(null);
  const frameReady = useRef(false);
  /** The frame loading the newest document, or null when the shown frame has it. */
  const loadingRef = useRef<0 | 1 | null>(null);
  const [reloads, setReloads] = useState(0);
  const frameEls = useRef<[HTMLIFrameElement | null, HTMLIFrameElement | null]>([null, null]);
  const activeRef = useRef<0 | 1>(0);
  /** The storage generation the frame's document was seeded at (see previewStorageChangedSince). */
  const frameSeed = useRef(0);
  // How the shown frame follows the new compile: in place from the compiler's change list where nothing a new
  // document is tied to would differ, else a whole document (see changePlan.ts).
  const plan = useMemo(() => {
    const before = framePage.current;
    if (before === null || before === source) return null;
    if (!frameReady.current || loadingRef.current !== null)
      return { kind: 'whole', reason: 'the frame is still loading an earlier document' } as const;
    const own = frameEls.current[activeRef.current]?.contentWindow ?? null;
    return framePlan({ shown: before, storageChanged: previewStorageChangedSince(frameSeed.current, own) }, compiled);
    // The refs are read when the document changes, or when a refused change asks for the whole document.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [source, reloads]);
  // A compile of the very document the frame shows (its change list empty, or found by comparing the two) is the
  // one the frame shows from now on: the next change list follows it.
  const sameDocument = useRef<CompiledPage | null>(null);
  useLayoutEffect(() => {
    const before = framePage.current;
    if (plan !== null || before === null || before === source || !frameReady.current) return;
    sameDocument.current = source;
    framePage.current = source;
    frameTree.current = sourceTree;
    if (restyled.current?.page === before) restyled.current = { ...restyled.current, page: source };
  }, [plan, source, sourceTree]);
  const restyleSheet = plan?.kind === 'restyle' ? plan : null;
  // An element put in is taken in place too when its markup is all that is new (see insertion.ts): put in by
  // itself rather than with its parent made anew around it, as a change list that puts in, moves or removes
  // elements would have it.
  const insertion = useMemo(() => {
    const before = framePage.current;
    if (plan === null || before === null) return null;
    const structural = plan.kind === 'patch' && plan.replaced.some((each) => each.keep !== undefined);
    if (plan.kind !== 'whole' && !structural) return null;
    return frameReady.current && loadingRef.current === null
      ? insertedFragment(before.documentHtml, source.documentHtml)
      : null;
  }, [source, plan]);
  const patch = plan?.kind === 'patch' && insertion === null ? plan : null;
  // A restyled document is never loaded as it stands (the next document that is loaded replaces it), so it is
  // neither built nor sent to the host: a page of thousands of elements is a megabyte on the bridge per keystroke.
  // The frame's copy has its elements' identical rules merged (restyles are still worked out on the compiled text).
  const documentText = useMemo(() => {
    if (restyleSheet !== null || patch !== null || insertion !== null) return null;
    // The very document the frame shows, compiled again: nothing to load.
    if (plan === null && framePage.current !== null && framePage.current !== source) return null;
    if (plan !== null && plan.kind === 'whole') logPreviewFallback('canvas', plan.reason);
    return {
      text: withAgent(withPreviewChrome(withGroupedElementRules(source.documentHtml))),
      seed: previewStorageGeneration(),
    };
  }, [source, plan, restyleSheet, patch, insertion]);
  const served = usePreviewDocument(documentText?.text ?? null, docSlot);

  const tree = useProjectStore((s) => s.tree);
  const selection = useProjectStore((s) => s.selection);
  const activePageId = useProjectStore((s) => s.activePageId);
  const widthPx = useProjectStore((s) => viewportWidthPxFor(s.editedViewportId, s.viewportSizes));
  const zoom = useProjectStore((s) => s.canvasZoom);
  const tool = useBindingUi((s) => s.tool);
  const repointing = useBindingUi((s) => s.repointing);
  const trackedSize = useProjectStore((s) => s.trackedSize);
  const trackedPinned = useProjectStore((s) => s.trackedPinned);
  const trackedPosition = useProjectStore((s) => s.trackedPosition);

  // ---- the two frames ----
  const handles = useRef<[PreviewFrameHandle | null, PreviewFrameHandle | null]>([null, null]);
  const [slots, setSlots] = useState<[FrameSlotState, FrameSlotState]>([
    { url: null, srcdoc: null, generation: 0 },
    { url: null, srcdoc: null, generation: 0 },
  ]);
  const [active, setActive] = useState<0 | 1>(0);
  const [notReady, setNotReady] = useState(false);

  useEffect(() => {
    const made: [PreviewFrameHandle, PreviewFrameHandle] = [
      registerPreviewFrame(() => frameEls.current[0]?.contentWindow ?? null),
      registerPreviewFrame(() => frameEls.current[1]?.contentWindow ?? null),
    ];
    handles.current = made;
    return () => made.forEach((h) => h.unregister());
  }, []);

  const requestCounter = useRef(0);
  const post = useCallback((request: HostRequestBody) => {
    const index = activeRef.current;
    const win = frameEls.current[index]?.contentWindow;
    const handle = handles.current[index];
    if (!win || !handle) return;
    win.postMessage(encodeRequest({ ...request, token: handle.token }), '*');
  }, []);

  const nextId = () => {
    requestCounter.current += 1;
    return requestCounter.current;
  };

  const restyled = useRef<{ requestId: number; page: CompiledPage } | null>(null);
  /** The compile of the last restyle sent as appended rules alone, whose sheet the frame asks for when it folds. */
  const appendedSheet = useRef<{ requestId: number; page: CompiledPage } | null>(null);
  // Sent as the change is committed, not after the window's next paint: the frame repaints with it in that paint.
  useLayoutEffect(() => {
    if (restyleSheet === null || framePage.current === null || framePage.current === source) return;
    const requestId = nextId();
    restyled.current = { requestId, page: source };
    framePage.current = source;
    const fromTree = frameTree.current;
    frameTree.current = sourceTree;
    // The sheets are read only where they are sent: appended rules alone carry neither.
    const plan = restyleSheet;
    const { append } = plan;
    appendedSheet.current = append === null ? null : { requestId, page: source };
    post(
      append === null
        ? { kind: 'restyle', requestId, css: plan.css }
        : { kind: 'restyle', requestId, append: append.own, later: append.later, ids: append.ids },
    );
    // The device views take the same few rules now, to be painted with the canvas (a whole sheet would make
    // this paint restyle every view's whole page: those wait for their own compiles). Only a view that holds a
    // page reads the sheets.
    if (append !== null && fromTree !== null && sourceTree !== null)
      announceCanvasRestyle({
        get before() {
          return plan.before;
        },
        get after() {
          return plan.css;
        },
        fromTree,
        toTree: sourceTree,
      });
  }, [restyleSheet, source, sourceTree, post]);

  // A new document goes into the hidden frame; the shown frame keeps the old one until the new is ready. Handed
  // to the frame in the commit its address arrives with, not after the window's next paint.
  const shownDocument = useRef<string | null>(null);
  useLayoutEffect(() => {
    // No document to load: the shown frame took the change as a restyle.
    if (documentText === null) return;
    const wanted =
      served.url !== null
        ? { url: served.url, srcdoc: null }
        : served.fallback
          ? { url: null, srcdoc: documentText.text }
          : null;
    if (wanted === null) return;
    // An address that serves an older text than the one asked for (a failed restyle asks for the whole newest
    // document) waits for its own.
    if (served.url !== null && served.text !== documentText.text) return;
    const key = wanted.url ?? `srcdoc:${documentText.text}`;
    if (shownDocument.current === key) return;
    shownDocument.current = key;
    if (restyled.current !== null && restyled.current.page === source) return;
    restyled.current = null;
    framePage.current = source;
    frameTree.current = sourceTree;
    frameSeed.current = documentText.seed;
    frameReady.current = false;
    const first = slots[activeRef.current].url === null && slots[activeRef.current].srcdoc === null;
    const target: 0 | 1 = first ? activeRef.current : activeRef.current === 0 ? 1 : 0;
    loadingRef.current = first ? null : target;
    setSlots((prev) => {
      const next: [FrameSlotState, FrameSlotState] = [prev[0], prev[1]];
      next[target] = { url: wanted.url, srcdoc: wanted.srcdoc, generation: prev[target].generation + 1 };
      return next;
    });
    // Each text has its own address, so the served text and the restyle follow these; the slots are read, not awaited.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [served.url, served.fallback, documentText, source, reloads]);

  /** Tells the device views the change list the canvas takes now, from the tree it showed before. */
  const announcePatch = useCallback(
    (replaced: FramePatch['replaced'], rulesChanged: boolean, fromTree: ElementTree | null) => {
      const compiledWidth = compiledWidthPxOf(compiled);
      if (fromTree === null || sourceTree === null || compiledWidth === null) return;
      announceCanvasPatch({
        replaced,
        rulesChanged,
        mobile: isMobileWidth(compiledWidth),
        fromTree,
        toTree: sourceTree,
      });
    },
    [compiled, sourceTree],
  );

  // An insertion is posted like a restyle; the frame no longer shows the document it loaded last, so that one
  // is loaded again when it is next wanted (an undo of the insertion).
  useLayoutEffect(() => {
    if (insertion === null || framePage.current === null || framePage.current === source) return;
    const requestId = nextId();
    restyled.current = { requestId, page: source };
    framePage.current = source;
    const fromTree = frameTree.current;
    frameTree.current = sourceTree;
    shownDocument.current = null;
    post(insertRequest(requestId, insertion));
    // The device views take the compile's list of the same edit (their pages are not the canvas's text).
    if (plan?.kind === 'patch') announcePatch(plan.replaced, plan.sheet !== null, fromTree);
  }, [insertion, plan, source, sourceTree, post, announcePatch]);

  // Elements replaced in place are posted like an insertion, with the new sheet when rules changed too.
  useLayoutEffect(() => {
    if (patch === null || framePage.current === null || framePage.current === source) return;
    const requestId = nextId();
    restyled.current = { requestId, page: source };
    framePage.current = source;
    const fromTree = frameTree.current;
    frameTree.current = sourceTree;
    shownDocument.current = null;
    const { replaced, readers, touched, sheet } = patch;
    appendedSheet.current = null;
    const sheetFields =
      sheet === null
        ? {}
        : sheet.append === null
          ? { css: sheet.css }
          : { css: sheet.css, append: sheet.append.own, later: sheet.append.later, ids: sheet.append.ids };
    post({ kind: 'patch', requestId, replaced, readers, touched, ...sheetFields });
    // The device views take the same elements now, to be painted with the canvas.
    announcePatch(replaced, sheet !== null, fromTree);
  }, [patch, source, sourceTree, post, announcePatch]);

  // ---- canvas-local state ----
  const newestGeometry = useRef(0);
  const [documentBoxes, setBoxesState] = useState<FrameRect[]>([]);
  const [origin, setOrigin] = useState({ left: 0, top: 0 });
  const [stageSize, setStageSize] = useState({ width: 0, height: 0 });
  // What was last handed to React: an answer that changes nothing sets no state at all (even an update to the
  // same value renders the canvas once more, in the frame the edit is painted in).
  const shown = useRef({ boxes: documentBoxes, origin, stageSize });
  const setDocumentBoxes = useCallback((next: (held: FrameRect[]) => FrameRect[]) => {
    const boxes = next(shown.current.boxes);
    if (boxes === shown.current.boxes) return;
    shown.current.boxes = boxes;
    setBoxesState(boxes);
  }, []);
  const [framePointer, setFramePointer] = useState<{ x: number; y: number; ctrlKey: boolean } | null>(null);
  const [dropHint, setDropHint] = useState<DropHint | null>(null);
  const [hintBox, setHintBox] = useState<FrameRect | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [pendingOffer, setPendingOffer] = useState<SnippetDrop | null>(null);
  const [bandTarget, setBandTarget] = useState<BandTarget | null>(null);
  const rememberedScroll = useRef<{ top: number; left: number } | null>(null);
  const owedScroll = useRef<string | null>(null);
  const session = useRef<DragSession>({ state: 'idle' });
  const [dragging, setDragging] = useState(false);
  const [foreignDrag, setForeignDrag] = useState(false);
  const dragTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const geometryFrame = useRef<number | null>(null);
  const [hintDismissed, setHintDismissed] = useState(false);
  const stageRef = useRef<HTMLDivElement | null>(null);

  const requestGeometry = useCallback(
    (ids?: string[]) => {
      const state = projectStore.getState();
      const requestId = nextId();
      newestGeometry.current = requestId;
      // With the arrow tool in hand every element is a place an arrow may start or end: all are measured (the
      // agent reads an empty list as every element).
      const ui = bindingUiStore.getState();
      const everything = ids === undefined && (ui.tool === 'arrow' || ui.repointing);
      const wanted = everything ? [] : (ids ?? geometryIdsFor(state.tree, state.selection));
      // With nothing to measure, nothing is asked.
      if (!everything && ids === undefined && wanted.length === 0) {
        setDocumentBoxes(noBoxes);
        return requestId;
      }
      post({ kind: 'geometry', requestId, ids: wanted });
      return requestId;
    },
    [post, setDocumentBoxes],
  );

  const previewLive = useCallback(
    (id: string, box: LiveBoxDeclarations | null) => post({ kind: 'live-box', requestId: nextId(), id, box }),
    [post],
  );
  const remeasure = useCallback(() => {
    requestGeometry();
  }, [requestGeometry]);

  const clearFeedback = useCallback(() => {
    setDropHint(null);
    setHintBox(null);
    setBandTarget(null);
  }, []);

  const endDrag = useCallback(() => {
    session.current = { state: 'idle' };
    setDragging(false);
    if (dragTimer.current !== null) clearTimeout(dragTimer.current);
    dragTimer.current = null;
    clearFeedback();
  }, [clearFeedback]);

  const armDragTimer = useCallback(() => {
    if (dragTimer.current !== null) clearTimeout(dragTimer.current);
    dragTimer.current = setTimeout(endDrag, DRAG_DEATH_TIMEOUT_MS);
  }, [endDrag]);

  const requestFullGeometry = useCallback(() => {
    const s = session.current;
    if (s.state === 'active') {
      if (s.fullRequestId !== null) return;
      s.fullRequestId = requestGeometry([]);
      return;
    }
    requestGeometry([]);
  }, [requestGeometry]);

  // ---- drops ----
  const dropContext = useMemo(
    () => ({ state: () => projectStore.getState(), refuse: (sentence: string) => setRefusal(sentence) }),
    [],
  );

  const handleDrop = useCallback(
    async (reply: DropReply, band: { hostId: string; region: string } | null) => {
      const resolved = await resolveDrop(reply, band, dropContext);
      clearFeedback();
      if (resolved === null) {
        setPendingOffer(null);
        return;
      }
      if (resolved.kind === 'element') {
        setRefusal(placeElement(resolved, projectStore.getState()));
        setPendingOffer(null);
        return;
      }
      if (
        resolved.plan.missing.length === 0 &&
        resolved.plan.hostProvided.length === 0 &&
        resolved.companions.length === 0
      ) {
        setPendingOffer(null);
        setRefusal(await placeResolved(resolved, false, dropContext));
        return;
      }
      setPendingOffer(resolved);
    },
    [clearFeedback, dropContext],
  );

  const answerOffer = useCallback(
    async (accept: boolean) => {
      const offer = pendingOffer;
      setPendingOffer(null);
      if (offer === null) return;
      setRefusal(await placeResolved(offer, accept, dropContext));
    },
    [pendingOffer, dropContext],
  );

  useEffect(() => {
    setPendingOffer(null);
  }, [activePageId]);

  // ---- acting on the frame's replies ----
  const onReady = useCallback(() => {
    // The benchmark measures from an edit to the first paint after this.
    performance.mark('marlix:canvas-ready');
    frameReady.current = true;
    handles.current[activeRef.current]?.rotate();
    notifyPreviewDocumentReady(docSlot);
    const state = projectStore.getState();
    // Always sent: it hands the frame's guard the token, which its select and drop reports wait for.
    post({ kind: 'pointer-watch', requestId: nextId(), enabled: state.trackedSize !== null });
    const scroll = rememberedScroll.current;
    if (scroll !== null && (scroll.top > 0 || scroll.left > 0)) {
      post({ kind: 'restore-scroll', requestId: nextId(), top: scroll.top, left: scroll.left });
    }
    if (owedScroll.current !== null) post({ kind: 'scroll-to', requestId: nextId(), id: owedScroll.current });
    requestGeometry();
  }, [docSlot, post, requestGeometry]);

  const measureStage = useCallback(() => {
    const stage = stageRef.current;
    const frame = frameEls.current[activeRef.current];
    if (!stage || !frame) return;
    const s = stage.getBoundingClientRect();
    const f = frame.getBoundingClientRect();
    const left = f.left - s.left;
    const top = f.top - s.top;
    const width = stage.clientWidth;
    const height = stage.clientHeight;
    // Every geometry answer measures the stage, and most move nothing.
    const held = shown.current;
    if (held.origin.left !== left || held.origin.top !== top) {
      held.origin = { left, top };
      setOrigin(held.origin);
    }
    if (held.stageSize.width !== width || held.stageSize.height !== height) {
      held.stageSize = { width, height };
      setStageSize(held.stageSize);
    }
  }, []);

  const applySelect = useCallback(
    (reply: Extract<FrameReply, { kind: 'select' }>) => {
      clearFeedback();
      setRefusal(null);
      const state = projectStore.getState();
      const element = reply.id === null ? null : findElement(state.tree, reply.id);
      if (element === null) {
        if (!reply.shift) state.clearSelection();
        return;
      }
      if (reply.shift) state.toggleSelected(element.id);
      else state.select([element.id]);
    },
    [clearFeedback],
  );

  /** The loaded frame is shown; the one it replaces lets its document go, so only one page is held. */
  const showLoaded = useCallback((index: 0 | 1) => {
    loadingRef.current = null;
    activeRef.current = index;
    setActive(index);
    const other = index === 0 ? 1 : 0;
    // The old page is let go once the new one has painted: tearing a large document down in the same turn
    // would hold that first paint back.
    requestAnimationFrame(() =>
      setTimeout(() => {
        if (activeRef.current !== index || loadingRef.current === other) return;
        setSlots((prev) => {
          const next: [FrameSlotState, FrameSlotState] = [prev[0], prev[1]];
          next[other] = { url: null, srcdoc: null, generation: prev[other].generation + 1 };
          return next;
        });
      }, 0),
    );
  }, []);

  const budget = useRef({ second: 0, count: 0 });
  const onMessage = useCallback(
    (event: MessageEvent) => {
      const index = handles.current.findIndex((h) => h !== null && h.owns(event.source));
      if (index < 0) return;
      const now = Math.floor(performance.now() / 1000);
      if (budget.current.second !== now) budget.current = { second: now, count: 0 };
      // A report carrying the frame's token comes from its guard, which the page cannot make speak: a page
      // flooding the channel never crowds out the user's own clicks and drops.
      const token = handles.current[index]?.token;
      const guarded = typeof event.data === 'string' && token !== undefined && event.data.includes(token);
      if (!guarded && ++budget.current.count > FRAME_MESSAGE_BUDGET_PER_SECOND) return;
      const reply = decodeReply(event.data);
      if (reply === null) return;
      if (reply.kind === 'ready') {
        if (index === loadingRef.current) {
          // Shown in this turn, so the window's next paint has it.
          flushSync(() => {
            showLoaded(index as 0 | 1);
            setNotReady(false);
          });
        } else if (index !== activeRef.current) return;
        onReady();
        return;
      }
      if (index !== activeRef.current) return;
      const trusted = reply.token !== undefined && reply.token === handles.current[index]?.token;
      switch (reply.kind) {
        case 'pointer':
          setFramePointer({ x: reply.x, y: reply.y, ctrlKey: reply.ctrlKey });
          return;
        case 'restyled':
        case 'inserted':
        case 'patched': {
          const pending = restyled.current;
          // A refusal counts whichever request it answers: a later change sent meanwhile was worked out from what
          // the refused one would have shown.
          if (pending === null || (reply.requestId !== pending.requestId && reply.ok)) return;
          if (reply.ok) {
            performance.mark('marlix:canvas-ready');
            notifyPreviewDocumentReady(docSlot);
            requestGeometry();
            return;
          }
          // The page lost its sheet (its own script removed it), or refused the markup: the document is loaded
          // whole instead.
          logPreviewFallback(
            'canvas',
            reply.kind === 'patched' && reply.reason !== null
              ? reply.reason
              : reply.kind === 'restyled'
                ? 'the page no longer holds the sheet the restyle was for'
                : 'the page refused the markup put in',
          );
          restyled.current = null;
          framePage.current = null;
          shownDocument.current = null;
          setReloads((n) => n + 1);
          return;
        }
        case 'sheet-wanted': {
          // Only for the edit the shown frame took last: a newer edit, an insertion or a load since means the
          // frame no longer holds what that sheet was worked out for.
          const sheet = appendedSheet.current;
          if (!trusted || sheet === null || sheet.requestId !== reply.requestId) return;
          if (restyled.current?.requestId !== sheet.requestId) return;
          post({ kind: 'sheet', requestId: sheet.requestId, css: sheet.page.sheetText });
          return;
        }
        case 'scrolled':
          if (reply.id !== null && reply.id === owedScroll.current) owedScroll.current = null;
          return;
        case 'scroll-position':
          rememberedScroll.current = { top: reply.top, left: reply.left };
          if (geometryFrame.current === null) {
            geometryFrame.current = requestAnimationFrame(() => {
              geometryFrame.current = null;
              requestGeometry();
            });
          }
          return;
        case 'geometry': {
          const s = session.current;
          if (reply.requestId !== newestGeometry.current) {
            if (s.state === 'active' && s.fullRequestId === reply.requestId) s.fullRequestId = null;
            return;
          }
          if (s.state === 'active' && s.fullRequestId === reply.requestId) {
            s.rects = reply.rects;
            s.fullRequestId = null;
          }
          measureStage();
          setDocumentBoxes((held) => keptBoxes(held, reply.rects));
          return;
        }
        case 'natural-size':
          if (trusted) recordNaturalSizes(reply.sizes);
          return;
        case 'select':
          if (trusted) applySelect(reply);
          return;
        case 'drag-over': {
          const state = projectStore.getState();
          if (reply.id === null || !hasElement(state.tree, reply.id)) {
            clearFeedback();
            return;
          }
          const zone = pointerZoneFor(reply.rect, reply.x, reply.y);
          const target = dropTargetFor(state.tree, reply.id, zone);
          setDropHint({ targetId: reply.id, ...target, zone });
          setHintBox(reply.rect);
          return;
        }
        case 'drag-leave':
          clearFeedback();
          return;
        case 'drop':
          if (trusted) void handleDrop(reply, null);
          return;
        default:
          return;
      }
    },
    [
      applySelect,
      clearFeedback,
      docSlot,
      handleDrop,
      measureStage,
      onReady,
      post,
      requestGeometry,
      setDocumentBoxes,
      showLoaded,
    ],
  );

  useEffect(() => {
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [onMessage]);

  // A frame that never reports ready is shown anyway after a while, with a note.
  useEffect(() => {
    if (loadingRef.current === null) return undefined;
    const loading = loadingRef.current;
    const timer = setTimeout(() => {
      if (loadingRef.current !== loading) return;
      showLoaded(loading);
      setNotReady(true);
    }, READY_GRACE_MS);
    return () => clearTimeout(timer);
  }, [slots, showLoaded]);

  // A drop's compile waits for this (see useDragHeldTree).
  useLayoutEffect(() => notePreviewBoxesDrawn(), [documentBoxes]);

  // ---- geometry requests ----
  useEffect(() => {
    // A new document drops the boxes of the old one. A frame that took the change in place keeps its boxes
    // until it reports the new ones: dropped, the overlay's markers would vanish for a frame at every edit.
    // The very document shown again keeps its boxes, and asks for nothing.
    if (sameDocument.current === compiled) return;
    const inPlace = restyled.current !== null && restyled.current.page === compiled;
    if (projectStore.getState().gesture === null && !inPlace) {
      setDocumentBoxes(noBoxes);
      const s = session.current;
      if (s.state === 'active') {
        s.rects = [];
        s.fullRequestId = null;
      }
    }
    // A restyled frame is asked once it has taken the new sheet: a request sent beside the restyle would make the
    // frame lay out before it answers, and hold its answer back past the window's next paint.
    if (!inPlace) requestGeometry();
  }, [compiled, requestGeometry, setDocumentBoxes]);

  useEffect(() => {
    requestGeometry();
  }, [selection, tool, repointing, requestGeometry]);

  // A new element selection closes a chosen binding's configuration.
  const firstSelection = useRef(true);
  useEffect(() => {
    if (firstSelection.current) {
      firstSelection.current = false;
      return;
    }
    if (bindingUiStore.getState().selectedBindingId !== null) bindingUiStore.getState().selectBinding(null);
  }, [selection]);

  useEffect(() => {
    const onResize = () => {
      measureStage();
      requestGeometry();
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [measureStage, requestGeometry]);

  useLayoutEffect(() => {
    measureStage();
  }, [active, zoom, measureStage]);

  // ---- owed scrolls: only for elements the user just added on this page ----
  const baseline = useRef<{ pageId: string; tree: ElementTree; changeCount: number } | null>(null);
  useEffect(() => {
    const state = projectStore.getState();
    const previous = baseline.current;
    baseline.current = { pageId: activePageId, tree, changeCount: state.changeCount };
    if (previous === null || previous.pageId !== activePageId || state.changeCount <= previous.changeCount) return;
    const target = owedScrollTarget(previous.tree, tree, selection);
    if (target === null || owedScroll.current === target) return;
    owedScroll.current = target;
    post({ kind: 'scroll-to', requestId: nextId(), id: target });
  }, [tree, selection, activePageId, post]);

  // ---- tracked size ----
  useEffect(() => {
    post({ kind: 'pointer-watch', requestId: nextId(), enabled: trackedSize !== null });
    if (trackedSize === null) setFramePointer(null);
  }, [trackedSize, post]);

  useEffect(() => {
    if (trackedSize === null) return undefined;
    const samples: number[] = [];
    const started = Date.now();
    const fit = (width: number) => projectStore.getState().applyTrackedZoomToFit(width);
    const timer = setInterval(() => {
      const width = stageRef.current?.clientWidth ?? 0;
      samples.push(width);
      const last = samples.slice(-3);
      if (last.length === 3 && last.every((w) => w === last[0])) {
        clearInterval(timer);
        fit(width);
      } else if (Date.now() - started >= 2000) {
        clearInterval(timer);
        fit(width);
      }
    }, 100);
    return () => clearInterval(timer);
  }, [trackedSize?.widthPx, trackedSize?.heightPx, trackedSize]);

  // ---- drag sessions (the frame cannot receive drags of the editor's own surfaces) ----
  useEffect(() => {
    const onDragStart = (event: globalThis.DragEvent) => {
      if (!hasLibraryType(event)) return;
      const source = event.target instanceof Element ? event.target : null;
      const fromPalette = source?.closest('[data-testid="palette-entry"]') != null;
      session.current = { state: 'active', fromPalette, fullRequestId: null, rects: [] };
      setDragging(true);
      armDragTimer();
      requestFullGeometry();
    };
    const onDragEnd = () => {
      if (session.current.state === 'active') endDrag();
      setForeignDrag(false);
    };
    // A drag from outside the window (a file, a link) is taken by the page too, never by the preview frame, so
    // the page's drop guard refuses it whatever the frame would have done.
    let foreignTimer: ReturnType<typeof setTimeout> | null = null;
    const endForeign = () => {
      if (foreignTimer !== null) clearTimeout(foreignTimer);
      foreignTimer = null;
      setForeignDrag(false);
    };
    const onWindowDragEnter = () => {
      if (session.current.state === 'active') return;
      setForeignDrag(true);
      if (foreignTimer !== null) clearTimeout(foreignTimer);
      foreignTimer = setTimeout(endForeign, DRAG_DEATH_TIMEOUT_MS);
    };
    const onWindowDragLeave = (event: globalThis.DragEvent) => {
      if (
        event.relatedTarget === null &&
        (event.clientX <= 0 ||
          event.clientY <= 0 ||
          event.clientX >= window.innerWidth ||
          event.clientY >= window.innerHeight)
      ) {
        endForeign();
      }
    };
    window.addEventListener('dragenter', onWindowDragEnter, true);
    window.addEventListener('dragleave', onWindowDragLeave, true);
    window.addEventListener('drop', endForeign, true);
    // The source puts its payload on the drag in its own dragstart handler, after any capturing listener has
    // run, so the types are read as the event bubbles out to the window.
    window.addEventListener('dragstart', onDragStart);
    window.addEventListener('dragend', onDragEnd, true);
    return () => {
      window.removeEventListener('dragstart', onDragStart);
      window.removeEventListener('dragend', onDragEnd, true);
      window.removeEventListener('dragenter', onWindowDragEnter, true);
      window.removeEventListener('dragleave', onWindowDragLeave, true);
      window.removeEventListener('drop', endForeign, true);
      if (foreignTimer !== null) clearTimeout(foreignTimer);
      if (dragTimer.current !== null) clearTimeout(dragTimer.current);
    };
  }, [armDragTimer, endDrag, requestFullGeometry]);

  const frameBox = () => {
    const frame = frameEls.current[activeRef.current];
    if (!frame) return null;
    const r = frame.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  };

  const hitAt = (event: DragEvent) => {
    const box = frameBox();
    const point = box === null ? null : pointInFrame(event.clientX, event.clientY, box, zoom);
    const s = session.current;
    const rects = s.state === 'active' && s.rects.length > 0 ? s.rects : documentBoxes;
    return { point, rects, hit: point === null ? null : hitTestRects(point, rects) };
  };

  const onStageDragOver = (event: DragEvent) => {
    if (session.current.state !== 'active' && !hasLibraryType(event)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
    if (session.current.state === 'active') armDragTimer();
    // The background review stands down while the user drags across the canvas.
    backgroundDaemon()?.noteTyping();
    const { point, rects, hit } = hitAt(event);
    if (point === null) {
      clearFeedback();
      return;
    }
    if (rects.length === 0) {
      requestFullGeometry();
      clearFeedback();
      return;
    }
    if (hit === null) {
      const s = session.current;
      if (s.state === 'active') {
        s.rects = [];
        s.fullRequestId = null;
      }
      requestFullGeometry();
      clearFeedback();
      return;
    }
    const state = projectStore.getState();
    if (!hasElement(state.tree, hit.id)) {
      clearFeedback();
      return;
    }
    const zone = pointerZoneFor(hit, point.x, point.y);
    const target = dropTargetFor(state.tree, hit.id, zone);
    const s = session.current;
    const band = s.state === 'active' && s.fromPalette ? null : regionsDeclaredFor(state.tree, state.snippets, hit.id);
    // Drawn before the step's event returns: left to a later task, the hint would wait behind the window's paint.
    flushSync(() => {
      setDropHint({ targetId: hit.id, ...target, zone });
      setHintBox(hit);
      setBandTarget(band);
    });
  };

  const onStageDrop = (event: DragEvent) => {
    if (session.current.state !== 'active' && !hasLibraryType(event)) return;
    event.preventDefault();
    const band = regionBandFromTarget(event.target);
    const payload = event.dataTransfer?.getData(LIBRARY_DRAG_MIME) ?? '';
    const { point, hit } = hitAt(event);
    const reply: DropReply = {
      x: point?.x ?? 0,
      y: point?.y ?? 0,
      id: hit?.id ?? null,
      rect: hit,
      payload: payload === '' ? null : payload,
    };
    endDrag();
    const host = band === null ? null : findElement(projectStore.getState().tree, band.hostId);
    void handleDrop(reply, host !== null ? band : null);
  };

  // ---- what is drawn ----
  // The hint's box is drawn from the document's boxes when they hold it (a drag measures every box), so a drag
  // step that only moves the hint leaves the boxes, and the markers drawn from them, as they were.
  const extraBox = hintBox !== null && !documentBoxes.some((b) => b.id === hintBox.id) ? hintBox : null;
  const overlayBoxes = useMemo(
    () => positionRects(extraBox !== null ? [...documentBoxes, extraBox] : documentBoxes, origin, zoom),
    [documentBoxes, extraBox, origin, zoom],
  );
  const selectedElements = useMemo(
    () => selection.map((id) => ({ id, alias: findElement(tree, id)?.name ?? id })),
    [selection, tree],
  );
  const overlayView = useMemo(() => ({ origin, zoom }), [origin, zoom]);
  const bandBox = bandTarget === null ? null : (overlayBoxes.find((b) => b.id === bandTarget.hostId) ?? null);
  const root = findElement(tree, tree.root);
  const empty = root !== null && elementCount(tree) === 1;
  const trackedRect =
    trackedSize === null
      ? null
      : trackedOverlayRect(trackedSize, trackedPinned, trackedPosition?.topPx ?? null, framePointer?.y ?? null);
  const warningCount = compiled.result.warnings.length;
  const status = `${warningCount} warning${warningCount === 1 ? '' : 's'} · compiled for ${widthPx}px in ${compiled.result.durationMs.toFixed(1)} ms`;

  return (
    <section
      className="canvas-panel"
      aria-label="Canvas"
      data-active-page={activePageId}
      data-document-url={served.url ?? undefined}
    >
      <header className="canvas-header">
        <h2>Canvas</h2>
        <div role="group" aria-label="Canvas zoom" className="canvas-zoom">
          <label>
            Zoom{' '}
            <select value={zoom} onChange={(e) => projectStore.getState().setCanvasZoom(Number(e.target.value))}>
              {CANVAS_ZOOM_LEVELS.map((level) => (
                <option key={level} value={level}>
                  {zoomLabelFor(level)}
                </option>
              ))}
            </select>
          </label>
          <span className="visually-hidden" aria-live="polite">
            Canvas zoom is {zoomLabelFor(zoom)}
          </span>
        </div>
        <span className="canvas-status" data-testid="compile-status">
          {status}
        </span>
      </header>
      {refusal !== null && (
        <p className="canvas-refusal" role="alert">
          {refusal}
        </p>
      )}
      {notReady && (
        <p className="canvas-note" aria-live="polite">
          {NOT_READY_NOTE}
        </p>
      )}
      {pendingOffer !== null && (
        <DependencyOffer
          name={pendingOffer.name}
          missing={pendingOffer.plan.missing}
          hostProvided={pendingOffer.plan.hostProvided}
          records={pendingOffer.companions.map((record) => ({ id: record.id, name: record.name }))}
          onAccept={() => void answerOffer(true)}
          onPlaceAnyway={() => void answerOffer(false)}
          onCancel={() => setPendingOffer(null)}
        />
      )}
      <div
        className="canvas-stage"
        ref={stageRef}
        data-testid="canvas-stage"
        data-dragging={dragging ? 'true' : 'false'}
        onDragOver={onStageDragOver}
        onDrop={onStageDrop}
      >
        {([0, 1] as const).map((i) => {
          const slot = slots[i];
          const shown = i === active;
          return (
            <iframe
              key={`${i}-${slot.generation}`}
              ref={(el) => {
                frameEls.current[i] = el;
              }}
              className="canvas-frame"
              data-testid={shown ? 'canvas-frame' : undefined}
              title={shown ? 'Page preview' : 'Page preview (loading)'}
              data-active={shown ? 'true' : 'false'}
              sandbox="allow-scripts"
              {...(slot.url !== null ? { src: slot.url } : slot.srcdoc !== null ? { srcDoc: slot.srcdoc } : {})}
              style={{
                transform: `scale(${zoom})`,
                transformOrigin: '0 0',
                pointerEvents: dragging || foreignDrag || !shown ? 'none' : 'auto',
                visibility: shown ? 'visible' : 'hidden',
                zIndex: shown ? 1 : 0,
              }}
            />
          );
        })}
        {(dragging || foreignDrag) && <div className="canvas-drag-shield" data-testid="canvas-drag-shield" />}
        <SelectionOverlay
          selected={selectedElements}
          boxes={overlayBoxes}
          view={overlayView}
          dropHint={dropHint}
          tracked={trackedSize !== null && trackedRect !== null ? { size: trackedSize, overlay: trackedRect } : null}
          frameSize={stageSize}
          previewLive={previewLive}
          remeasure={remeasure}
        />
        <BindingLayer boxes={overlayBoxes} />
        <ActionMenu boxes={overlayBoxes} />
        {bandTarget !== null && bandBox !== null && (
          <RegionBands box={bandBox} hostId={bandTarget.hostId} regions={bandTarget.regions} />
        )}
        {trackedSize !== null && trackedRect !== null && (
          <TrackedCanvas view={{ origin, zoom }} frameSize={stageSize} overlayRect={trackedRect} />
        )}
        {empty && !hintDismissed && (
          <div className="canvas-empty-hint" hidden={dropHint !== null}>
            <p>{EMPTY_PAGE_HINT}</p>
            <button type="button" onClick={() => setHintDismissed(true)}>
              Dismiss
            </button>
          </div>
        )}
      </div>
      <WarningsList warnings={compiled.result.warnings} />
    </section>
  );
}

export { trackedZoomToFit };
