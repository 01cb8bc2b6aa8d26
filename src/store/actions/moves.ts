// The moves of the history and the load machinery, as the commit door carries them out: gestures (the marks
// one undo step is collected between), undo and redo (a site step moves on every page it touched), clearing
// the history, switching pages, loading a project or one tree, and the load gate.

import { createTree } from '../../ir/insert';
import { hasOwn, ownValue, setOwn } from '../../ir/own';
import { treeChange } from '../../ir/treeChange';
import type { ElementTree, PageId, Site } from '../../ir/types';
import {
  acrossStep,
  dropRedo,
  enterPage,
  loadActive,
  Histories,
  pushCapped,
  sealed,
  sealedStack,
  setActiveTree,
  setInvented,
  stampPage,
  stepBetween,
  type StoreContext,
  type StoreDraft,
} from '../context';
import { moveScalingSteps } from '../scalingSteps';
import { moveSiteStep } from '../siteSteps';
import type { HistoryEntry, ProjectStoreState, SnippetMap } from '../types';
import type { HistoryMove } from './record';

export function carryMove(ctx: StoreContext, move: HistoryMove): void {
  const { update, gate } = ctx;
  switch (move.kind) {
    case 'begin':
      return update((draft, state) => {
        if (state.gesture !== null) return;
        draft.gesture = sealed({
          label: move.label,
          base: state.tree,
          synthesized: state.synthesizedPages.includes(state.activePageId),
          dirty: false,
        });
      });
    case 'end':
      return update(endGesture);
    case 'cancel':
      return update((draft, state) => {
        const gesture = state.gesture;
        if (gesture === null) return;
        draft.gesture = null;
        setActiveTree(draft, state, gesture.base);
        setInvented(draft, state.activePageId, gesture.synthesized);
      });
    case 'undo':
      return update(undo);
    case 'redo':
      return update(redo);
    case 'clear':
      return update((draft, state) => {
        // A site step the page forgets is forgotten by every page it reached, so none can take it back alone.
        const histories = new Histories(state);
        for (const entry of [...state.past, ...state.future])
          if (entry.site !== undefined) histories.forget(entry.site);
        histories.commit(draft);
        if (state.past.length > 0) draft.past = sealedStack([]);
        if (state.future.length > 0) draft.future = sealedStack([]);
      });
    case 'switch':
      // Work done right before a switch stays undoable on the page it was done on.
      if (ctx.get().gesture !== null) update(endGesture);
      return update((draft, state) => {
        if (move.page === state.activePageId || !hasOwn(state.pages, move.page)) return;
        enterPage(draft, state, move.page);
      });
    case 'loadSite':
      return update((draft) => loadSite(draft, move.site, move.trees, move.snippets));
    case 'loadTree':
      return update((draft, state) => loadActive(draft, state, move.tree));
    case 'gate': {
      if (move.up) {
        gate.up = true;
        gate.queue = [];
        return;
      }
      gate.up = false;
      const held = gate.queue;
      gate.queue = [];
      for (const intent of held) intent();
      return;
    }
  }
}

function endGesture(draft: StoreDraft, state: ProjectStoreState): void {
  const gesture = state.gesture;
  if (gesture === null) return;
  draft.gesture = null;
  if (!gesture.dirty) return;
  dropRedo(draft, state, state.activePageId);
  draft.past = pushCapped(state.past, stepBetween(gesture.base, state.tree, gesture.synthesized));
  draft.future = sealedStack([]);
  draft.changeCount = state.changeCount + 1;
  stampPage(draft, state.activePageId);
}

function undo(draft: StoreDraft, state: ProjectStoreState): void {
  // An open gesture is dropped unrecorded; its changes stay in the tree and become redoable.
  draft.gesture = null;
  const entry = state.past[state.past.length - 1];
  if (entry === undefined) return;
  if (entry.site !== undefined) {
    moveSiteStep(draft, state, entry, 'undo');
    return;
  }
  const page = state.activePageId;
  // The step is undone from where it left the tree: before an open gesture's edits, which go with it.
  const base = state.gesture?.base ?? state.tree;
  const target = acrossStep(base, entry, 'undo');
  const redone: HistoryEntry =
    base === state.tree
      ? entry
      : {
          change: treeChange(target, state.tree),
          synthesized: { before: entry.synthesized.before, after: state.synthesizedPages.includes(page) },
        };
  if (entry.scaling !== undefined && redone !== entry) redone.scaling = entry.scaling;
  draft.past = sealedStack(state.past.slice(0, -1));
  draft.future = pushCapped(state.future, redone);
  setActiveTree(draft, state, target);
  setInvented(draft, page, entry.synthesized.before);
  if (entry.scaling !== undefined) moveScalingSteps(draft, state.site, [entry.scaling], 'undo');
}

function redo(draft: StoreDraft, state: ProjectStoreState): void {
  const entry = state.future[state.future.length - 1];
  if (entry === undefined) return;
  if (entry.site !== undefined) {
    moveSiteStep(draft, state, entry, 'redo');
    return;
  }
  draft.future = sealedStack(state.future.slice(0, -1));
  draft.past = pushCapped(state.past, entry);
  setActiveTree(draft, state, acrossStep(state.tree, entry, 'redo'));
  setInvented(draft, state.activePageId, entry.synthesized.after);
  if (entry.scaling !== undefined) moveScalingSteps(draft, state.site, [entry.scaling], 'redo');
}

function loadSite(
  draft: StoreDraft,
  site: Site,
  trees: Readonly<Record<string, ElementTree>>,
  snippets: SnippetMap,
): void {
  const pages = {} as Record<PageId, ElementTree>;
  const invented: PageId[] = [];
  for (const meta of site.pages) {
    if (hasOwn(pages, meta.id)) continue;
    const given = ownValue(trees, meta.id);
    if (given === undefined) {
      setOwn(pages, meta.id, sealed(createTree()));
      invented.push(meta.id);
    } else {
      setOwn(pages, meta.id, sealed(given));
    }
  }
  const listed = (id: PageId | undefined) => id !== undefined && site.pages.some((page) => page.id === id);
  const active = listed(site.lastPageId) ? (site.lastPageId as PageId) : site.homePageId;
  let tree = ownValue(pages, active);
  if (tree === undefined) {
    // A home page the record does not list: a fresh tree keeps the mirror whole; autosave never writes a
    // page the site does not list.
    tree = sealed(createTree());
    setOwn(pages, active, tree);
  }
  draft.site = site;
  draft.pages = sealed(pages);
  draft.synthesizedPages = invented;
  draft.snippets = snippets;
  draft.pageHistory = {};
  draft.past = sealedStack([]);
  draft.future = sealedStack([]);
  draft.dirtyPages = [];
  draft.overflowFlags = {};
  draft.changeCount = 0;
  draft.gesture = null;
  draft.selection = [];
  draft.activePageId = active;
  draft.tree = tree;
}
