// The compiled active page as the editor shows it: recompiled only when one of its inputs changes.

import {
  startTransition,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from 'react';

import { compilePreviewPage, type CompiledPage } from '../../compiler/previewPipeline';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { sameSiteApartFromStamps } from '../../store/siteStamps';
import type { SiteAssetsOption } from '../../compiler/types';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import type { ElementTree, Site } from '../../ir/types';
import type { ProjectStoreState } from '../../store/types';
import {
  pageAssetKeyAfter,
  resolvePageSiteAssets,
  sameSiteAssets,
  type KeyedPage,
} from '../../siteAssets/pageSiteAssets';
import { viewportWidthPxFor } from '../../viewports/viewports';
import { projectAssetGeneration, subscribeProjectAssets } from '../../siteAssets/projectBytes';
import { isScriptHeld, siteForPreview, useScriptHeld } from '../shared/scriptHold';
import { pointerDragRunning, subscribePointerDrag } from '../selection/pointerDrag';
import { isCoalescedEdit } from '../../services/canvas/coalescedEdits';

export { PAGE_TITLE, assembledScript, type CompiledPage } from '../../compiler/previewPipeline';

const NO_ASSETS: SiteAssetsOption = {};

/** The latest answers by key, newest last: the pages visited lately (a page and its mobile view, or two pages). */
const known = new Map<string, SiteAssetsOption>();
const KNOWN_KEYS = 4;

function remember(key: string, assets: SiteAssetsOption): void {
  known.delete(key);
  known.set(key, assets);
  while (known.size > KNOWN_KEYS) known.delete(known.keys().next().value as string);
}

/** Forgets the answers kept by key (tests). */
export function forgetPageSiteAssets(): void {
  known.clear();
}

/**
 * The fonts, icons, sprite and project files the page names, resolved once per change of what it names. Until
 * an answer arrives the previous one stands; an answer equal to the one held keeps the held object, so the
 * page is not compiled again for it.
 */
export function usePageSiteAssets(tree: ElementTree, site: Site, snippets: SnippetRegistry): SiteAssetsOption {
  const keyed = useRef<KeyedPage | null>(null);
  const pageKey = useMemo(() => {
    const context = { site, registry: snippets };
    const next = pageAssetKeyAfter(keyed.current, tree, context);
    keyed.current = { tree, context, key: next };
    return next;
  }, [tree, site, snippets]);
  // An import, removal or replacement of a stored file reads the page's files again.
  const stored = useSyncExternalStore(subscribeProjectAssets, projectAssetGeneration, projectAssetGeneration);
  const key = `${stored}\u0001${pageKey}`;
  const [held, setHeld] = useState<{ key: string | null; assets: SiteAssetsOption }>({ key: null, assets: NO_ASSETS });
  const latest = useRef({ tree, site, snippets });
  latest.current = { tree, site, snippets };
  useEffect(() => {
    if (known.has(key)) return undefined;
    let alive = true;
    const { tree: now, site: nowSite, snippets: registry } = latest.current;
    resolvePageSiteAssets(now, 'preview', { site: nowSite, registry }).then(
      (fresh) => {
        // Every reader of the page keeps the first answer, so they all compile with the very same object.
        const first = known.get(key);
        const answer = first !== undefined && sameSiteAssets(first, fresh) ? first : fresh;
        remember(key, answer);
        if (alive) setHeld((was) => ({ key, assets: sameSiteAssets(was.assets, answer) ? was.assets : answer }));
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [key]);
  // A page visited lately is compiled with its assets at once: one document, not one without them and then
  // one with them.
  const answered = known.get(key);
  if (answered !== undefined && held.key !== key) return sameSiteAssets(held.assets, answered) ? held.assets : answered;
  return held.assets;
}

/** How long the pointer rests during an overlay drag before the preview is compiled for where it is. */
export const DRAG_PAUSE_MS = 90;

/** How long a drop's compile waits for the preview to report its boxes before it goes ahead without them. */
export const DROP_ANSWER_WAIT_MS = 100;

const boxesDrawnListeners = new Set<() => void>();

/** The canvas has drawn the boxes the preview reported. */
export function notePreviewBoxesDrawn(): void {
  for (const listener of [...boxesDrawnListeners]) listener();
}

/**
 * The tree to compile: the store's, except while an overlay drag runs, when it is the tree as it stood when
 * the pointer last rested (the drag's own marker follows the pointer meanwhile). At the drag's end the preview
 * already shows the dropped box where the drag left it, so the final tree is compiled only once the window
 * has painted the drop and the marker drawn from the box the preview then reports: a large page's compile
 * would otherwise hold both back.
 */
/** Whether the compile is holding the tree back for a drag (see useDragHeldTree). */
let treeHeldBack = false;

export function useDragHeldTree(tree: ElementTree): ElementTree {
  const dragging = useSyncExternalStore(subscribePointerDrag, pointerDragRunning, pointerDragRunning);
  const held = useRef(tree);
  const [, caughtUp] = useState(0);
  const wasDragging = useRef(dragging);
  const [dropping, setDropping] = useState(false);
  let settling = dropping;
  if (wasDragging.current && !dragging && held.current !== tree && !dropping) {
    setDropping(true);
    settling = true;
  }
  wasDragging.current = dragging;
  if (!dragging && !settling) held.current = tree;
  treeHeldBack = dragging || settling;
  useEffect(() => {
    if (!dragging || held.current === tree) return undefined;
    const timer = setTimeout(() => {
      held.current = tree;
      caughtUp((n) => n + 1);
    }, DRAG_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [dragging, tree]);
  useEffect(() => {
    if (!dropping) return undefined;
    let frame: number | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const afterPaint = () => {
      if (frame !== null) return;
      boxesDrawnListeners.delete(afterPaint);
      frame = requestAnimationFrame(() => {
        timer = setTimeout(() => setDropping(false), 0);
      });
    };
    boxesDrawnListeners.add(afterPaint);
    const unanswered = setTimeout(afterPaint, DROP_ANSWER_WAIT_MS);
    return () => {
      boxesDrawnListeners.delete(afterPaint);
      clearTimeout(unanswered);
      if (frame !== null) cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
    };
  }, [dropping]);
  return held.current;
}

/**
 * The site record for a compile, which reads none of the pages' `updatedAt` stamps: the record last read stays
 * while an edit moves the stamps alone, so the page is not compiled again (nor its assets keyed) for them.
 */
function useSiteApartFromStamps(): Site {
  const held = useRef<Site | null>(null);
  return useProjectStore((state) => {
    const last = held.current;
    if (last !== null && sameSiteApartFromStamps(last, state.site)) return last;
    held.current = state.site;
    return state.site;
  });
}

export function useCompiledPage(): CompiledPage {
  const storeTree = useProjectStore((s) => s.tree);
  const tree = useDragHeldTree(storeTree);
  // The pages' edit stamps are no part of a compile: an edit that moves only them keeps the site and its cached
  // answers. While the tree is held, the site is held with it, so the held page is not compiled again meanwhile.
  const storeSite = useSiteApartFromStamps();
  const heldSite = useRef(storeSite);
  if (tree === storeTree) heldSite.current = storeSite;
  // A script held back after it froze the page is left out of what the frames run until it changes.
  const scriptHeld = useScriptHeld();
  const site = siteForPreview(heldSite.current, scriptHeld);
  const snippets = useProjectStore((s) => s.snippets);
  const activePageId = useProjectStore((s) => s.activePageId);
  const widthPx = useProjectStore((s) => viewportWidthPxFor(s.editedViewportId, s.viewportSizes));
  const siteAssets = usePageSiteAssets(tree, site, snippets);
  const inputs = useMemo(
    () => ({ tree, site, snippets, activePageId, widthPx, siteAssets }),
    [tree, site, snippets, activePageId, widthPx, siteAssets],
  );
  // An edit the last compile follows quickly (the tree alone changed, and that compile was quick) is compiled in
  // the edit's own render, so the frame takes it one paint sooner, and no deferred render follows. Anything else
  // is compiled in a render of its own that gives way to input: the edit's own render (the field typed into, the
  // selection, the panels) commits at once with the page compiled before, and edits that come faster than a
  // large page compiles share one compile.
  const quick = quickToCompile(inputs);
  const followed = useRef(inputs);
  const shownInputs = useRef<CompileInputs | null>(null);
  const deferred = useDeferredValue(quick ? followed.current : inputs);
  // Edits held for the window's next frame show the page handed last until then (see coalescedEdits.ts).
  useSyncExternalStore(subscribeHeld, heldVersionNow, heldVersionNow);
  const shownBefore = shownInputs.current;
  const held = quick && heldForFrame !== null && shownBefore !== null && heldForFrame.tree === shownBefore.tree;
  // Until the deferred render comes, the inputs last compiled stand (never older ones the deferred value holds).
  const wanted =
    held && shownBefore !== null
      ? shownBefore
      : quick || deferred === inputs
        ? inputs
        : (shownInputs.current ?? deferred);
  useLayoutEffect(() => {
    if (!quick) followed.current = inputs;
    shownInputs.current = wanted;
  });
  const [caughtUp, catchUp] = useState(0);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- a catch-up asks for the newest compile again
  const page = useMemo(() => compileShared(wanted), [wanted, caughtUp]);
  useLayoutEffect(() => {
    noteShown(page);
    // A held render shows the page handed last, whose reading stands for the held edits' compile.
    if (held) return;
    // What the store held for this compile besides its tree, when the page is the compile of this very render.
    const compiledFor = compiledInputs.get(page);
    lastRead =
      compiledFor !== undefined && sameInputs(compiledFor, inputs) && tree === storeTree
        ? { page, storeSite, scriptHeld, snippets, activePageId, widthPx }
        : null;
  });
  // A compile a given-up render made was shown first: the newest inputs are compiled next.
  useEffect(() => {
    const compiledFor = compiledInputs.get(page);
    if (compiledFor !== undefined && !sameInputs(compiledFor, wanted)) startTransition(() => catchUp((n) => n + 1));
  }, [page, wanted]);
  return page;
}

/** What the store held besides the tree for the compile last shown, when it was compiled from the store's tree. */
let lastRead: {
  page: CompiledPage;
  storeSite: Site;
  scriptHeld: boolean;
  snippets: SnippetRegistry;
  activePageId: string;
  widthPx: number;
} | null = null;

/**
 * The compile of an edit of the store's tree alone, made in the edit's own task (a store listener), before any
 * component renders: the compile a render of `useCompiledPage` then makes for it, which finds it made. Null
 * when the render would not compile it so at once (another input changed, the last compile was slow or not yet
 * shown, a drag holds the tree back).
 */
export function compileTreeEdit(
  state: ProjectStoreState,
  previous: ProjectStoreState,
  awaited = false,
): CompiledPage | null {
  const last = lastCompile;
  const read = lastRead;
  if (last === null || read === null || read.page !== last.page || !last.shown) return null;
  if ((!awaited && last.page.result.durationMs > QUICK_COMPILE_MS) || treeHeldBack || pointerDragRunning()) return null;
  if (state.tree === previous.tree || last.inputs.tree !== previous.tree) return null;
  if (state.snippets !== read.snippets || state.activePageId !== read.activePageId) return null;
  if (viewportWidthPxFor(state.editedViewportId, state.viewportSizes) !== read.widthPx) return null;
  if (isScriptHeld() !== read.scriptHeld || !sameSiteApartFromStamps(read.storeSite, state.site)) return null;
  const page = compileShared({ ...last.inputs, tree: state.tree });
  // Followed from the compile shown, as the edit's own render would follow it: that render finds it made and
  // commits it at once. Left unshown, the render held the page before it and compiled the edit again in a
  // deferred render of its own, a frame later.
  if (lastCompile?.page === page) lastCompile.shown = true;
  return page;
}

/** Whether the edit being made is one a person waits to see painted (see editAwaited). */
let awaitedEdit = false;
/** The compile of the last awaited edit, made in its own task: the edit's own render shows it. */
let awaitedCompile: CompiledPage | null = null;

/**
 * Makes `edit`, compiled in its own task whatever the last compile took: a drop is one edit the person waits to
 * see on the page, not one of a run of keystrokes that a slow compile should let through first. Its compile
 * then goes to the frame in the drop's own render, rather than after the panels' render and a deferred one.
 */
export function editAwaited<T>(edit: () => T): T {
  awaitedEdit = true;
  try {
    return edit();
  } finally {
    awaitedEdit = false;
  }
}

type TreeEditListener = (page: CompiledPage) => void;
const treeEditListeners = new Set<TreeEditListener>();

/**
 * Hands `listener` the compile of each edit of the tree alone, in the edit's own task: what it posts to a frame
 * then goes out before the panels render and the window paints. The returned function stops that.
 */
export function followTreeEdits(listener: TreeEditListener): () => void {
  treeEditListeners.add(listener);
  return () => {
    treeEditListeners.delete(listener);
  };
}

/** Compiles an edit of the tree alone in its own task and hands it to the listeners; whether it was handed. */
function handTreeEdit(state: ProjectStoreState, previous: ProjectStoreState, awaited: boolean): boolean {
  let page: CompiledPage | null = null;
  try {
    page = compileTreeEdit(state, previous, awaited);
  } catch {
    // The render compiles the edit again and shows what went wrong there.
    return false;
  }
  if (page === null) return false;
  if (awaited) awaitedCompile = page;
  for (const listener of [...treeEditListeners]) listener(page);
  return true;
}

/** Whether an edit was handed to the preview since the window's last frame began. */
let handedThisFrame = false;
/**
 * The state whose tree was handed last, while edits made since then wait for the window's next frame; the
 * renders meanwhile show the page handed last.
 */
let heldForFrame: ProjectStoreState | null = null;
/** A frame that never comes (a hidden window) holds the edits no longer than this. */
const FRAME_WAIT_MS = 100;
let frameWatch: { frame: number; timer: ReturnType<typeof setTimeout> } | null = null;
let heldVersion = 0;
const heldListeners = new Set<() => void>();

function subscribeHeld(listener: () => void): () => void {
  heldListeners.add(listener);
  return () => {
    heldListeners.delete(listener);
  };
}

const heldVersionNow = () => heldVersion;

function releaseHeld(): void {
  heldVersion += 1;
  for (const listener of [...heldListeners]) listener();
}

function watchNextFrame(): void {
  if (frameWatch !== null) return;
  const begun = () => {
    if (frameWatch === null) return;
    cancelAnimationFrame(frameWatch.frame);
    clearTimeout(frameWatch.timer);
    frameWatch = null;
    handedThisFrame = false;
    const from = heldForFrame;
    if (from === null) return;
    heldForFrame = null;
    handedThisFrame = handTreeEdit(projectStore.getState(), from, false);
    if (handedThisFrame) watchNextFrame();
    releaseHeld();
  };
  frameWatch = { frame: requestAnimationFrame(begun), timer: setTimeout(begun, FRAME_WAIT_MS) };
}

// Subscribed as the module loads, ahead of every component, so the frame's message is queued before the render.
projectStore.subscribe((state, previous) => {
  if (treeEditListeners.size === 0 || state.tree === previous.tree) return;
  const held = heldForFrame;
  if (held !== null) {
    if (isCoalescedEdit()) return;
    // Any other edit goes at once, with the edits held before it.
    heldForFrame = null;
    if (handTreeEdit(state, held, awaitedEdit)) handedThisFrame = true;
    releaseHeld();
    return;
  }
  if (isCoalescedEdit() && handedThisFrame) {
    heldForFrame = previous;
    watchNextFrame();
    return;
  }
  if (handTreeEdit(state, previous, awaitedEdit)) {
    handedThisFrame = true;
    watchNextFrame();
  }
});

/** A compile at most this long is followed by the next edit's compile in the edit's own render. */
const QUICK_COMPILE_MS = 50;

/**
 * Whether these inputs differ from the last compile's in the tree alone and that compile was quick: the compiler
 * then most likely follows the edit from it (see recompile.ts) in a few milliseconds.
 */
function quickToCompile(inputs: CompileInputs): boolean {
  const last = lastCompile;
  if (last !== null && last.page === awaitedCompile && sameInputs(last.inputs, inputs)) return true;
  if (last === null || !last.shown || last.page.result.durationMs > QUICK_COMPILE_MS) return false;
  if (last.inputs === inputs) return true;
  return (Object.keys(inputs) as (keyof CompileInputs)[]).every(
    (key) => key === 'tree' || Object.is(last.inputs[key], inputs[key]),
  );
}

type CompileInputs = Omit<Parameters<typeof compilePreviewPage>[0], 'now'>;

/**
 * The last compile, which the canvas and the code pane share: with both open, a page is compiled once per edit.
 * `shown` once a render that used it was committed, or once it was compiled in an edit's own task from the
 * compile shown (see compileTreeEdit).
 */
let lastCompile: { inputs: CompileInputs; page: CompiledPage; shown: boolean } | null = null;

/** The inputs object each page was compiled for. */
const compiledInputs = new WeakMap<CompiledPage, CompileInputs>();

function noteShown(page: CompiledPage): void {
  if (lastCompile !== null && lastCompile.page === page) lastCompile.shown = true;
}

function sameInputs(left: CompileInputs, right: CompileInputs): boolean {
  return (Object.keys(right) as (keyof CompileInputs)[]).every((key) => Object.is(left[key], right[key]));
}

function compileShared(inputs: CompileInputs): CompiledPage {
  const last = lastCompile;
  if (last !== null && sameInputs(last.inputs, inputs)) return last.page;
  // A compile made by a render that was given up for newer input is used before another is made: the compiler
  // tells each compile's changes from the one before it, and the frame can follow a change list only from the
  // document it shows (elements put in, moved or removed cannot be joined across a compile it never took).
  if (
    last !== null &&
    !last.shown &&
    last.inputs.activePageId === inputs.activePageId &&
    last.inputs.widthPx === inputs.widthPx
  )
    return last.page;
  const page = compilePreviewPage({ ...inputs, now: () => performance.now() });
  lastCompile = { inputs, page, shown: false };
  compiledInputs.set(page, inputs);
  compiledTrees.set(page, inputs.tree);
  return page;
}

const compiledTrees = new WeakMap<CompiledPage, ElementTree>();

/** The width a page of `useCompiledPage` was compiled at. */
export function compiledWidthPxOf(page: CompiledPage): number | null {
  return compiledInputs.get(page)?.widthPx ?? null;
}

/** The tree a page of `useCompiledPage` was compiled from. */
export function compiledTreeOf(page: CompiledPage): ElementTree | null {
  return compiledTrees.get(page) ?? null;
}
