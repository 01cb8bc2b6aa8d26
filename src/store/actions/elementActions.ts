// The element actions that answer more than a tree: inserting (the new id, or the sentence that refused it),
// a free box, placing a snippet, duplicating (the copy's id), naming a region and applying values to
// children. Each selects what it made, as the canvas expects; the ones a landing load holds say what they
// answer meanwhile.

import type { SnippetRegistry, SnippetV2 } from '../../corpus/snippetRecord';
import { cloneSubtreeInto } from '../../ir/clone';
import { convertKind, setAnchor } from '../../ir/convert';
import { freeBoxAnchor } from '../../ir/freebox';
import { canNest, createElement, withElements, type ElementOverrides } from '../../ir/insert';
import { defaultParamsFor, placeSnippetIn, planPlacement } from '../../ir/place';
import { satisfyRole } from '../../ir/requirements';
import { copyRecord, setOwn } from '../../ir/own';
import { isRefused, NOT_REFUSED } from '../../ir/refusal';
import type { Element, ElementId, ElementTree, ElementType } from '../../ir/types';
import { findElement, treeOrder } from '../../ir/walk';
import {
  APPLY_IN_PROGRESS_REFUSAL,
  APPLY_NOTHING_SELECTED_REFUSAL,
  applyToChildrenIn,
  emptyApplyReport,
} from '../applyToChildren';
import { regionRefusal } from '../editRules';
import { LOAD_GATE_HELD_NOTICE } from '../notices';
import type {
  ApplyToChildrenOptions,
  ApplyToChildrenReport,
  InsertOutcome,
  PlaceOutcome,
  PlaceRequest,
  RegionOutcome,
} from '../types';
import { rememberedPart } from '../workspace';
import { reading, type ActionRecord } from './record';
import { TREE_EDITS } from './treeEdits';

const refusedInsert = (refused: string) => ({ refused, result: { id: null, refused } });
const heldInsert = (): InsertOutcome => ({ id: null, refused: LOAD_GATE_HELD_NOTICE });

export const tryInsertElement: ActionRecord<[ElementId, ElementType, number?, ElementOverrides?], InsertOutcome> = {
  name: 'tryInsertElement',
  capture: 'step',
  run: (view, parent, type, index, overrides = {}) => {
    if (findElement(view.tree, parent) === null) return refusedInsert(`${parent} is not in the tree.`);
    const region = regionRefusal(view.tree, view.snippets, parent, overrides.region);
    if (region !== null) return refusedInsert(region);
    const created = createElement(view.tree, parent, type, index, overrides);
    if (isRefused(created)) return refusedInsert(created.refused);
    return { tree: created.tree, selection: [created.id], result: { id: created.id, refused: NOT_REFUSED } };
  },
  held: heldInsert,
};

/** Inserting, answering the new id alone (null when refused). */
export const insertElement: ActionRecord<[ElementId, ElementType, number?, ElementOverrides?], ElementId | null> = {
  name: 'insertElement',
  capture: 'step',
  run: (view, ...args) => {
    const answer = tryInsertElement.run(view, ...args);
    return { ...answer, result: answer.result.id };
  },
  held: () => null,
};

export const insertFreeBox: ActionRecord<[ElementId, number?], InsertOutcome> = {
  name: 'insertFreeBox',
  capture: 'step',
  run: (view, parent, index) => {
    if (findElement(view.tree, parent) === null) return refusedInsert(`${parent} is not in the tree.`);
    const created = createElement(view.tree, parent, 'div', index);
    if (isRefused(created)) return refusedInsert(created.refused);
    const tree = setAnchor(convertKind(created.tree, created.id, 'anchored'), created.id, freeBoxAnchor());
    return {
      tree,
      selection: [created.id],
      ...rememberedPart(view, tree, [created.id]),
      result: { id: created.id, refused: NOT_REFUSED },
    };
  },
  held: heldInsert,
};

export const placeSnippet: ActionRecord<[PlaceRequest], PlaceOutcome> = {
  name: 'placeSnippet',
  capture: 'step',
  undoLabel: () => 'place snippet',
  run: (view, request) => {
    const plan = planPlacement(view.tree, view.snippets, request.snippet);
    // Registered even when the placement is then refused: the plan was computed against it.
    const snippets = copyRecord(view.snippets);
    setOwn(snippets, request.snippet.id, request.snippet);
    for (const companion of request.companions ?? []) setOwn(snippets, companion.id, companion);
    const refuse = (refused: string) => ({ snippets, result: { id: null, refused, plan, blockers: [] } });
    if (findElement(view.tree, request.parentId) !== null) {
      const region = regionRefusal(view.tree, snippets, request.parentId, request.region);
      if (region !== null) return refuse(region);
    }
    const placed = placeSnippetIn(view.tree, {
      snippet: request.snippet,
      parentId: request.parentId,
      index: request.index,
      name: request.name,
      accept: request.accept,
      registry: snippets,
    });
    if (placed.id === null) return refuse(placed.refused);
    let tree = placed.tree;
    if (request.region !== undefined && request.region !== '') {
      const element = findElement(tree, placed.id) as Element;
      tree = withElements(tree, [{ ...element, region: request.region } as Element]);
    }
    const companions = placeCompanions(tree, placed.id, request.companions ?? [], snippets);
    if (companions.refused !== '') return refuse(companions.refused);
    tree = companions.tree;
    return {
      snippets,
      tree,
      selection: [placed.id],
      result: { id: placed.id, refused: NOT_REFUSED, plan, blockers: [] },
    };
  },
  held: () => ({ ...heldInsert(), plan: { missing: [], hostProvided: [], conflicts: [] }, blockers: [] }),
};

/**
 * Places each needed record right after the placed element, in its parent, unless the page already holds
 * it; either way the need is then answered by an element on the page, so it lands satisfied.
 */
function placeCompanions(
  tree: ElementTree,
  placedId: ElementId,
  companions: readonly SnippetV2[],
  registry: SnippetRegistry,
): { tree: ElementTree; refused: string } {
  const placed = findElement(tree, placedId) as Element;
  const parentId = placed.parent as ElementId;
  let next = tree;
  let offset = 1;
  for (const companion of companions) {
    const onPage = treeOrder(next).some((element) => element.snippetId === companion.id);
    if (!onPage) {
      const index = (findElement(next, parentId) as Element).children.indexOf(placedId) + offset;
      const answer = placeSnippetIn(next, { snippet: companion, parentId, index, registry });
      if (answer.id === null) return { tree, refused: answer.refused };
      next = answer.tree;
      offset += 1;
    }
    next = satisfyRole(next, companion.id);
  }
  return { tree: next, refused: NOT_REFUSED };
}

export const duplicateElement: ActionRecord<[ElementId], ElementId | null> = {
  name: 'duplicateElement',
  capture: 'step',
  run: (view, id) => {
    const tree = view.tree;
    const unchanged = { tree, result: null };
    const element = findElement(tree, id);
    if (element === null || id === tree.root || element.parent === undefined) return unchanged;
    const parent = findElement(tree, element.parent);
    const position = parent === null ? -1 : parent.children.indexOf(element.id);
    if (parent === null || position < 0) return unchanged;
    const cloned = cloneSubtreeInto(tree, tree, id, parent.id, position + 1);
    if (cloned === null) return unchanged;
    const root = findElement(cloned.tree, cloned.rootId) as Element;
    return {
      tree: withElements(cloned.tree, [{ ...root, name: `${element.name} copy` } as Element]),
      selection: [cloned.rootId],
      result: cloned.rootId,
    };
  },
  held: () => null,
};

export const setElementRegion: ActionRecord<[ElementId, string | null], RegionOutcome> = {
  name: 'setElementRegion',
  capture: 'step',
  run: (view, id, region) => {
    const tree = view.tree;
    const refuse = (refused: string) => ({ refused, result: { ok: false, refused } });
    const element = findElement(tree, id);
    if (element === null) return refuse(`${id} is not in the tree, so it has no region to name.`);
    if (id === tree.root || element.parent === undefined) {
      return refuse(`${element.name} (${element.id}) is the page root, and no host record holds it.`);
    }
    if (findElement(tree, element.parent) === null) {
      return refuse(
        `The parent of ${element.name} (${element.id}) is not in the tree, so its region cannot be confirmed.`,
      );
    }
    const wanted = region === '' ? null : region;
    const refusal = regionRefusal(tree, view.snippets, element.parent, wanted);
    if (refusal !== null) return refuse(refusal);
    const ok = { ok: true, refused: NOT_REFUSED };
    if ((element.region ?? null) === wanted) return { tree, result: ok };
    const next = { ...element } as Element;
    if (wanted === null) delete next.region;
    else next.region = wanted;
    return { tree: withElements(tree, [next]), result: ok };
  },
  held: () => ({ ok: false, refused: LOAD_GATE_HELD_NOTICE }),
};

export const applyToChildren: ActionRecord<[readonly ElementId[], ApplyToChildrenOptions?], ApplyToChildrenReport> = {
  name: 'applyToChildren',
  capture: 'step',
  undoLabel: () => 'apply to children',
  run: (view, ids, options = {}) => {
    const refuse = (refused: string) => ({ refused, result: emptyApplyReport(refused) });
    if (view.gesture !== null) return refuse(APPLY_IN_PROGRESS_REFUSAL);
    if (ids.length === 0) return refuse(APPLY_NOTHING_SELECTED_REFUSAL);
    const applied = applyToChildrenIn(view.tree, ids, options);
    return { tree: applied.tree, result: applied.report };
  },
  held: () => emptyApplyReport(LOAD_GATE_HELD_NOTICE),
};

export const resetParams: ActionRecord<[ElementId, SnippetV2], void> = {
  name: 'resetParams',
  capture: 'step',
  undoLabel: () => 'reset snippet parameters',
  run: (view, id, record) => TREE_EDITS.setParams.run(view, id, defaultParamsFor(record)),
};

export const ELEMENT_ACTIONS = {
  insertElement,
  tryInsertElement,
  insertFreeBox,
  placeSnippet,
  duplicateElement,
  setElementRegion,
  applyToChildren,
  resetParams,
  canNest: reading('canNest', (view, parent: ElementId, child?: ElementId) => canNest(view.tree, parent, child)),
};
