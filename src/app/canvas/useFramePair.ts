// The canvas's two preview frames and the life of their documents.
//
// Two frames take turns: a new document loads into the hidden one while the shown one keeps the previous
// document, and they swap when the new one reports ready, so an edit never shows a blank page. A change the shown
// frame can take in place (a restyle, an insertion, elements replaced) is posted to it instead of a new document.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';

import { isMobileWidth } from '../../ir/mobile';
import type { ElementTree } from '../../ir/types';
import { encodeRequest, type HostRequestBody } from '../../services/canvas/bridgeMessages';
import { announceCanvasPatch, announceCanvasRestyle, noteCanvasCompiled } from '../../services/canvas/canvasRestyles';
import { framePlan, type FramePlan } from '../../services/canvas/changePlan';
import { withAgent, withPreviewChrome } from '../../services/canvas/documentSplice';
import { withGroupedElementRules } from '../../services/canvas/groupedSheet';
import { insertedFragment, insertRequest } from '../../services/canvas/insertion';
import { logPreviewFallback } from '../../services/canvas/previewFallbacks';
import { registerPreviewFrame, type PreviewFrameHandle } from '../../services/canvas/previewFrames';
import { previewStorageChangedSince, previewStorageGeneration } from '../../services/canvas/previewStorage';
import { compiledTreeOf, compiledWidthPxOf, followTreeEdits, useCompiledPage, type CompiledPage } from './compiledPage';
import {
  createPreviewFrameSlot,
  releasePreviewFrameSlot,
  usePreviewDocument,
  type PreviewFrameSlot,
} from './previewDocument';

/** A frame that has not reported ready by then is shown anyway, with a note. */
export const READY_GRACE_MS = 5_000;

type FramePatch = Extract<FramePlan, { kind: 'patch' }>;
type FrameRestyle = Extract<FramePlan, { kind: 'restyle' }>;

export interface FrameSlotState {
  url: string | null;
  srcdoc: string | null;
  /** Bumped for every new document, so a reload of the same address starts the frame over. */
  generation: number;
}

/** A change posted to the shown frame, and the compile it brings the frame to. */
export interface SentChange {
  requestId: number;
  page: CompiledPage;
}

export type FramePair = ReturnType<typeof useFramePair>;

/** The newest compile the canvas follows, for a test to load whole beside the page the canvas shows. */
let newestSource: CompiledPage | null = null;

/** The document a whole load of the canvas's newest compile would show, or null before the first compile. */
export function wholeCanvasDocument(): string | null {
  return newestSource === null
    ? null
    : withAgent(withPreviewChrome(withGroupedElementRules(newestSource.documentHtml)));
}

export function useFramePair() {
  const compiled = useCompiledPage();
  // Compiles are told apart by the page object, not its text: a change the shown frame takes in place never
  // builds the document's text.
  const source = compiled;
  const sourceTree = compiledTreeOf(compiled);
  const docSlot: PreviewFrameSlot = useMemo(() => createPreviewFrameSlot(), []);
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
  /** The change the shown frame was sent last, until it answers or a document is loaded. */
  const restyled = useRef<SentChange | null>(null);
  /** The compile of the last restyle sent as appended rules alone, whose sheet the frame asks for when it folds. */
  const appendedSheet = useRef<SentChange | null>(null);
  /** Every compile the shown frame was sent as a change to take in place. Asked by the overlay, whose effect for
   * a compile may run after a newer change went out (a held key's next press): the last change sent alone would
   * no longer name it, and its boxes, with the focused handle, would be dropped as for a new document. */
  const takenInPlace = useRef(new WeakSet<CompiledPage>());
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
    // The very document the frame shows, compiled again, or a change it took in the edit's own task: nothing to
    // load.
    if (plan === null && framePage.current !== null) return null;
    if (plan !== null && plan.kind === 'whole') logPreviewFallback('canvas', plan.reason);
    return {
      text: withAgent(withPreviewChrome(withGroupedElementRules(source.documentHtml))),
      seed: previewStorageGeneration(),
    };
    // A refused change asks for the whole document again even when the frame took it in the edit's own task (the
    // plan is then null before and after).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [source, plan, restyleSheet, patch, insertion, reloads]);
  const served = usePreviewDocument(documentText?.text ?? null, docSlot);

  const handles = useRef<[PreviewFrameHandle | null, PreviewFrameHandle | null]>([null, null]);
  const [slots, setSlots] = useState<[FrameSlotState, FrameSlotState]>([
    { url: null, srcdoc: null, generation: 0 },
    { url: null, srcdoc: null, generation: 0 },
  ]);
  const [active, setActive] = useState<0 | 1>(0);
  const [notReady, setNotReady] = useState(false);

  /** What each frame's guard reports over its channel, and that a frame holds a document the canvas did not
   * load: set by the message intake (useFrameMessages). */
  const reports = useRef<(index: 0 | 1, data: unknown) => void>(() => {});
  const foreign = useRef<(index: 0 | 1) => void>(() => {});
  useEffect(() => {
    const frame = (index: 0 | 1) =>
      registerPreviewFrame(() => frameEls.current[index]?.contentWindow ?? null, {
        shared: true,
        onReport: (data) => reports.current(index, data),
        onForeign: () => foreign.current(index),
      });
    const made: [PreviewFrameHandle, PreviewFrameHandle] = [frame(0), frame(1)];
    handles.current = made;
    return () => made.forEach((h) => h.unregister());
  }, []);

  const requestCounter = useRef(0);
  const post = useCallback((request: HostRequestBody) => {
    // Over the frame's channel alone: a request carries nothing a page's own listener could use.
    handles.current[activeRef.current]?.post(encodeRequest(request));
  }, []);

  const nextId = useCallback(() => {
    requestCounter.current += 1;
    return requestCounter.current;
  }, []);

  /** Posts a restyle to the shown frame, which then shows `page`. */
  const sendRestyle = useCallback(
    (plan: FrameRestyle, page: CompiledPage, pageTree: ElementTree | null) => {
      const requestId = nextId();
      restyled.current = { requestId, page };
      takenInPlace.current.add(page);
      framePage.current = page;
      const fromTree = frameTree.current;
      frameTree.current = pageTree;
      // The sheets are read only where they are sent: appended rules alone carry neither.
      const { append } = plan;
      appendedSheet.current = append === null ? null : { requestId, page };
      post(
        append === null
          ? { kind: 'restyle', requestId, css: plan.css }
          : { kind: 'restyle', requestId, append: append.own, later: append.later, ids: append.ids },
      );
      // The device views take the same few rules now, to be painted with the canvas (a whole sheet would make
      // this paint restyle every view's whole page: those wait for their own compiles). Only a view that holds a
      // page reads the sheets.
      if (append !== null && fromTree !== null && pageTree !== null)
        announceCanvasRestyle({
          get before() {
            return plan.before;
          },
          get after() {
            return plan.css;
          },
          fromTree,
          toTree: pageTree,
        });
    },
    [post, nextId],
  );
  // Sent as the change is committed, not after the window's next paint: the frame repaints with it in that paint.
  useLayoutEffect(() => {
    if (restyleSheet === null || framePage.current === null || framePage.current === source) return;
    sendRestyle(restyleSheet, source, sourceTree);
  }, [restyleSheet, source, sourceTree, sendRestyle]);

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
    (replaced: FramePatch['replaced'], rulesChanged: boolean, fromTree: ElementTree | null, page: CompiledPage) => {
      const compiledWidth = compiledWidthPxOf(page);
      const toTree = compiledTreeOf(page);
      if (fromTree === null || toTree === null || compiledWidth === null) return;
      announceCanvasPatch({ replaced, rulesChanged, mobile: isMobileWidth(compiledWidth), fromTree, toTree });
    },
    [],
  );

  // An insertion is posted like a restyle; the frame no longer shows the document it loaded last, so that one
  // is loaded again when it is next wanted (an undo of the insertion).
  useLayoutEffect(() => {
    if (insertion === null || framePage.current === null || framePage.current === source) return;
    const requestId = nextId();
    restyled.current = { requestId, page: source };
    takenInPlace.current.add(source);
    framePage.current = source;
    const fromTree = frameTree.current;
    frameTree.current = sourceTree;
    shownDocument.current = null;
    post(insertRequest(requestId, insertion));
    // The device views take the compile's list of the same edit (their pages are not the canvas's text).
    if (plan?.kind === 'patch') announcePatch(plan.replaced, plan.sheet !== null, fromTree, source);
  }, [insertion, plan, source, sourceTree, post, nextId, announcePatch]);

  // Elements replaced in place are posted like an insertion, with the new sheet when rules changed too.
  const sendPatch = useCallback(
    (patch: FramePatch, page: CompiledPage) => {
      const requestId = nextId();
      restyled.current = { requestId, page };
      takenInPlace.current.add(page);
      framePage.current = page;
      const fromTree = frameTree.current;
      frameTree.current = compiledTreeOf(page);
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
      announcePatch(replaced, sheet !== null, fromTree, page);
    },
    [post, nextId, announcePatch],
  );
  useLayoutEffect(() => {
    if (patch === null || framePage.current === null || framePage.current === source) return;
    sendPatch(patch, source);
  }, [patch, source, sendPatch]);

  // An edit of the tree alone is compiled in its own task, and a change the shown frame takes in place is posted
  // to it there, ahead of the panels' render: the window's next paint then brings the frame's change with the
  // panels', where a post from the render's commit came a paint after them. The render then finds the frame
  // showing its compile and posts nothing. Anything else (a load, an insertion, a move) is left to the render.
  const inEditTask = useRef<(page: CompiledPage) => void>(() => {});
  inEditTask.current = (page) => {
    const before = framePage.current;
    if (before === null || before === page || !frameReady.current || loadingRef.current !== null) return;
    const own = frameEls.current[activeRef.current]?.contentWindow ?? null;
    const early = framePlan(
      { shown: before, storageChanged: previewStorageChangedSince(frameSeed.current, own) },
      page,
    );
    if (early?.kind === 'restyle') sendRestyle(early, page, compiledTreeOf(page));
    else if (early?.kind === 'patch' && !early.replaced.some((each) => each.keep !== undefined)) sendPatch(early, page);
  };
  useEffect(() => followTreeEdits((page) => inEditTask.current(page)), []);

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

  /** The shown frame could not take the change it was sent: the document is loaded whole instead. */
  const reloadWhole = useCallback(() => {
    restyled.current = null;
    framePage.current = null;
    shownDocument.current = null;
    setReloads((n) => n + 1);
  }, []);

  return {
    compiled,
    docSlot,
    served,
    slots,
    active,
    notReady,
    setNotReady,
    frameEls,
    activeRef,
    loadingRef,
    frameReady,
    handles,
    reports,
    foreign,
    restyled: restyled as MutableRefObject<SentChange | null>,
    appendedSheet,
    takenInPlace,
    sameDocument,
    post,
    nextId,
    showLoaded,
    reloadWhole,
  };
}

/** A frame that never reports ready is shown anyway after a while, with a note. */
export function useReadyGrace({ loadingRef, slots, showLoaded, setNotReady }: FramePair): void {
  useEffect(() => {
    if (loadingRef.current === null) return undefined;
    const loading = loadingRef.current;
    const timer = setTimeout(() => {
      if (loadingRef.current !== loading) return;
      showLoaded(loading);
      setNotReady(true);
    }, READY_GRACE_MS);
    return () => clearTimeout(timer);
  }, [loadingRef, slots, showLoaded, setNotReady]);
}
