// The layers panel's and the element menu's pure pieces: the visible rows, the badge, the drop zone of a row,
// the index a reorder lands at, where the menu's popover goes, and the sentences of a deletion.

import type { PointerZone } from '../../ir/move';
import { EDGE_BAND_FRACTION } from '../../ir/move';
import type { Element, ElementId, ElementTree, ElementType } from '../../ir/types';
import { findElement, subtreeOrder } from '../../ir/walk';
import type { IconName } from '../marks/iconNames';

export const LAYER_DRAG_MIME = 'application/x-quindel-layer';
export const INDENT_PX = 14;
export const POPOVER_WIDTH = 220;
export const POPOVER_HEIGHT = 340;

export const ELEMENT_ICONS: Readonly<Record<ElementType, IconName>> = {
  div: 'box',
  section: 'layout-2',
  nav: 'compass',
  header: 'layout-navbar',
  footer: 'layout-bottombar',
  main: 'rectangle',
  text: 'typography',
  button: 'hand-click',
  image: 'photo',
  list: 'list',
  form: 'forms',
  snippet: 'puzzle',
  divider: 'minus',
  icon: 'star',
  video: 'video',
  link: 'link',
};

export interface LayerRowData {
  id: ElementId;
  element: Element;
  depth: number;
}

/**
 * Depth-first from the root in child order, each element once; the children of a collapsed element are not
 * visited. An element met a second time (a damaged tree listing it twice) is skipped, so the walk ends.
 */
export function flattenRows(tree: ElementTree, collapsed: Readonly<Record<string, boolean>>): LayerRowData[] {
  const rows: LayerRowData[] = [];
  const seen = new Set<string>();
  const stack: Array<{ id: string; depth: number }> = [{ id: tree.root, depth: 0 }];
  while (stack.length > 0) {
    const { id, depth } = stack.pop()!;
    if (seen.has(id)) continue;
    const element = findElement(tree, id);
    if (element === null) continue;
    seen.add(id);
    rows.push({ id: element.id, element, depth });
    if (collapsed[id] === true) continue;
    for (let i = element.children.length - 1; i >= 0; i -= 1) stack.push({ id: element.children[i], depth: depth + 1 });
  }
  return rows;
}

export interface RowWindow {
  start: number;
  end: number;
}

/** Rows rendered beyond each edge of the view, so that a step of the keyboard or the wheel lands on a row. */
export const OVERSCAN_ROWS = 30;

/**
 * The rows to render, [start, end), for a view from `top` to `bottom` pixels measured from the list's own top,
 * with `overscan` rows more on each side.
 */
export function rowWindow(
  top: number,
  bottom: number,
  rowHeight: number,
  count: number,
  overscan = OVERSCAN_ROWS,
): RowWindow {
  const height = rowHeight > 0 ? rowHeight : 1;
  const first = Math.floor(Math.max(0, top) / height);
  const last = Math.ceil(Math.max(0, bottom) / height);
  const start = Math.max(0, Math.min(count, first - overscan));
  return { start, end: Math.max(start, Math.min(count, last + overscan)) };
}

export function badgeFor(element: Element): string {
  if (element.kind !== 'anchored') return 'flow';
  const strategy = element.anchor?.strategy;
  return strategy ? `anchored · ${strategy}` : 'anchored · no strategy yet';
}

/** The zone of a pointer over a row: its top and bottom quarters are edges; a row of no height is all body. */
export function zoneForDrop(pointerY: number, rowTop: number, rowHeight: number): PointerZone {
  if (!(rowHeight > 0)) return 'body';
  const offset = (pointerY - rowTop) / rowHeight;
  if (offset < EDGE_BAND_FRACTION) return 'edge-before';
  if (offset > 1 - EDGE_BAND_FRACTION) return 'edge-after';
  return 'body';
}

/**
 * The index a drop target names counts the dragged element where it stands; the move counts without it. When
 * the element already sits in that parent before the index, the index drops by one.
 */
export function liftedIndex(tree: ElementTree, id: string, parentId: string, index: number): number {
  const element = findElement(tree, id);
  const parent = findElement(tree, parentId);
  if (element === null || parent === null || element.parent !== parentId) return index;
  const position = parent.children.indexOf(element.id);
  return position >= 0 && position < index ? index - 1 : index;
}

export interface TriggerRect {
  top: number;
  bottom: number;
  right: number;
}

/**
 * The popover's box (its top-left corner) in the window: below the trigger when it fits there, else above it
 * when it fits there (marked `above`: a shorter menu is drawn at the box's bottom, against the trigger); when it
 * fits neither, pinned to the window's bottom edge (or its top, in a window shorter than the popover) so that as
 * much of it as possible stays inside.
 */
export function popoverPosition(
  trigger: TriggerRect,
  viewport: { width: number; height: number },
): { top: number; left: number; above?: true } {
  const left = Math.max(0, Math.min(trigger.right - POPOVER_WIDTH, viewport.width - POPOVER_WIDTH));
  if (trigger.bottom + POPOVER_HEIGHT <= viewport.height) return { top: trigger.bottom, left };
  if (trigger.top - POPOVER_HEIGHT >= 0) return { top: trigger.top - POPOVER_HEIGHT, left, above: true };
  return { top: Math.max(0, viewport.height - POPOVER_HEIGHT), left };
}

/** The number of elements below `id` in its subtree. */
export function descendantCount(tree: ElementTree, id: string): number {
  return Math.max(0, subtreeOrder(tree, id).length - 1);
}

export function deletedSentence(name: string, descendants: number): string {
  if (descendants <= 0) return `“${name}” was deleted.`;
  return `“${name}” and the ${descendants} ${descendants === 1 ? 'element' : 'elements'} inside it were deleted.`;
}
