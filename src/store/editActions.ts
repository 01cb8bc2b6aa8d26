// The element actions of the active page: insert, place, duplicate, remove, rename, move, regions, style
// and state writes, publishing, apply-to-children, parameters and props, anchors, kinds and layout, and the
// two drag gestures. Each runs a pure tree operation on the committed tree and hands the result to the
// commit path; a result identical to the input commits nothing. The plain edits, inserting, duplicating and
// naming a region are built from the action records of `actions/`; the rest still build their answers here.

import { convertKind, setAnchor } from '../ir/convert';
import { freeBoxAnchor } from '../ir/freebox';
import { canNest, createElement, withElements } from '../ir/insert';
import { defaultParamsFor, placeSnippetIn, planPlacement, type RemoveOutcome } from '../ir/place';
import type { Element, ElementId } from '../ir/types';
import { findElement } from '../ir/walk';
import {
  APPLY_IN_PROGRESS_REFUSAL,
  APPLY_NOTHING_SELECTED_REFUSAL,
  applyToChildrenIn,
  emptyApplyReport,
} from './applyToChildren';
import { commitActive, gated, type StoreContext } from './context';
import { regionRefusal } from './editRules';
import { bindAction } from './actions/apply';
import { ACTIONS } from './actions/table';
import { createGestureEdits } from './gestureEdits';
import { LOAD_GATE_HELD_NOTICE } from './notices';
import type { ApplyToChildrenReport, EditActions, InsertOutcome, PlaceOutcome, PlaceRequest } from './types';
import { rememberPlacementsIn } from './workspaceActions';

const EMPTY_PLAN = () => ({ missing: [], hostProvided: [], conflicts: [] });

export function createEditActions(ctx: StoreContext): EditActions {
  const { get, update } = ctx;

  /** Runs `body` inside a gesture, opening one (and closing it) only when none is open. */
  const withGesture = <R>(label: string, body: () => R): R => {
    const opened = get().gesture === null;
    if (opened) get().beginGesture(label);
    try {
      return body();
    } finally {
      if (opened) get().endGesture();
    }
  };

  const setParamsBag = bindAction(ctx, ACTIONS.setParams);

  const insert = bindAction(ctx, ACTIONS.tryInsertElement);
  const removeElement = bindAction(ctx, ACTIONS.removeElement);
  const duplicateElement = bindAction(ctx, ACTIONS.duplicateElement);
  const setElementRegion = bindAction(ctx, ACTIONS.setElementRegion);

  const insertFreeBox = (parent: ElementId, index?: number): InsertOutcome => {
    let outcome: InsertOutcome = { id: null, refused: '' };
    update((draft, state) => {
      if (findElement(state.tree, parent) === null) {
        outcome = { id: null, refused: `${parent} is not in the tree.` };
        return;
      }
      const created = createElement(state.tree, parent, 'div', index);
      if (created.refused !== null) {
        outcome = { id: null, refused: created.refused };
        return;
      }
      const tree = setAnchor(convertKind(created.tree, created.id, 'anchored'), created.id, freeBoxAnchor());
      commitActive(draft, state, tree);
      draft.selection = [created.id];
      rememberPlacementsIn(draft, state, tree, [created.id]);
      outcome = { id: created.id, refused: '' };
    });
    return outcome;
  };

  const placeSnippet = (request: PlaceRequest): PlaceOutcome => {
    const before = get();
    const plan = planPlacement(before.tree, before.snippets, request.snippet);
    // Registered even when the placement is then refused: the plan was computed against it.
    get().registerSnippet(request.snippet);
    let outcome: InsertOutcome = { id: null, refused: '' };
    withGesture('place snippet', () =>
      update((draft, state) => {
        if (findElement(state.tree, request.parentId) !== null) {
          const region = regionRefusal(state.tree, state.snippets, request.parentId, request.region);
          if (region !== null) {
            outcome = { id: null, refused: region };
            return;
          }
        }
        const placed = placeSnippetIn(state.tree, {
          snippet: request.snippet,
          parentId: request.parentId,
          index: request.index,
          name: request.name,
          accept: request.accept,
          registry: state.snippets,
        });
        if (placed.id === null) {
          outcome = { id: null, refused: placed.refused };
          return;
        }
        let tree = placed.tree;
        if (request.region !== undefined && request.region !== '') {
          const element = findElement(tree, placed.id) as Element;
          tree = withElements(tree, [{ ...element, region: request.region } as Element]);
        }
        commitActive(draft, state, tree);
        draft.selection = [placed.id];
        outcome = { id: placed.id, refused: '' };
      }),
    );
    return { ...outcome, plan, blockers: [] };
  };

  const applyToChildren = (ids: readonly ElementId[], options = {}): ApplyToChildrenReport => {
    if (get().gesture !== null) return emptyApplyReport(APPLY_IN_PROGRESS_REFUSAL);
    if (ids.length === 0) return emptyApplyReport(APPLY_NOTHING_SELECTED_REFUSAL);
    let report = emptyApplyReport('');
    withGesture('apply to children', () =>
      update((draft, state) => {
        const applied = applyToChildrenIn(state.tree, ids, options);
        report = applied.report;
        commitActive(draft, state, applied.tree);
      }),
    );
    return report;
  };

  const heldInsert = (): InsertOutcome => ({ id: null, refused: LOAD_GATE_HELD_NOTICE });
  const heldRemoval = (): RemoveOutcome => ({ tree: get().tree, removed: false, blockers: [] });

  return {
    insertElement: gated(
      ctx,
      () => get().insertElement,
      (parent, type, index, overrides) => insert(parent, type, index, overrides).id,
      () => null,
    ),
    tryInsertElement: gated(ctx, () => get().tryInsertElement, insert, heldInsert),
    insertFreeBox: gated(ctx, () => get().insertFreeBox, insertFreeBox, heldInsert),
    placeSnippet: gated(ctx, () => get().placeSnippet, placeSnippet, () => ({
      ...heldInsert(),
      plan: EMPTY_PLAN(),
      blockers: [],
    })),
    satisfyDependency: bindAction(ctx, ACTIONS.satisfyDependency),
    duplicateElement: gated(ctx, () => get().duplicateElement, duplicateElement, () => null),

    removeElement: (id) => {
      removeElement(id);
    },
    removeElementKeepingBindings: gated(ctx, () => get().removeElementKeepingBindings, bindAction(ctx, ACTIONS.removeElementKeepingBindings), heldRemoval),
    tryRemoveElement: gated(ctx, () => get().tryRemoveElement, bindAction(ctx, ACTIONS.tryRemoveElement), heldRemoval),

    renameElement: bindAction(ctx, ACTIONS.renameElement),
    moveElement: bindAction(ctx, ACTIONS.moveElement),
    setElementRegion: gated(ctx, () => get().setElementRegion, setElementRegion, () => ({
      ok: false,
      refused: LOAD_GATE_HELD_NOTICE,
    })),

    setStyle: bindAction(ctx, ACTIONS.setStyle),
    setStateStyle: bindAction(ctx, ACTIONS.setStateStyle),
    clearState: bindAction(ctx, ACTIONS.clearState),
    setPublishedProperty: bindAction(ctx, ACTIONS.setPublishedProperty),
    applyToChildren: gated(ctx, () => get().applyToChildren, applyToChildren, () =>
      emptyApplyReport(LOAD_GATE_HELD_NOTICE),
    ),

    setParams: setParamsBag,
    setParam: bindAction(ctx, ACTIONS.setParam),
    resetParams: (id, record) => withGesture('reset snippet parameters', () => setParamsBag(id, defaultParamsFor(record))),
    setMobileParams: bindAction(ctx, ACTIONS.setMobileParams),
    setProps: bindAction(ctx, ACTIONS.setProps),

    setAnchor: bindAction(ctx, ACTIONS.setAnchor),
    setAnchorStrategy: bindAction(ctx, ACTIONS.setAnchorStrategy),
    convertKind: bindAction(ctx, ACTIONS.convertKind),
    setLayout: bindAction(ctx, ACTIONS.setLayout),
    setMobileEnabled: bindAction(ctx, ACTIONS.setMobileEnabled),
    canNest: (parent, child) => canNest(get().tree, parent, child),

    ...createGestureEdits(ctx, withGesture),
  };
}
