// How the store applies an action record: the record runs on the committed state, outside any draft, and its
// answer goes through the commit door with the record's capture policy. A refusal changes nothing; a move is
// carried out by the history machinery; a change is applied in one update.

import { hasOwn } from '../../ir/own';
import type { ElementId, ElementTree, PageId } from '../../ir/types';
import {
  addDirty,
  commitActive,
  emptyUndoState,
  enterPage,
  loadActive,
  parkChange,
  putPageTree,
  setActiveTree,
  setInvented,
  stampPage,
  type StoreContext,
  type StoreDraft,
} from '../context';
import { commitSiteStep } from '../siteSteps';
import type { ProjectStoreState } from '../types';
import { persistWorkspace, touchesPersisted } from '../workspace';
import { carryMove } from './moves';
import { isMove, isRefusal, type ActionRecord, type Capture, type Change } from './record';

/** The store's action for a record: same arguments, same answer. */
export function bindAction<A extends unknown[], R>(ctx: StoreContext, record: ActionRecord<A, R>): (...args: A) => R {
  const held = record.held;
  const bound = (...args: A): R => {
    if (held !== undefined && ctx.gate.up) {
      ctx.gate.queue.push(() => {
        bound(...args);
      });
      return held(ctx.get());
    }
    const view = ctx.get();
    const answer = record.run(view, ...args);
    if (isRefusal(answer)) return answer.result;
    if (isMove(answer)) {
      carryMove(ctx, answer.move);
      return answer.result;
    }
    const opens = record.undoLabel !== undefined && view.gesture === null;
    if (opens)
      carryMove(ctx, {
        kind: 'begin',
        label: (record.undoLabel as NonNullable<typeof record.undoLabel>)(view, ...args),
      });
    applyAnswer(ctx, record.capture, answer);
    if (opens) carryMove(ctx, { kind: 'end' });
    return answer.result;
  };
  return bound;
}

const CHANGE_PARTS = [
  'tree',
  'pages',
  'selection',
  'site',
  'addPages',
  'enter',
  'removePages',
  'dirty',
  'clean',
  'workspace',
  'snippets',
] as const;

function applyAnswer<R>(ctx: StoreContext, capture: Capture, change: Change<R>): void {
  if (!CHANGE_PARTS.some((part) => change[part] !== undefined)) return;
  const first = ctx.get();
  // A site step and entering another page are steps of their own: work in an open gesture is recorded first.
  const leaves = change.enter !== undefined && change.enter !== first.activePageId;
  // A step that writes a scaling record is one of its own too: a gesture's step could not carry the record.
  if (first.gesture !== null && (capture === 'site-step' || leaves || change.scaling !== undefined))
    carryMove(ctx, { kind: 'end' });
  const before = ctx.get();
  ctx.update((draft, state) => applyChange(draft, state, capture, change));
  const after = ctx.get();
  if (change.workspace !== undefined && touchesPersisted(change.workspace) && after !== before) persistWorkspace(after);
}

/** The change in one update, in the order `Change` gives. */
export function applyChange<R>(draft: StoreDraft, state: ProjectStoreState, capture: Capture, change: Change<R>): void {
  const active = state.activePageId;
  // A fresh outer object: later stamps write into it, never into the record the committed state holds.
  if (change.site !== undefined && change.site !== state.site) draft.site = { ...change.site };

  const added = change.addPages ?? {};
  for (const id of Object.keys(added) as PageId[]) {
    putPageTree(draft, id, added[id]);
    draft.pageHistory[id] = emptyUndoState();
    addDirty(draft, [id]);
  }

  const trees = new Map<PageId, ElementTree>();
  const pages = change.pages ?? {};
  for (const id of Object.keys(pages) as PageId[]) if (hasOwn(state.pages, id)) trees.set(id, pages[id]);
  if (change.tree !== undefined) trees.set(active, change.tree);
  let changed = false;
  if (capture === 'site-step') {
    const next = new Map([...trees].filter(([id, tree]) => tree !== state.pages[id]));
    commitSiteStep(
      draft,
      state,
      (change.site ?? state.site).tokens,
      Object.fromEntries(next),
      [...next.keys()],
      (change.site ?? state.site).themes,
    );
    changed = next.size > 0;
  } else {
    for (const [id, tree] of trees) {
      if (id === active) {
        if (capture === 'load') {
          loadActive(draft, state, tree);
          changed = true;
        } else if (capture === 'step') {
          changed =
            commitActive(
              draft,
              state,
              tree,
              change.evenIfSame === true || change.scaling !== undefined,
              change.scaling,
            ) || changed;
        } else if (tree !== state.tree) {
          // A change the document volunteers is no user action: no step, no count.
          setActiveTree(draft, state, tree);
          stampPage(draft, active);
          changed = true;
        }
      } else if (tree !== state.pages[id]) {
        if (capture === 'step') {
          // Parked as one step, so a later undo there takes it back first; the page is the user's own now.
          parkChange(draft, state, id, tree);
          setInvented(draft, id, false);
        } else {
          putPageTree(draft, id, tree);
        }
        addDirty(draft, [id]);
        stampPage(draft, id);
        changed = true;
      }
    }
  }

  // The selection held is kept when the same ids are chosen again: a new list would render every panel that shows it.
  const selection = change.selection;
  if (selection !== undefined && (capture !== 'step' || changed) && !sameIds(draft.selection, selection))
    draft.selection = [...selection];

  if (change.enter !== undefined && change.enter !== active) {
    const enter = change.enter;
    enterPage(draft, state, enter, hasOwn(added, enter) ? added[enter] : state.pages[enter]);
  }

  for (const id of change.removePages ?? []) {
    delete draft.pages[id];
    delete draft.pageHistory[id];
    setInvented(draft, id, false);
    if (draft.dirtyPages.includes(id)) draft.dirtyPages = draft.dirtyPages.filter((each) => each !== id);
  }

  if (change.dirty !== undefined) addDirty(draft, change.dirty);
  const clean = change.clean;
  if (clean !== undefined && state.dirtyPages.some((id) => clean.includes(id))) {
    draft.dirtyPages = draft.dirtyPages.filter((id) => !clean.includes(id));
  }

  const workspace = change.workspace ?? {};
  for (const key of Object.keys(workspace) as (keyof typeof workspace)[]) {
    if (workspace[key] !== state[key]) (draft as Record<string, unknown>)[key] = workspace[key];
  }

  if (change.snippets !== undefined && change.snippets !== state.snippets) draft.snippets = change.snippets;
}

function sameIds(held: readonly ElementId[], next: readonly ElementId[]): boolean {
  return held.length === next.length && held.every((id, at) => id === next[at]);
}
