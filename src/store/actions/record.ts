// Actions as records. An action is a name, the way its change is kept in history, and a pure `run` from the
// project as it stands and the action's arguments to its answer: a refusal sentence, or the change as data
// with what the caller is told. The store applies every answer through its one commit door, so the canvas,
// menus, shortcuts and panels can all read one table of what can be done, and a test can run an action
// without a store.

import type { Refusable } from '../../ir/refusal';
import type { ElementId, ElementTree, PageId, Site } from '../../ir/types';
import type { ProjectStoreData, ScalingStep, SnippetMap, WorkspaceFields } from '../types';

/**
 * How a change is kept:
 * - 'step': the tree changes are one undo step on each page they touch (the active page's joins an open gesture);
 * - 'site-step': one user step across the site (the token list and every page it rewrote), undone as one;
 * - 'none': kept in no history (site data, the workspace, the selection, marks, what the preview reports);
 * - 'history': the action moves the history itself (undo, redo, gestures, loads); its answer names the move;
 * - 'load': the active page's tree replaces the page whole as one undo step and its change count starts again
 *   (a restored version); the selection empties and an open gesture is dropped.
 */
export type Capture = 'step' | 'site-step' | 'none' | 'history' | 'load';

/** What an action reads: the committed project, never a draft. */
export type ActionView = Readonly<ProjectStoreData>;

/** A refusal: nothing changes, and the caller is told `result` (which carries the sentence where it has room). */
export interface Refusal<R> extends Refusable {
  result: R;
}

/**
 * A change as data. Every field is optional: an answer with none is a plain reading. The parts are applied in
 * this order: the site record, new pages, trees (as the capture says), the selection, entering a page,
 * removed pages, marks, the workspace, the snippet registry. An answer that enters a page changes no tree of
 * the page it leaves.
 */
export interface Change<R> {
  result: R;
  /** The active page's next tree. */
  tree?: ElementTree;
  /** Next trees of listed pages, the active one included or not. */
  pages?: Readonly<Record<PageId, ElementTree>>;
  /** A step even when the tree is the very one it had (a tree computed elsewhere is one user step). */
  evenIfSame?: boolean;
  /**
   * With a 'step' capture and `tree`: the scaling record the same step writes (the site record's plans are
   * given in `site`); undo and redo move it with the tree. The step is recorded even when the tree is the same.
   */
  scaling?: ScalingStep;
  /** What the canvas selects afterwards; with a step, only when the step changed something. */
  selection?: readonly ElementId[];
  /** The site record's next value. Site data is in no step, except the token list of a site step. */
  site?: Site;
  /** Pages made by this change, with their trees: empty histories, marked dirty (no file holds them yet). */
  addPages?: Readonly<Record<PageId, ElementTree>>;
  /** The page to make active afterwards; an open gesture is recorded first, on the page it was done on. */
  enter?: PageId;
  /** Pages dropped from the store, with their histories and marks. */
  removePages?: readonly PageId[];
  /** Pages autosave should write; and pages it has written. */
  dirty?: readonly PageId[];
  clean?: readonly PageId[];
  /** Facts about the window the page is seen through (the persisted ones are written back to storage). */
  workspace?: Partial<WorkspaceFields>;
  snippets?: SnippetMap;
}

/** The moves of the history and the load machinery, carried out at the commit door. */
export type HistoryMove =
  | { kind: 'begin'; label: string }
  | { kind: 'end' }
  | { kind: 'cancel' }
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'clear' }
  | { kind: 'switch'; page: PageId }
  | { kind: 'loadSite'; site: Site; trees: Readonly<Record<string, ElementTree>>; snippets: SnippetMap }
  | { kind: 'loadTree'; tree: ElementTree }
  | { kind: 'gate'; up: boolean };

export interface Move<R> {
  move: HistoryMove;
  result: R;
}

export type ActionAnswer<R> = Refusal<R> | Change<R> | Move<R>;

export interface ActionRecord<A extends unknown[], R> {
  name: string;
  capture: Capture;
  run(view: ActionView, ...args: A): ActionAnswer<R>;
  /**
   * Set on an action a landing load holds: while the load gate is up the call waits (to run with the same
   * arguments once the load has landed) and answers this at once.
   */
  held?: (view: ActionView) => R;
  /**
   * The name of the step, for an action that is a gesture of its own: a call with no gesture open opens one
   * under this name and closes it when the change is in, so the change is one named step.
   */
  undoLabel?: (view: ActionView, ...args: A) => string;
  /** Set on an action a menu, the toolbar or a key offers: what they show, and when it can be chosen. */
  offer?: Offer<A>;
}

/** Words an offer shows: fixed, or read from the project as it stands and the arguments the action would get. */
export type OfferText<A extends unknown[]> = string | ((view: ActionView, ...args: A) => string);

export interface Offer<A extends unknown[]> {
  /** The words on the menu item or button. */
  label: OfferText<A>;
  /** What a menu item says beside its label. */
  note?: OfferText<A>;
  /** The keys that run it, as "aria-keyshortcuts" writes them: alternatives apart by a space. */
  shortcut?: string;
  /** Whether it can be chosen now; without this, always. */
  enabled?: (view: ActionView, ...args: A) => boolean;
  /** For a check item: whether the project already is as the action would leave it. */
  checked?: (view: ActionView, ...args: A) => boolean;
}

/** An offer read on the project as it stands, for one set of arguments. */
export interface Offered {
  label: string;
  note: string;
  shortcut: string | undefined;
  enabled: boolean;
  checked: boolean;
}

/** What a record offers on `view` for `args`; null for a record no menu, button or key offers. */
export function offered<A extends unknown[]>(
  record: ActionRecord<A, unknown>,
  view: ActionView,
  ...args: A
): Offered | null {
  const offer = record.offer;
  if (offer === undefined) return null;
  const text = (value: OfferText<A> | undefined) =>
    value === undefined ? '' : typeof value === 'string' ? value : value(view, ...args);
  return {
    label: text(offer.label),
    note: text(offer.note),
    shortcut: offer.shortcut,
    enabled: offer.enabled === undefined || offer.enabled(view, ...args),
    checked: offer.checked?.(view, ...args) === true,
  };
}

/** The store's function for a record. */
export type BoundAction<T> = T extends ActionRecord<infer A, infer R> ? (...args: A) => R : never;

/** A record whose run answers the next tree and nothing else: the plain edits of the page. */
export function treeEdit<A extends unknown[]>(
  name: string,
  edit: (tree: ElementTree, ...args: A) => ElementTree,
): ActionRecord<A, void> {
  return { name, capture: 'step', run: (view, ...args) => ({ tree: edit(view.tree, ...args), result: undefined }) };
}

/** A record that only reads the project: no change, no history, whatever the load gate does. */
export function reading<A extends unknown[], R>(
  name: string,
  read: (view: ActionView, ...args: A) => R,
): ActionRecord<A, R> {
  return { name, capture: 'none', run: (view, ...args) => ({ result: read(view, ...args) }) };
}

/** A record that moves the history: its run names the move, which the commit door carries out. */
export function historyMove<A extends unknown[]>(
  name: string,
  move: (view: ActionView, ...args: A) => HistoryMove | null,
): ActionRecord<A, void> {
  return {
    name,
    capture: 'history',
    run: (view, ...args) => {
      const named = move(view, ...args);
      return named === null ? { result: undefined } : { move: named, result: undefined };
    },
  };
}

/** The record, offered by a menu, the toolbar or a key as `offer` says. */
export function offering<A extends unknown[], R>(record: ActionRecord<A, R>, offer: Offer<A>): ActionRecord<A, R> {
  return { ...record, offer };
}

export function isRefusal<R>(answer: ActionAnswer<R>): answer is Refusal<R> {
  return 'refused' in answer;
}

export function isMove<R>(answer: ActionAnswer<R>): answer is Move<R> {
  return 'move' in answer;
}
