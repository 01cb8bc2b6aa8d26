// The element actions that answer more than a tree: inserting (the new id, or the sentence that refused it),
// duplicating (the copy's id) and naming a region. Each selects what it made, as the canvas expects.

import { cloneSubtreeInto } from '../../ir/clone';
import { createElement, withElements, type ElementOverrides } from '../../ir/insert';
import type { Element, ElementId, ElementType } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { regionRefusal } from '../editRules';
import type { InsertOutcome, RegionOutcome } from '../types';
import type { ActionRecord } from './record';

const refusedInsert = (refused: string) => ({ refused, result: { id: null, refused } });

export const tryInsertElement: ActionRecord<[ElementId, ElementType, number?, ElementOverrides?], InsertOutcome> = {
  name: 'tryInsertElement',
  capture: 'step',
  run: (view, parent, type, index, overrides = {}) => {
    if (findElement(view.tree, parent) === null) return refusedInsert(`${parent} is not in the tree.`);
    const region = regionRefusal(view.tree, view.snippets, parent, overrides.region);
    if (region !== null) return refusedInsert(region);
    const created = createElement(view.tree, parent, type, index, overrides);
    if (created.refused !== null) return refusedInsert(created.refused);
    return { tree: created.tree, selection: [created.id], result: { id: created.id, refused: '' } };
  },
};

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
      return refuse(`The parent of ${element.name} (${element.id}) is not in the tree, so its region cannot be confirmed.`);
    }
    const wanted = region === '' ? null : region;
    const refusal = regionRefusal(tree, view.snippets, element.parent, wanted);
    if (refusal !== null) return refuse(refusal);
    const ok = { ok: true, refused: '' };
    if ((element.region ?? null) === wanted) return { tree, result: ok };
    const next = { ...element } as Element;
    if (wanted === null) delete next.region;
    else next.region = wanted;
    return { tree: withElements(tree, [next]), result: ok };
  },
};

export const ELEMENT_ACTIONS = { tryInsertElement, duplicateElement, setElementRegion };
