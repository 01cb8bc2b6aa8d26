// The internal steps every store action shares: the one update door, the commit path of a tree edit on the
// active page, the parked change of another page, entering a page, the invented-tree and dirty marks, and
// the load gate. Actions read trees and histories from the committed state handed to each update (never
// through the draft, which would proxy whole trees) and assign whole new values into the draft.

import { Immer, type Draft } from 'immer';

import type { ElementTree, PageId } from '../ir/types';
import { HISTORY_LIMIT, type HistoryEntry, type PageUndoState, type ProjectStoreState } from './types';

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

export function makeContext(
  get: () => ProjectStoreState,
  set: (next: ProjectStoreState) => void,
): StoreContext {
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

/**
 * Wraps an action the load gate holds: while the gate is up the call is queued (to run again with the
 * same arguments once the load has landed) and `held` answers at once.
 */
export function gated<A extends unknown[], R>(
  ctx: StoreContext,
  replay: () => (...args: A) => R,
  run: (...args: A) => R,
  held: () => R,
): (...args: A) => R {
  return (...args: A): R => {
    if (ctx.gate.up) {
      ctx.gate.queue.push(() => {
        replay()(...args);
      });
      return held();
    }
    return run(...args);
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

export function undoState(past: readonly HistoryEntry[], future: readonly HistoryEntry[], changeCount: number): PageUndoState {
  return sealed({ past: sealedStack(past), future: sealedStack(future), changeCount });
}

export function emptyUndoState(): PageUndoState {
  return undoState([], [], 0);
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
  const page = draft.site.pages.find((each) => each.id === pageId);
  if (page !== undefined) page.updatedAt = nowIso();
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
 * step. Either way the page is the user's own from now on. Answers whether anything changed.
 */
export function commitActive(draft: StoreDraft, state: ProjectStoreState, next: ElementTree): boolean {
  if (next === state.tree) return false;
  const page = state.activePageId;
  if (state.gesture !== null) {
    draft.gesture = sealed({ ...state.gesture, dirty: true });
  } else {
    draft.past = pushCapped(state.past, { tree: state.tree, synthesized: state.synthesizedPages.includes(page) });
    draft.future = sealedStack([]);
    draft.changeCount = state.changeCount + 1;
    stampPage(draft, page);
  }
  setActiveTree(draft, state, next);
  setInvented(draft, page, false);
  return true;
}

/**
 * A committed change to a page that is not active: its tree before the change becomes one step of its
 * parked history, so undo there takes the change back first.
 */
export function parkChange(draft: StoreDraft, state: ProjectStoreState, pageId: PageId, before: ElementTree): void {
  const parked = state.pageHistory[pageId] ?? emptyUndoState();
  draft.pageHistory[pageId] = undoState(
    pushCapped(parked.past, { tree: before, synthesized: state.synthesizedPages.includes(pageId) }),
    [],
    parked.changeCount + 1,
  );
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
