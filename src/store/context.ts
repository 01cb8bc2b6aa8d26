// The internal steps every store action shares: the one update door, the commit door every recorded tree
// change passes (a step is the change between two trees, never a whole tree), the parked change of another page, entering a page, the invented-tree and dirty marks, and
// the load gate. Actions read trees and histories from the committed state handed to each update (never
// through the draft, which would proxy whole trees) and assign whole new values into the draft.

import { Immer, type Draft } from 'immer';

import { applyChange, applyChangeWhereUnchanged, isEmptyChange, treeChange, type Direction } from '../ir/treeChange';
import { hasOwn } from '../ir/own';
import type { ElementTree, PageId } from '../ir/types';
import {
  HISTORY_LIMIT,
  type HistoryEntry,
  type PageUndoState,
  type ProjectStoreState,
  type ScalingStep,
  type SiteStep,
} from './types';

// Trees are shared between history steps by reference; freezing would walk every element map on each
// commit, so this store's drafts are not frozen. Every tree operation is pure, so nothing writes into a
// committed tree anyway.
const immer = new Immer({ autoFreeze: false });

/**
 * Marks a value handed into a draft as finished. Immer walks every unfrozen object assigned into a draft
 * to look for nested drafts, which for a history of whole trees would visit every element of every step
 * on each commit; a frozen value is passed over at once. Only the outer object is frozen: the trees
 * inside stay as the pure operations made them.
 */
export function sealed<T>(value: T): T {
  return Object.freeze(value);
}

export type StoreDraft = Draft<ProjectStoreState>;
export type Recipe = (draft: StoreDraft, state: ProjectStoreState) => void;

export type Clock = () => string;

const systemClock: Clock = () => new Date().toISOString();
let clock: Clock = systemClock;

/** Replaces the clock every page timestamp and plan time is taken from; null restores the system clock. */
export function setProjectClock(next: Clock | null): void {
  clock = next ?? systemClock;
}

export function nowIso(): string {
  return clock();
}

/** The private load gate of one store: whether it is up, and the placements held meanwhile. */
export interface LoadGate {
  up: boolean;
  queue: Array<() => void>;
}

export interface StoreContext {
  get(): ProjectStoreState;
  update(recipe: Recipe): void;
  gate: LoadGate;
}

export function makeContext(get: () => ProjectStoreState, set: (next: ProjectStoreState) => void): StoreContext {
  return {
    get,
    update(recipe) {
      const state = get();
      const next = immer.produce(state, (draft) => {
        recipe(draft as StoreDraft, state);
      });
      if (next !== state) set(next);
    },
    gate: { up: false, queue: [] },
  };
}

// ---- History helpers ------------------------------------------------------------------------------------

/** The list with the entry appended, dropping from the front beyond the limit. */
export function pushCapped(list: readonly HistoryEntry[], entry: HistoryEntry): HistoryEntry[] {
  const next = list.length >= HISTORY_LIMIT ? list.slice(list.length - HISTORY_LIMIT + 1) : list.slice();
  next.push(sealed(entry));
  return sealed(next);
}

export function sealedStack(list: readonly HistoryEntry[]): HistoryEntry[] {
  return sealed(list.slice());
}

export function undoState(
  past: readonly HistoryEntry[],
  future: readonly HistoryEntry[],
  changeCount: number,
): PageUndoState {
  return sealed({ past: sealedStack(past), future: sealedStack(future), changeCount });
}

export function emptyUndoState(): PageUndoState {
  return undoState([], [], 0);
}

/** The step that took a page from `before` (with its invented mark) to `after`, which is the user's own. */
export function stepBetween(
  before: ElementTree,
  after: ElementTree,
  synthesized: boolean,
  site?: SiteStep,
  scaling?: ScalingStep,
): HistoryEntry {
  const entry: HistoryEntry = { change: treeChange(before, after), synthesized: { before: synthesized, after: false } };
  if (site !== undefined) entry.site = site;
  if (scaling !== undefined) entry.scaling = scaling;
  return entry;
}

/** A page's tree before or after the step, from the tree on the other side of it. */
export function acrossStep(tree: ElementTree, entry: HistoryEntry, direction: Direction): ElementTree {
  return applyChange(tree, entry.change, direction);
}

// ---- Marks ----------------------------------------------------------------------------------------------

export function isInvented(draft: StoreDraft, pageId: PageId): boolean {
  return draft.synthesizedPages.includes(pageId);
}

/** Sets or lifts a page's invented-tree mark; the list holds each id at most once. */
export function setInvented(draft: StoreDraft, pageId: PageId, on: boolean): void {
  const listed = draft.synthesizedPages.includes(pageId);
  if (on && !listed) draft.synthesizedPages.push(pageId);
  if (!on && listed) draft.synthesizedPages = draft.synthesizedPages.filter((id) => id !== pageId);
}

export function addDirty(draft: StoreDraft, ids: readonly PageId[]): void {
  for (const id of ids) if (!draft.dirtyPages.includes(id)) draft.dirtyPages.push(id);
}

/** Stamps the page's `updatedAt` in the site record with the clock; an unlisted page is left alone. */
export function stampPage(draft: StoreDraft, pageId: PageId): void {
  // The list and the record are replaced, never written into: a site record an action answered may share
  // them with the committed one.
  const pages = draft.site.pages;
  const index = pages.findIndex((each) => each.id === pageId);
  if (index < 0) return;
  const next = pages.slice();
  next[index] = { ...pages[index], updatedAt: nowIso() };
  draft.site.pages = next;
}

// ---- Trees ----------------------------------------------------------------------------------------------

/** The active tree and its mirror in `pages`, in one update. */
export function setActiveTree(draft: StoreDraft, state: ProjectStoreState, tree: ElementTree): void {
  draft.tree = sealed(tree);
  draft.pages[state.activePageId] = tree;
}

/** Writes a page's tree (never the active page's: that goes through `setActiveTree`). */
export function putPageTree(draft: StoreDraft, pageId: PageId, tree: ElementTree): void {
  draft.pages[pageId] = sealed(tree);
}

/**
 * The commit path for a tree computed from `state.tree`: the very same tree records nothing; inside a
 * gesture the tree changes and the gesture is marked dirty; outside one the previous tree becomes one undo
 * step. Either way the page is the user's own from now on. Answers whether anything changed. `evenIfSame`
 * records a step for the very same tree too (a tree computed elsewhere is one user step whatever it holds).
 */
export function commitActive(
  draft: StoreDraft,
  state: ProjectStoreState,
  next: ElementTree,
  evenIfSame = false,
  scaling?: ScalingStep,
): boolean {
  if (next === state.tree && !evenIfSame) return false;
  const page = state.activePageId;
  if (state.gesture !== null) {
    draft.gesture = sealed({ ...state.gesture, dirty: true });
  } else {
    dropRedo(draft, state, page);
    draft.past = pushCapped(
      state.past,
      stepBetween(state.tree, next, state.synthesizedPages.includes(page), undefined, scaling),
    );
    draft.future = sealedStack([]);
    draft.changeCount = state.changeCount + 1;
    stampPage(draft, page);
  }
  setActiveTree(draft, state, next);
  setInvented(draft, page, false);
  return true;
}

/**
 * The tree replaces the active page as one undo step that starts the page's change count again, as loading
 * a tree or restoring a version does: the selection empties and an open gesture is dropped.
 */
export function loadActive(draft: StoreDraft, state: ProjectStoreState, tree: ElementTree): void {
  const page = state.activePageId;
  dropRedo(draft, state, page);
  draft.past = pushCapped(state.past, stepBetween(state.tree, tree, state.synthesizedPages.includes(page)));
  draft.future = sealedStack([]);
  draft.selection = [];
  draft.gesture = null;
  draft.changeCount = 0;
  setActiveTree(draft, state, tree);
  setInvented(draft, page, false);
  stampPage(draft, page);
}

/**
 * A committed change to a page that is not active: the page takes `next`, and the change becomes one step of
 * its parked history, so undo there takes it back first. The caller marks the page dirty and stamps it.
 */
export function parkChange(
  draft: StoreDraft,
  state: ProjectStoreState,
  pageId: PageId,
  next: ElementTree,
  site?: SiteStep,
): void {
  if (site === undefined) dropRedo(draft, state, pageId);
  const parked = state.pageHistory[pageId] ?? emptyUndoState();
  const before = state.pages[pageId];
  draft.pageHistory[pageId] = undoState(
    pushCapped(parked.past, stepBetween(before, next, state.synthesizedPages.includes(pageId), site)),
    [],
    parked.changeCount + 1,
  );
  putPageTree(draft, pageId, next);
}

/**
 * Makes `id` the active page: the leaving page's stacks are parked, the entered page's brought out, the
 * selection emptied and any open gesture dropped. Copies go both ways, so neither side can later be
 * changed through the other's stacks. The caller checks that the store holds the page; a page written in the
 * same update passes its tree.
 */
export function enterPage(
  draft: StoreDraft,
  state: ProjectStoreState,
  id: PageId,
  tree: ElementTree = state.pages[id],
): void {
  const leaving = state.activePageId;
  draft.pageHistory[leaving] = undoState(state.past, state.future, state.changeCount);
  const parked = state.pageHistory[id] ?? emptyUndoState();
  delete draft.pageHistory[id];
  draft.past = sealedStack(parked.past);
  draft.future = sealedStack(parked.future);
  draft.changeCount = parked.changeCount;
  draft.activePageId = id;
  draft.site.lastPageId = id;
  draft.gesture = null;
  draft.selection = [];
  draft.tree = sealed(tree);
}

// ---- Histories across pages -----------------------------------------------------------------------------

/** One page's history and tree while a site step moves: plain arrays, written back once at the end. */
interface Working {
  past: HistoryEntry[];
  future: HistoryEntry[];
  tree: ElementTree;
  mark: boolean;
  moved: boolean;
  redoCut: boolean;
}

/** The histories of the pages a site-wide step reaches, read from the state and written back once. */
export class Histories {
  private readonly pages = new Map<PageId, Working>();
  /** Every site step moved, in the order it moved: the token list follows each. */
  readonly movedSites: SiteStep[] = [];
  /** The scaling records of the plain steps moved on the way, in the order they moved. */
  readonly movedScaling: ScalingStep[] = [];

  constructor(
    private readonly state: ProjectStoreState,
    private readonly gestureStep: HistoryEntry | null = null,
  ) {}

  of(pageId: PageId): Working | null {
    const known = this.pages.get(pageId);
    if (known !== undefined) return known;
    const state = this.state;
    if (!hasOwn(state.pages, pageId)) return null;
    const active = pageId === state.activePageId;
    const parked = state.pageHistory[pageId] ?? emptyUndoState();
    const past = active ? [...state.past] : [...parked.past];
    if (active && this.gestureStep !== null) past.push(this.gestureStep);
    const working: Working = {
      past,
      future: active ? [...state.future] : [...parked.future],
      tree: active ? state.tree : state.pages[pageId],
      mark: state.synthesizedPages.includes(pageId),
      moved: false,
      redoCut: false,
    };
    this.pages.set(pageId, working);
    return working;
  }

  /** Moves `site` in `direction` on every page it touched, unwinding each page down to it first. */
  move(site: SiteStep, direction: Direction): void {
    // The token list has one history for the whole site: a site step done after this one (undo) or before
    // it (redo) still on the same side anywhere moves first, whichever pages it reached.
    for (let blocker = this.blocker(site, direction); blocker !== null; blocker = this.blocker(site, direction)) {
      this.move(blocker, direction);
    }
    this.movedSites.push(site);
    for (const pageId of Object.keys(site.pages) as PageId[]) {
      const page = this.of(pageId);
      if (page === null) continue;
      const own = direction === 'undo' ? page.past : page.future;
      const other = direction === 'undo' ? page.future : page.past;
      if (!own.some((each) => each.site === site)) {
        // Dropped from this page's history by its cap or a clear: the page keeps later edits of the same
        // elements, and takes the step back wherever it still holds what the step left.
        if (!other.some((each) => each.site === site) && !isEmptyChange(site.pages[pageId])) {
          page.tree = applyChangeWhereUnchanged(page.tree, site.pages[pageId], direction);
          page.moved = true;
        }
        continue;
      }
      while (own.length > 0) {
        const top = own[own.length - 1];
        if (top.site !== undefined && top.site !== site) {
          // Another site step above this one moves on all of its pages first.
          this.move(top.site, direction);
          continue;
        }
        own.pop();
        page.tree = applyChange(page.tree, top.change, direction);
        if (top.scaling !== undefined) this.movedScaling.push(top.scaling);
        page.mark = direction === 'undo' ? top.synthesized.before : top.synthesized.after;
        (direction === 'undo' ? page.future : page.past).push(top);
        page.moved = true;
        if (top.site === site) break;
      }
    }
  }

  private blocker(site: SiteStep, direction: Direction): SiteStep | null {
    let found: SiteStep | null = null;
    for (const pageId of Object.keys(this.state.pages) as PageId[]) {
      const page = this.of(pageId);
      if (page === null) continue;
      for (const entry of direction === 'undo' ? page.past : page.future) {
        const other = entry.site;
        if (other === undefined || other === site) continue;
        const blocks = direction === 'undo' ? other.seq > site.seq : other.seq < site.seq;
        const nearer = found === null || (direction === 'undo' ? other.seq > found.seq : other.seq < found.seq);
        if (blocks && nearer) found = other;
      }
    }
    return found;
  }

  /**
   * Drops the redo stack of `pageId`; every site step in it is cut from every other page's redo stack too,
   * with the steps that were done after it there.
   */
  dropRedo(pageId: PageId): void {
    const page = this.of(pageId);
    if (page === null) return;
    const dropped = page.future.splice(0);
    if (dropped.length > 0) page.redoCut = true;
    for (const entry of dropped) if (entry.site !== undefined) this.cut(entry.site);
  }

  /** Forgets `site` everywhere: its changes stay where they are and can no longer be undone or redone. */
  forget(site: SiteStep): void {
    for (const pageId of Object.keys(site.pages) as PageId[]) {
      const page = this.of(pageId);
      if (page === null) continue;
      const kept = page.past.filter((each) => each.site !== site);
      if (kept.length !== page.past.length) {
        page.past = kept;
        page.redoCut = true;
      }
    }
    this.cut(site);
  }

  private cut(site: SiteStep): void {
    for (const pageId of Object.keys(site.pages) as PageId[]) {
      const page = this.of(pageId);
      if (page === null) continue;
      const at = page.future.findIndex((each) => each.site === site);
      if (at < 0) continue;
      // Entries below it in the redo stack were done after it.
      const dropped = page.future.splice(0, at + 1);
      page.redoCut = true;
      for (const entry of dropped) if (entry.site !== undefined && entry.site !== site) this.cut(entry.site);
    }
  }

  /** Writes every page this pass touched back into the draft. */
  commit(draft: StoreDraft, skipActiveHistory = false): void {
    const state = this.state;
    const touched: PageId[] = [];
    for (const [pageId, page] of this.pages) {
      if (!page.moved && !page.redoCut) continue;
      if (pageId === state.activePageId) {
        if (!skipActiveHistory) {
          draft.past = sealedStack(page.past.slice(-HISTORY_LIMIT));
          draft.future = sealedStack(page.future.slice(-HISTORY_LIMIT));
        }
        if (page.tree !== state.tree) {
          setActiveTree(draft, state, page.tree);
          touched.push(pageId);
        }
      } else {
        const parked = state.pageHistory[pageId] ?? emptyUndoState();
        draft.pageHistory[pageId] = undoState(
          page.past.slice(-HISTORY_LIMIT),
          page.future.slice(-HISTORY_LIMIT),
          parked.changeCount,
        );
        if (page.tree !== state.pages[pageId]) {
          draft.pages[pageId] = sealed(page.tree);
          touched.push(pageId);
        }
      }
      if (page.moved) setInvented(draft, pageId, page.mark);
    }
    addDirty(draft, touched);
  }
}

/**
 * Drops the redo stack of a page about to take a new step; a site step in it is dropped on every page, with
 * whatever was redone after it there. Nothing to do, and nothing read, for a redo stack of plain steps.
 */
export function dropRedo(draft: StoreDraft, state: ProjectStoreState, pageId: PageId): void {
  const future = pageId === state.activePageId ? state.future : (state.pageHistory[pageId]?.future ?? []);
  if (!future.some((entry) => entry.site !== undefined)) return;
  const histories = new Histories(state);
  histories.dropRedo(pageId);
  histories.commit(draft);
}
