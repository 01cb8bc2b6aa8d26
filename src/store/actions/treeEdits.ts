// The plain edits of the active page as action records: each is a pure tree operation, kept as one undo step,
// and an answer identical to the tree it was given records nothing.

import { convertKind, setAnchor, setAnchorStrategy } from '../../ir/convert';
import { clearState, renameElement, setLayout, setMobileEnabled, type StyleDeclarations } from '../../ir/edit';
import { withElements } from '../../ir/insert';
import { MOBILE_MAX_WIDTH_PX } from '../../ir/mobile';
import { moveElement } from '../../ir/move';
import { copyRecord, deepCopy, setOwn } from '../../ir/own';
import { satisfyRole } from '../../ir/requirements';
import type {
  AnchorState,
  AnchorStrategy,
  ContainerLayoutState,
  Element,
  ElementId,
  ElementKind,
  ElementState,
  ElementTree,
  ImageProps,
  JsonObject,
  JsonValue,
  MobileOverride,
} from '../../ir/types';
import { findElement } from '../../ir/walk';
import { jsonEqual, withPublished, writeStateStyle, writeStyle } from '../editRules';
import type { NaturalSize } from '../types';
import { treeEdit, type ActionRecord } from './record';

/** The tree with one element replaced by what `build` makes of it; null (or a missing element) keeps it. */
function writeElement(tree: ElementTree, id: ElementId, build: (element: Element) => Element | null): ElementTree {
  const element = findElement(tree, id);
  if (element === null) return tree;
  const next = build(element);
  return next === null ? tree : withElements(tree, [next]);
}

function withParams(tree: ElementTree, id: ElementId, params: JsonObject): ElementTree {
  return writeElement(tree, id, (element) =>
    jsonEqual(element.params ?? {}, params) ? null : ({ ...element, params: deepCopy(params) } as Element),
  );
}

const isSize = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value >= 0;

/** Sizes the preview reports for pictures: written into the page, but no user action, so kept in no step. */
export const recordNaturalSizes: ActionRecord<[readonly NaturalSize[]], void> = {
  name: 'recordNaturalSizes',
  capture: 'none',
  run: (view, sizes) => {
    const changed = new Map<string, Element>();
    for (const size of sizes) {
      if (typeof size?.id !== 'string' || !isSize(size.naturalWidth) || !isSize(size.naturalHeight)) continue;
      const element = changed.get(size.id) ?? findElement(view.tree, size.id);
      if (element === null || element.type !== 'image') continue;
      const props = element.props as ImageProps;
      if (props['natural-width'] === size.naturalWidth && props['natural-height'] === size.naturalHeight) continue;
      changed.set(size.id, {
        ...element,
        props: { ...props, 'natural-width': size.naturalWidth, 'natural-height': size.naturalHeight },
      } as Element);
    }
    return { tree: changed.size === 0 ? view.tree : withElements(view.tree, [...changed.values()]), result: undefined };
  },
};

export const TREE_EDITS = {
  recordNaturalSizes,
  satisfyDependency: treeEdit('satisfyDependency', (tree, role: string) => satisfyRole(tree, role)),
  renameElement: treeEdit('renameElement', (tree, id: ElementId, name: string) => renameElement(tree, id, name)),
  moveElement: treeEdit('moveElement', (tree, id: ElementId, parent: ElementId, index?: number) =>
    moveElement(tree, id, parent, index),
  ),
  setStyle: treeEdit('setStyle', (tree, id: ElementId, declarations: StyleDeclarations) =>
    writeStyle(tree, id, declarations),
  ),
  setStateStyle: treeEdit(
    'setStateStyle',
    (tree, id: ElementId, state: ElementState, declarations: StyleDeclarations) =>
      writeStateStyle(tree, id, state, declarations),
  ),
  clearState: treeEdit('clearState', (tree, id: ElementId, state: ElementState) => clearState(tree, id, state)),
  setPublishedProperty: treeEdit('setPublishedProperty', (tree, id: ElementId, property: string, published: boolean) =>
    withPublished(tree, id, property, published),
  ),
  setParams: treeEdit('setParams', (tree, id: ElementId, params: JsonObject) => withParams(tree, id, params)),
  setParam: treeEdit('setParam', (tree, id: ElementId, name: string, value: JsonValue) => {
    const element = findElement(tree, id);
    if (element === null) return tree;
    const params = copyRecord(element.params ?? {});
    setOwn(params, name, value);
    return withParams(tree, id, params);
  }),
  setMobileParams: treeEdit('setMobileParams', (tree, id: ElementId, params: JsonObject) =>
    writeElement(tree, id, (element) => {
      const mobile = element.mobile ?? { style: {}, maxWidth: MOBILE_MAX_WIDTH_PX };
      if (jsonEqual(mobile.params ?? {}, params)) return null;
      const next: MobileOverride = { ...mobile, params: deepCopy(params) };
      // An empty bag is no override: never stored as an empty object.
      if (Object.keys(params).length === 0) delete next.params;
      return { ...element, mobile: next } as Element;
    }),
  ),
  setProps: treeEdit('setProps', (tree, id: ElementId, props: Record<string, unknown>) =>
    writeElement(tree, id, (element) => {
      const merged = { ...element.props, ...deepCopy(props) };
      return jsonEqual(merged, element.props) ? null : ({ ...element, props: merged } as Element);
    }),
  ),
  setAnchor: treeEdit('setAnchor', (tree, id: ElementId, anchor: AnchorState) => setAnchor(tree, id, anchor)),
  setAnchorStrategy: treeEdit('setAnchorStrategy', (tree, id: ElementId, strategy: AnchorStrategy) =>
    setAnchorStrategy(tree, id, strategy),
  ),
  convertKind: treeEdit('convertKind', (tree, id: ElementId, target: ElementKind) => convertKind(tree, id, target)),
  setLayout: treeEdit('setLayout', (tree, id: ElementId, layout: ContainerLayoutState) => setLayout(tree, id, layout)),
  setMobileEnabled: treeEdit('setMobileEnabled', (tree, enabled: boolean) => setMobileEnabled(tree, enabled)),
};
