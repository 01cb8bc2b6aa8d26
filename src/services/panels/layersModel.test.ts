import { describe, expect, it } from 'vitest';

import { dropTargetFor, moveElement } from '../../ir/move';
import { blockerText } from '../../ir/requirements';
import { buildTree } from '../../ir/testSupport';
import type { ElementTree } from '../../ir/types';
import { findElement } from '../../ir/walk';
import {
  deletedSentence,
  flattenRows,
  liftedIndex,
  rowWindow,
  POPOVER_HEIGHT,
  POPOVER_WIDTH,
  popoverPosition,
  zoneForDrop,
} from './layersModel';

const kids = (tree: ElementTree, id: string) => findElement(tree, id)!.children;

describe('liftedIndex', () => {
  // root: [section [text, button], text, image]
  const tree = buildTree([['section', ['text', 'button']], 'text', 'image']);
  const [sec, txt, img] = kids(tree, tree.root);
  const [inner] = kids(tree, sec);
  const rows: Array<[string, string, string, number, number]> = [
    ['a sibling dropped after itself, further down', sec, tree.root, 3, 2],
    ['a sibling dropped right after itself (no change)', sec, tree.root, 1, 0],
    ['a sibling dropped before itself', img, tree.root, 0, 0],
    ['a sibling dropped at its own index', txt, tree.root, 1, 1],
    ['an element moving into another parent', inner, tree.root, 2, 2],
    ['an element moving into a container it is not in', txt, sec, 1, 1],
    ['an unknown element', 'el-none', tree.root, 2, 2],
  ];
  it.each(rows)('%s', (_label, id, parent, index, expected) => {
    expect(liftedIndex(tree, id, parent, index)).toBe(expected);
  });

  it('makes a drop on the top quarter of the next row a no-op and a drop below that row a real move', () => {
    // Dropping the section on the top edge of the text just below it leaves the order as it is.
    const before = dropTargetFor(tree, txt, 'edge-before');
    const same = moveElement(tree, sec, before.parentId, liftedIndex(tree, sec, before.parentId, before.index));
    expect(kids(same, tree.root)).toEqual([sec, txt, img]);
    // Dropping it on the bottom edge of the image moves it to the end.
    const after = dropTargetFor(tree, img, 'edge-after');
    const moved = moveElement(tree, sec, after.parentId, liftedIndex(tree, sec, after.parentId, after.index));
    expect(kids(moved, tree.root)).toEqual([txt, img, sec]);
  });
});

describe('zoneForDrop', () => {
  it.each([
    [100, 100, 40, 'edge-before'],
    [109.9, 100, 40, 'edge-before'],
    [110, 100, 40, 'body'],
    [130, 100, 40, 'body'],
    [130.1, 100, 40, 'edge-after'],
    [140, 100, 40, 'edge-after'],
    [100, 100, 0, 'body'],
    [100, 100, Number.NaN, 'body'],
  ] as const)('y %s over a row at %s of height %s is %s', (y, top, height, zone) => {
    expect(zoneForDrop(y, top, height)).toBe(zone);
  });
});

describe('popoverPosition', () => {
  const window = { width: 1200, height: 800 };
  it.each([
    ['below when it fits below', { top: 100, bottom: 120, right: 500 }, window, { top: 120, left: 280 }],
    ['below when it just fits', { top: 440, bottom: 460, right: 500 }, window, { top: 460, left: 280 }],
    [
      'above when it fits only above',
      { top: 600, bottom: 620, right: 500 },
      window,
      { top: 260, left: 280, above: true },
    ],
    ['left edge clamped to 0', { top: 100, bottom: 120, right: 100 }, window, { top: 120, left: 0 }],
    ['right edge kept inside the window', { top: 100, bottom: 120, right: 1500 }, window, { top: 120, left: 980 }],
    // Neither fits: the popover is pinned to the window's bottom edge, inside the window.
    [
      'neither: pinned to the bottom',
      { top: 300, bottom: 320, right: 500 },
      { width: 1200, height: 500 },
      { top: 160, left: 280 },
    ],
    // A window shorter than the popover: its top stays visible.
    [
      'neither, in a short window: pinned to the top',
      { top: 100, bottom: 120, right: 500 },
      { width: 1200, height: 300 },
      { top: 0, left: 280 },
    ],
  ])('%s', (_label, trigger, viewport, expected) => {
    const at = popoverPosition(trigger, viewport);
    expect(at).toEqual(expected);
    expect(at.top).toBeGreaterThanOrEqual(0);
    expect(at.left).toBeGreaterThanOrEqual(0);
    if (viewport.height >= POPOVER_HEIGHT) expect(at.top + POPOVER_HEIGHT).toBeLessThanOrEqual(viewport.height);
    if (viewport.width >= POPOVER_WIDTH) expect(at.left + POPOVER_WIDTH).toBeLessThanOrEqual(viewport.width);
  });
});

describe('flattenRows', () => {
  const tree = buildTree([['section', ['text', ['div', ['button']]]], 'image']);
  const [sec, img] = kids(tree, tree.root);
  const [txt, box] = kids(tree, sec);
  const [btn] = kids(tree, box);

  it('walks depth first with depths, and skips the children of a folded element', () => {
    expect(flattenRows(tree, {}).map((r) => [r.id, r.depth])).toEqual([
      [tree.root, 0],
      [sec, 1],
      [txt, 2],
      [box, 2],
      [btn, 3],
      [img, 1],
    ]);
    expect(flattenRows(tree, { [sec]: true }).map((r) => r.id)).toEqual([tree.root, sec, img]);
    expect(flattenRows(tree, { [tree.root]: true }).map((r) => r.id)).toEqual([tree.root]);
  });

  it('ends on a damaged tree that lists an element twice', () => {
    const root = findElement(tree, tree.root)!;
    const damaged = { ...tree, elements: tree.elements.set(tree.root, { ...root, children: [...root.children, sec] }) };
    expect(flattenRows(damaged, {}).map((r) => r.id)).toEqual([tree.root, sec, txt, box, btn, img]);
  });
});

describe('sentences', () => {
  it('names the deleted element and what was inside it', () => {
    expect(deletedSentence('Hero', 3)).toBe('“Hero” and the 3 elements inside it were deleted.');
    expect(deletedSentence('Hero', 1)).toBe('“Hero” and the 1 element inside it were deleted.');
    expect(deletedSentence('Text', 0)).toBe('“Text” was deleted.');
  });

  it('names each blocking role and the elements that still want it', () => {
    const owner = (elementName: string, satisfied: boolean) =>
      ({ elementName, satisfied, elementId: 'x', snippetId: null }) as never;
    expect(
      blockerText([
        { role: 'cookie-consent', owners: [owner('Banner', true), owner('Map', false), owner('Video', false)] },
        { role: 'analytics', owners: [owner('Tracker', true), owner('Shop', false)] },
      ]),
    ).toBe(
      'This cannot be removed. cookie-consent is still required by Map, Video. analytics is still required by Shop.',
    );
  });
});

describe('rowWindow', () => {
  it.each([
    ['the top of a long list', 0, 260, 26, 1000, { start: 0, end: 40 }],
    ['scrolled into the middle', 2600, 2860, 26, 1000, { start: 70, end: 140 }],
    ['near the end', 25740, 26000, 26, 1000, { start: 960, end: 1000 }],
    ['a view above the list (the list further down the rail)', -400, -100, 26, 1000, { start: 0, end: 30 }],
    ['a short list', 0, 500, 26, 5, { start: 0, end: 5 }],
    ['no row height yet', 0, 10, 0, 100, { start: 0, end: 40 }],
  ])('%s', (_what, top, bottom, height, count, expected) => {
    expect(rowWindow(top, bottom, height, count)).toEqual(expected);
  });
});
