// Gestures, undo and redo, selection, page switching, loading a project or one tree, committing a tree
// computed elsewhere, the marks persistence reads, the load gate and the snippet registry.

import type { SnippetV2 } from '../corpus/snippetRecord';
import { createTree } from '../ir/insert';
import { copyRecord, hasOwn, ownValue, setOwn } from '../ir/own';
import type { ElementTree, PageId } from '../ir/types';
import { treeChange } from '../ir/treeChange';
import {
  acrossStep,
  addDirty,
  dropRedo,
  enterPage,
  Histories,
  pushCapped,
  sealed,
  sealedStack,
  setActiveTree,
  setInvented,
  stampPage,
  stepBetween,
  type StoreContext,
} from './context';
import { bindAction } from './actions/apply';
import { ACTIONS } from './actions/table';
import { moveSiteStep } from './siteSteps';
import type { CoreActions } from './types';


export function createCoreActions(ctx: StoreContext): CoreActions {
  const { get, update, gate } = ctx;

  const beginGesture = (label: string) =>
    update((draft, state) => {
      if (state.gesture !== null) return;
      draft.gesture = sealed({
        label,
        base: state.tree,
        synthesized: state.synthesizedPages.includes(state.activePageId),
        dirty: false,
      });
    });

  const endGesture = () =>
    update((draft, state) => {
      const gesture = state.gesture;
      if (gesture === null) return;
      draft.gesture = null;
      if (!gesture.dirty) return;
      dropRedo(draft, state, state.activePageId);
      draft.past = pushCapped(state.past, stepBetween(gesture.base, state.tree, gesture.synthesized));
      draft.future = sealedStack([]);
      draft.changeCount = state.changeCount + 1;
      stampPage(draft, state.activePageId);
    });

  return {
    beginGesture,
    endGesture,

    cancelGesture: () =>
      update((draft, state) => {
        const gesture = state.gesture;
        if (gesture === null) return;
        draft.gesture = null;
        setActiveTree(draft, state, gesture.base);
        setInvented(draft, state.activePageId, gesture.synthesized);
      }),

    undo: () =>
      update((draft, state) => {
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
        const redone =
          base === state.tree
            ? entry
            : { change: treeChange(target, state.tree), synthesized: { before: entry.synthesized.before, after: state.synthesizedPages.includes(page) } };
        draft.past = sealedStack(state.past.slice(0, -1));
        draft.future = pushCapped(state.future, redone);
        setActiveTree(draft, state, target);
        setInvented(draft, page, entry.synthesized.before);
      }),

    redo: () =>
      update((draft, state) => {
        const entry = state.future[state.future.length - 1];
        if (entry === undefined) return;
        if (entry.site !== undefined) {
          moveSiteStep(draft, state, entry, 'redo');
          return;
        }
        const page = state.activePageId;
        draft.future = sealedStack(state.future.slice(0, -1));
        draft.past = pushCapped(state.past, entry);
        setActiveTree(draft, state, acrossStep(state.tree, entry, 'redo'));
        setInvented(draft, page, entry.synthesized.after);
      }),

    clearHistory: () =>
      update((draft, state) => {
        // A site step the page forgets is forgotten by every page it reached, so none can take it back alone.
        const histories = new Histories(state);
        for (const entry of [...state.past, ...state.future]) if (entry.site !== undefined) histories.forget(entry.site);
        histories.commit(draft);
        if (state.past.length > 0) draft.past = sealedStack([]);
        if (state.future.length > 0) draft.future = sealedStack([]);
      }),

    canUndo: () => get().past.length > 0,
    canRedo: () => get().future.length > 0,

    select: (ids) =>
      update((draft) => {
        draft.selection = [...ids];
      }),

    toggleSelected: (id) =>
      update((draft, state) => {
        draft.selection = state.selection.includes(id)
          ? state.selection.filter((each) => each !== id)
          : [...state.selection, id];
      }),

    clearSelection: () =>
      update((draft, state) => {
        if (state.selection.length > 0) draft.selection = [];
      }),

    switchPage: (id: PageId) => {
      // Work done right before a switch stays undoable on the page it was done on.
      if (get().gesture !== null) endGesture();
      update((draft, state) => {
        if (id === state.activePageId || !hasOwn(state.pages, id)) return;
        enterPage(draft, state, id);
      });
    },

    loadSite: (site, trees) =>
      update((draft) => {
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
          // A home page the record does not list: a fresh tree keeps the mirror whole; autosave never
          // writes a page the site does not list.
          tree = sealed(createTree());
          setOwn(pages, active, tree);
        }
        draft.site = site;
        draft.pages = sealed(pages);
        draft.synthesizedPages = invented;
        draft.snippets = {};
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
      }),

    loadTree: (tree) =>
      update((draft, state) => {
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
      }),

    commitTree: (tree, label) => {
      const opened = get().gesture === null;
      if (opened) beginGesture(label);
      update((draft, state) => {
        if (state.gesture !== null) draft.gesture = sealed({ ...state.gesture, dirty: true });
        setActiveTree(draft, state, tree);
        setInvented(draft, state.activePageId, false);
      });
      if (opened) endGesture();
    },

    recordNaturalSizes: bindAction(ctx, ACTIONS.recordNaturalSizes),

    restorePageVersion: bindAction(ctx, ACTIONS.restorePageVersion),

    markPagesDirty: (ids) => update((draft) => addDirty(draft, ids)),

    touchAllPagesForTokenEdit: () =>
      update((draft, state) =>
        addDirty(
          draft,
          state.site.pages.map((page) => page.id),
        ),
      ),

    clearDirtyPages: (ids) =>
      update((draft, state) => {
        if (!state.dirtyPages.some((id) => ids.includes(id))) return;
        draft.dirtyPages = state.dirtyPages.filter((id) => !ids.includes(id));
      }),

    beginLoadGate: () => {
      gate.up = true;
      gate.queue = [];
    },

    endLoadGate: () => {
      gate.up = false;
      const held = gate.queue;
      gate.queue = [];
      for (const intent of held) intent();
    },

    registerSnippet: (record: SnippetV2) =>
      update((draft, state) => {
        // A plain copy, not a write through the draft: an id read from outside stays an own key.
        const snippets = copyRecord(state.snippets);
        setOwn(snippets, record.id, record);
        draft.snippets = snippets;
      }),

    snippetRegistry: () => get().snippets,
  };
}
