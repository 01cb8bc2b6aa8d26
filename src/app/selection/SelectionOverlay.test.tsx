import userEvent from '@testing-library/user-event';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createTree } from '../../ir/insert';
import type { ElementId } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import type { FrameRect, LiveBoxDeclarations } from '../../services/canvas/bridgeMessages';
import { pressOn } from '../../services/shell/frameKeys';
import type { CanvasView } from '../../services/selection/overlayMath';
import { ElementMenu } from '../panels/ElementMenu';
import { POINTER_DRAG_DEATH_TIMEOUT_MS } from './pointerDrag';
import { SelectionOverlay, type DropHint } from './SelectionOverlay';

const state = () => projectStore.getState();
const FRAME = { width: 1000, height: 500 };

let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  state().loadTree(createTree());
  state().clearHistory();
  preview = { live: [], remeasured: 0 };
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

interface Shown {
  boxes: FrameRect[];
  view?: CanvasView;
  dropHint?: DropHint | null;
}

/** What the layer asked of the preview: the live boxes it sent and how often it asked for the boxes again. */
let preview: { live: Array<[string, LiveBoxDeclarations | null]>; remeasured: number };

function show({ boxes, view, dropHint = null }: Shown) {
  const selected = state().selection.map((id) => ({ id, alias: state().tree.elements.get(id)?.name ?? id }));
  act(() =>
    root.render(
      <SelectionOverlay
        selected={selected}
        boxes={boxes}
        view={view}
        dropHint={dropHint}
        tracked={null}
        frameSize={FRAME}
        previewLive={previewLive}
        remeasure={remeasure}
        elementMenu={ElementMenu}
      />,
    ),
  );
}
const previewLive = (id: string, box: LiveBoxDeclarations | null) => void preview.live.push([id, box]);
const remeasure = () => void (preview.remeasured += 1);

function pointer(target: EventTarget, type: string, x: number, y: number, extra: PointerEventInit = {}) {
  act(() => {
    target.dispatchEvent(
      new PointerEvent(type, {
        bubbles: true,
        cancelable: true,
        pointerId: 1,
        button: 0,
        clientX: x,
        clientY: y,
        ...extra,
      }),
    );
  });
}

const byName = (name: string) => {
  const found = [...host.querySelectorAll<HTMLElement>('[aria-label]')].find(
    (el) => el.getAttribute('aria-label') === name,
  );
  if (found === undefined) throw new Error(`no control named ${name}`);
  return found;
};

function sectionSelected(): ElementId {
  const id = state().insertElement(state().tree.root, 'section')!;
  state().select([id]);
  state().clearHistory();
  return id;
}

const styleOf = (id: ElementId) => ({ ...state().tree.elements.get(id)!.style });

describe('resize handles', () => {
  it('resizes from the captured box by the travel over the zoom, as one undo step', () => {
    const id = sectionSelected();
    // At zoom 2 the document box 100 x 50 at (10, 20) shows at origin (40, 30).
    show({
      boxes: [{ id, left: 60, top: 70, width: 200, height: 100 }],
      view: { origin: { left: 40, top: 30 }, zoom: 2 },
    });
    const east = byName(`Resize ${id} from the right`);
    pointer(east, 'pointerdown', 500, 300);
    expect(state().gesture?.label).toBe('resize right');
    expect(host.querySelector('.selection-marker')!.className).toContain('selection-dragging');
    pointer(east, 'pointermove', 510, 300);
    const afterTen = styleOf(id).width;
    // Every frame starts from the captured box: the same pointer place gives the same width.
    pointer(east, 'pointermove', 530, 300);
    pointer(east, 'pointermove', 510, 300);
    expect(styleOf(id).width).toBe(afterTen);
    expect(afterTen).toBe('6.563rem'); // 100 + 10 / 2 = 105 px
    pointer(east, 'pointerup', 510, 300);
    expect(state().gesture).toBeNull();
    expect(state().past).toHaveLength(1);
    expect(host.querySelector('.selection-marker')!.className).not.toContain('selection-dragging');
    act(() => state().undo());
    expect(styleOf(id).width).toBeUndefined();
  });

  it('arms a text element’s height on the first press and drags it on the next', () => {
    const id = state().insertElement(state().tree.root, 'text')!;
    state().select([id]);
    state().clearHistory();
    show({ boxes: [{ id, left: 0, top: 0, width: 200, height: 40 }] });
    const bottom = byName(`Resize ${id} from the bottom`);
    expect(bottom.getAttribute('aria-disabled')).toBe('true');
    expect(bottom.title).toBe('Click once to allow dragging this text element’s height');
    const before = state().tree;
    pointer(bottom, 'pointerdown', 100, 40);
    pointer(bottom, 'pointermove', 100, 60);
    pointer(bottom, 'pointerup', 100, 60);
    expect(state().tree).toBe(before);
    expect(byName(`Stop dragging the height of ${id}`).textContent).toBe('Height drag on');
    const armed = byName(`Resize ${id} from the bottom`);
    expect(armed.getAttribute('aria-disabled')).toBeNull();
    pointer(armed, 'pointerdown', 100, 40);
    pointer(armed, 'pointermove', 100, 60);
    pointer(armed, 'pointerup', 100, 60);
    expect(styleOf(id).height).toBe('3.75rem');
  });

  it('holds the width of an image when its width is locked, even from a corner', () => {
    const id = state().insertElement(state().tree.root, 'image')!;
    state().setStyle(id, { 'aspect-ratio': '2 / 1', width: '10rem' });
    state().select([id]);
    show({ boxes: [{ id, left: 0, top: 0, width: 160, height: 80 }] });
    act(() => byName(`Lock width of ${id}`).click());
    expect(byName(`Lock width of ${id}`).getAttribute('aria-pressed')).toBe('true');
    const corner = byName(`Resize ${id} from the bottom right`);
    pointer(corner, 'pointerdown', 160, 80);
    pointer(corner, 'pointermove', 200, 120);
    pointer(corner, 'pointerup', 200, 120);
    expect(styleOf(id).width).toBe('10rem');
    expect(styleOf(id).height).toBe('7.5rem');
    // Locking the height releases the width.
    act(() => byName(`Lock height of ${id}`).click());
    expect(byName(`Lock width of ${id}`).getAttribute('aria-pressed')).toBe('false');
  });

  it('nudges with the arrow keys along the axes the handle moves, one step per key', () => {
    const id = sectionSelected();
    show({ boxes: [{ id, left: 0, top: 0, width: 160, height: 80 }] });
    const east = byName(`Resize ${id} from the right`);
    const key = (k: string, shiftKey = false) =>
      act(() => {
        east.dispatchEvent(new KeyboardEvent('keydown', { key: k, shiftKey, bubbles: true, cancelable: true }));
      });
    key('ArrowDown');
    expect(state().past).toHaveLength(0);
    key('ArrowRight', true);
    expect(styleOf(id).width).toBe('10.625rem');
    expect(state().past).toHaveLength(1);
    // Presses faster than the preview reports the new box: each still adds its step to the last.
    key('ArrowRight');
    key('ArrowRight');
    expect(styleOf(id).width).toBe('10.75rem');
    expect(state().past).toHaveLength(3);
    // The reported box catches up; an undo ends the row, and the next press starts from the box shown.
    show({ boxes: [{ id, left: 0, top: 0, width: 172, height: 80 }] });
    act(() => state().undo());
    show({ boxes: [{ id, left: 0, top: 0, width: 171, height: 80 }] });
    key('ArrowLeft');
    expect(styleOf(id).width).toBe('10.625rem');
  });

  it('stops a drag when an undo closes its gesture: later moves write nothing', () => {
    const id = sectionSelected();
    state().setStyle(id, { width: '5rem' });
    show({ boxes: [{ id, left: 0, top: 0, width: 80, height: 80 }] });
    const east = byName(`Resize ${id} from the right`);
    pointer(east, 'pointerdown', 80, 40);
    pointer(east, 'pointermove', 120, 40);
    expect(styleOf(id).width).toBe('7.5rem');
    act(() => state().undo());
    expect(host.querySelector('.selection-marker')!.className).not.toContain('selection-dragging');
    const after = state().tree;
    pointer(east, 'pointermove', 200, 40);
    pointer(east, 'pointerup', 200, 40);
    expect(state().tree).toBe(after);
    expect(state().gesture).toBeNull();
  });

  it('ignores a second pointer while a drag runs', () => {
    const id = sectionSelected();
    show({ boxes: [{ id, left: 0, top: 0, width: 80, height: 80 }] });
    const east = byName(`Resize ${id} from the right`);
    const south = byName(`Resize ${id} from the bottom`);
    pointer(east, 'pointerdown', 80, 40);
    const before = state().tree;
    pointer(east, 'pointermove', 150, 40, { pointerId: 2 });
    pointer(south, 'pointerdown', 40, 80, { pointerId: 2 });
    pointer(south, 'pointermove', 40, 150, { pointerId: 2 });
    pointer(east, 'pointerup', 150, 40, { pointerId: 2 });
    expect(state().tree).toBe(before);
    expect(state().gesture?.label).toBe('resize right');
    pointer(east, 'pointermove', 96, 40);
    pointer(east, 'pointerup', 96, 40);
    expect(styleOf(id).width).toBe('6rem');
    expect(styleOf(id).height).toBeUndefined();
    expect(state().past).toHaveLength(1);
  });

  it('ends a drag that hears nothing for the death timeout, closing its gesture', () => {
    vi.useFakeTimers();
    const id = sectionSelected();
    show({ boxes: [{ id, left: 0, top: 0, width: 80, height: 80 }] });
    const east = byName(`Resize ${id} from the right`);
    pointer(east, 'pointerdown', 80, 40);
    pointer(east, 'pointermove', 96, 40);
    act(() => {
      vi.advanceTimersByTime(POINTER_DRAG_DEATH_TIMEOUT_MS - 1);
    });
    expect(state().gesture).not.toBeNull();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(state().gesture).toBeNull();
    expect(state().past).toHaveLength(1);
    const after = state().tree;
    pointer(east, 'pointermove', 200, 40);
    expect(state().tree).toBe(after);
  });

  it('closes the gesture when the marker goes away mid-drag, so later edits are steps of their own', () => {
    const id = sectionSelected();
    show({ boxes: [{ id, left: 0, top: 0, width: 80, height: 80 }] });
    const east = byName(`Resize ${id} from the right`);
    pointer(east, 'pointerdown', 80, 40);
    pointer(east, 'pointermove', 96, 40);
    show({ boxes: [] });
    expect(state().gesture).toBeNull();
    act(() => state().setStyle(id, { color: 'red' }));
    expect(state().past).toHaveLength(2);
  });
});

describe('the layer', () => {
  it('draws a marker only for what is selected, anchored or under the drop hint, with its label and badge', () => {
    const a = state().insertElement(state().tree.root, 'section')!;
    const b = state().insertElement(state().tree.root, 'section')!;
    const box = state().insertFreeBox(state().tree.root).id!;
    state().select([a]);
    show({
      boxes: [
        { id: a, left: 0, top: 40, width: 10, height: 10 },
        { id: b, left: 0, top: 60, width: 10, height: 10 },
        { id: box, left: 0, top: 80, width: 10, height: 10 },
        { id: 'gone', left: 0, top: 0, width: 10, height: 10 },
      ],
      dropHint: { targetId: b, parentId: b, index: 0, disposition: 'nest', zone: 'body' },
    });
    const markers = [...host.querySelectorAll('[data-testid=selection-marker]')].map((m) =>
      m.getAttribute('data-el-id'),
    );
    expect(markers).toEqual([a, b, box]);
    expect(host.querySelector('[data-testid=selection-label]')!.textContent).toBe(
      `${a} · ${state().tree.elements.get(a)!.name}`,
    );
    expect(byName('Anchored element, scale below the breakpoint').textContent).toBe('Anchored · scale');
    expect(host.querySelector('[data-testid=drop-hint]')!.textContent).toBe('Nest inside');
    show({
      boxes: [{ id: b, left: 0, top: 60, width: 10, height: 10 }],
      dropHint: { targetId: b, parentId: state().tree.root, index: 1, disposition: 'reorder', zone: 'edge-before' },
    });
    expect(host.querySelector('[data-testid=drop-hint]')!.textContent).toBe('Insert before');
    show({
      boxes: [{ id: b, left: 0, top: 60, width: 10, height: 10 }],
      dropHint: { targetId: b, parentId: state().tree.root, index: 2, disposition: 'reorder', zone: 'body' },
    });
    expect(host.querySelector('[data-testid=drop-hint]')!.textContent).toBe('Insert after');
  });

  it('clears a selection of two with Escape, but not one, nor while typing', () => {
    const a = state().insertElement(state().tree.root, 'section')!;
    const b = state().insertElement(state().tree.root, 'section')!;
    show({ boxes: [] });
    const escape = (target: EventTarget) =>
      act(() => {
        target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      });
    state().select([a]);
    escape(window);
    expect(state().selection).toEqual([a]);
    state().select([a, b]);
    const input = document.createElement('input');
    document.body.appendChild(input);
    escape(input);
    expect(state().selection).toEqual([a, b]);
    input.remove();
    escape(window);
    expect(state().selection).toEqual([]);
  });

  it('moves the anchored selection with snapping to the other boxes and shows the guide', () => {
    const root = state().tree.root;
    const a = state().insertElement(root, 'section')!;
    state().convertKind(a, 'anchored');
    state().setAnchor(a, {
      ...state().tree.elements.get(a)!.anchor!,
      left: '100px',
      top: '100px',
      width: '50px',
      height: '50px',
    });
    const other = state().insertElement(root, 'section')!;
    state().select([a]);
    state().clearHistory();
    show({
      boxes: [
        { id: a, left: 100, top: 100, width: 50, height: 50 },
        { id: other, left: 300, top: 400, width: 100, height: 20 },
      ],
    });
    const grip = byName('Move the selection, anchored elements included');
    pointer(grip, 'pointerdown', 110, 90);
    // 197 px right would put the left edge at 297: within 6 px of the other's 300, so it snaps there.
    pointer(grip, 'pointermove', 307, 90 + 20);
    const anchor = state().tree.elements.get(a)!.anchor!;
    expect([anchor.left, anchor.top]).toEqual(['300px', '120px']);
    expect(host.querySelectorAll('[data-testid=move-guide]')).toHaveLength(1);
    pointer(grip, 'pointerup', 307, 110);
    expect(host.querySelectorAll('[data-testid=move-guide]')).toHaveLength(0);
    expect(state().past).toHaveLength(1);
    act(() => state().undo());
    expect(state().tree.elements.get(a)!.anchor!.left).toBe('100px');
  });
});

describe('free-box gestures', () => {
  function freeBox(left = '10vw', top = '10vh') {
    const id = state().insertFreeBox(state().tree.root).id!;
    state().setAnchor(id, { ...state().tree.elements.get(id)!.anchor!, left, top, width: '20vw', height: '20vh' });
    return id;
  }

  const marker = () => host.querySelector<HTMLElement>('.selection-marker')!;
  const drawnAt = () => [marker().style.left, marker().style.top, marker().getAttribute('data-live')];

  it('selects the box on an edge press without Ctrl, and moves it with Ctrl through the engine, showing the hits', () => {
    const other = freeBox('60vw', '60vh');
    const id = freeBox();
    state().select([id, other]);
    state().clearHistory();
    show({ boxes: [{ id, left: 100, top: 50, width: 200, height: 100 }] });
    const edge = byName(`Move the free box ${id} from its top edge`);
    pointer(edge, 'pointerdown', 150, 50);
    expect(state().selection).toEqual([id]);
    expect(state().gesture).toBeNull();
    show({ boxes: [{ id, left: 100, top: 50, width: 200, height: 100 }] });
    const left = byName(`Move the free box ${id} from its left edge`);
    pointer(left, 'pointerdown', 100, 100, { ctrlKey: true });
    expect(state().gesture?.label).toBe('move free box');
    const before = state().tree;
    // 395 px right is 39.5 vw: the left edge lands at 49.5vw, 0.5 from the viewport middle, and snaps to it.
    pointer(left, 'pointermove', 495, 100, { ctrlKey: true });
    const chips = [...host.querySelectorAll('[data-testid=snap-hit]')].map((h) => h.textContent);
    expect(chips).toContain('Viewport middle');
    // The step is shown, on the marker and in the preview, and not written: nothing drawn from the tree redraws.
    expect(state().tree).toBe(before);
    expect(drawnAt()).toEqual(['500px', '50px', 'true']);
    expect(preview.live.at(-1)).toEqual([id, { left: '50vw', top: '10vh', width: '20vw', height: '20vh' }]);
    pointer(left, 'pointerup', 495, 100);
    const anchor = state().tree.elements.get(id)!.anchor!;
    expect([anchor.left, anchor.top, anchor.width, anchor.height]).toEqual(['50vw', '10vh', '20vw', '20vh']);
    expect(host.querySelectorAll('[data-testid=snap-hit]')).toHaveLength(0);
    expect(state().past).toHaveLength(1);
    expect(state().gesture).toBeNull();
    // Dropped, the marker stays where the drop put it until the preview reports its boxes again, which it is
    // asked for; then it is drawn from them.
    expect(preview.remeasured).toBe(1);
    expect(drawnAt()).toEqual(['500px', '50px', 'true']);
    show({ boxes: [{ id, left: 500, top: 50, width: 200, height: 100 }] });
    expect(drawnAt()).toEqual(['500px', '50px', null]);
    show({ boxes: [{ id, left: 100, top: 50, width: 200, height: 100 }] });
    expect(drawnAt()).toEqual(['100px', '50px', null]);
    act(() => state().undo());
    expect(state().tree.elements.get(id)!.anchor!.left).toBe('10vw');
  });

  it('moves exactly with the pointer and shows no hits when its snapping is off', () => {
    const id = freeBox();
    state().setProps(id, { snap: false });
    state().select([id]);
    show({ boxes: [{ id, left: 100, top: 50, width: 200, height: 100 }] });
    const left = byName(`Move the free box ${id} from its left edge`);
    pointer(left, 'pointerdown', 100, 100, { ctrlKey: true });
    pointer(left, 'pointermove', 495, 100, { ctrlKey: true });
    expect(preview.live.at(-1)?.[1]?.left).toBe('49.5vw');
    expect(host.querySelectorAll('[data-testid=snap-hit]')).toHaveLength(0);
    pointer(left, 'pointerup', 495, 100);
    expect(state().tree.elements.get(id)!.anchor!.left).toBe('49.5vw');
  });

  it('writes nothing when an undo stops the drag, and puts the preview and the marker back', () => {
    const id = freeBox();
    state().select([id]);
    state().setStyle(id, { color: 'red' });
    const before = state().past.length;
    show({ boxes: [{ id, left: 100, top: 50, width: 200, height: 100 }] });
    const left = byName(`Move the free box ${id} from its left edge`);
    pointer(left, 'pointerdown', 100, 100, { ctrlKey: true });
    pointer(left, 'pointermove', 300, 100, { ctrlKey: true });
    act(() => state().undo());
    // The undo takes back the step before the drag; the drag itself never reached the tree.
    expect(state().past).toHaveLength(before - 1);
    expect(state().tree.elements.get(id)!.style?.color).toBeUndefined();
    expect(state().tree.elements.get(id)!.anchor!.left).toBe('10vw');
    expect(preview.live.at(-1)).toEqual([id, null]);
    expect(drawnAt()).toEqual(['100px', '50px', null]);
    const after = state().tree;
    pointer(left, 'pointermove', 400, 100, { ctrlKey: true });
    pointer(left, 'pointerup', 400, 100);
    expect(state().tree).toBe(after);
    expect(state().gesture).toBeNull();
    expect(preview.remeasured).toBe(0);
  });

  it('writes where the drag was when it hears nothing for the death timeout, or when its marker goes away', () => {
    vi.useFakeTimers();
    const id = freeBox();
    state().select([id]);
    state().clearHistory();
    show({ boxes: [{ id, left: 100, top: 50, width: 200, height: 100 }] });
    let left = byName(`Move the free box ${id} from its left edge`);
    pointer(left, 'pointerdown', 100, 100, { ctrlKey: true });
    pointer(left, 'pointermove', 200, 100, { ctrlKey: true });
    act(() => {
      vi.advanceTimersByTime(POINTER_DRAG_DEATH_TIMEOUT_MS);
    });
    expect(state().gesture).toBeNull();
    expect(state().tree.elements.get(id)!.anchor!.left).toBe('20vw');
    expect(state().past).toHaveLength(1);
    left = byName(`Move the free box ${id} from its left edge`);
    pointer(left, 'pointerdown', 100, 100, { ctrlKey: true });
    pointer(left, 'pointermove', 300, 100, { ctrlKey: true });
    show({ boxes: [] });
    expect(state().gesture).toBeNull();
    expect(state().tree.elements.get(id)!.anchor!.left).toBe('40vw');
    expect(state().past).toHaveLength(2);
  });

  it('a press without a move writes nothing and leaves the preview as it was', () => {
    const id = freeBox();
    state().select([id]);
    state().clearHistory();
    show({ boxes: [{ id, left: 100, top: 50, width: 200, height: 100 }] });
    const before = state().tree;
    const left = byName(`Move the free box ${id} from its left edge`);
    pointer(left, 'pointerdown', 100, 100, { ctrlKey: true });
    pointer(left, 'pointerup', 100, 100);
    expect(state().tree).toBe(before);
    expect(state().past).toHaveLength(0);
    expect(drawnAt()).toEqual(['100px', '50px', null]);
  });

  it('resizes from the corner, keeps the strategy, and offers no drag on a typed pixel anchor', () => {
    const id = freeBox();
    state().setAnchorStrategy(id, 'scale');
    state().select([id]);
    state().clearHistory();
    show({ boxes: [{ id, left: 100, top: 50, width: 200, height: 100 }] });
    const corner = byName(`Resize the free box ${id} from its corner`);
    pointer(corner, 'pointerdown', 300, 150);
    pointer(corner, 'pointermove', 333, 173);
    pointer(corner, 'pointerup', 333, 173);
    const anchor = state().tree.elements.get(id)!.anchor!;
    expect(anchor).toMatchObject({ strategy: 'scale', left: '10vw', top: '10vh', width: '23.3vw', height: '24.6vh' });
    expect(state().past).toHaveLength(1);
    act(() => {
      corner.dispatchEvent(
        new KeyboardEvent('keydown', { key: 'ArrowRight', shiftKey: true, bubbles: true, cancelable: true }),
      );
    });
    expect(state().tree.elements.get(id)!.anchor!.width).toBe('24.3vw');
    expect(state().past).toHaveLength(2);
    act(() => state().setAnchor(id, { ...state().tree.elements.get(id)!.anchor!, left: '120px' }));
    const before = state().tree;
    pointer(corner, 'pointerdown', 300, 150);
    pointer(corner, 'pointermove', 350, 150);
    expect(state().tree).toBe(before);
    expect(state().gesture).toBeNull();
  });
});

describe('the element menu on the canvas', () => {
  const menu = () => document.querySelector<HTMLElement>('.element-menu-popover');
  const item = (label: string) =>
    [...document.querySelectorAll<HTMLElement>('.element-menu-popover [role=menuitem]')].find(
      (el) => el.textContent === label,
    )!;
  const nameOf = (id: ElementId) => state().tree.elements.get(id)!.name;
  let frame: HTMLIFrameElement | null = null;
  afterEach(() => {
    frame?.remove();
    frame = null;
  });
  /** The canvas frame the editor's keys come from after a click on the canvas. */
  function canvasFrame(): HTMLIFrameElement {
    frame = document.createElement('iframe');
    frame.className = 'canvas-frame';
    document.body.appendChild(frame);
    return frame;
  }

  it('offers the menu on every selected element, not on an anchored one that is not selected', () => {
    const a = state().insertElement(state().tree.root, 'section')!;
    const b = state().insertElement(state().tree.root, 'section')!;
    const free = state().insertFreeBox(state().tree.root).id!;
    const other = state().insertFreeBox(state().tree.root).id!;
    state().select([a, free]);
    show({
      boxes: [a, b, free, other].map((id, i) => ({ id, left: 10, top: 40 + i * 60, width: 200, height: 50 })),
    });
    const triggers = [...host.querySelectorAll('[data-testid=selection-element-menu] button')].map((t) =>
      t.getAttribute('aria-label'),
    );
    expect(triggers).toEqual([`Actions for ${nameOf(a)}`, `Actions for ${nameOf(free)}`]);
    // The menu is the marker's last control, after the handles.
    const marker = host.querySelector(`[data-el-id="${a}"]`)!;
    expect(marker.lastElementChild!.getAttribute('data-testid')).toBe('selection-element-menu');
  });

  it('duplicates from the overlay by pointer as one undo step, selecting the copy', async () => {
    const user = userEvent.setup();
    const id = sectionSelected();
    show({ boxes: [{ id, left: 100, top: 100, width: 300, height: 80 }] });
    await user.click(byName(`Actions for ${nameOf(id)}`));
    expect(menu()!.getAttribute('role')).toBe('menu');
    expect(document.activeElement).toBe(item('Rename…'));
    await user.click(item('Duplicate'));
    expect(menu()).toBeNull();
    const copy = state().selection[0];
    expect(copy).not.toBe(id);
    expect(state().tree.elements.get(state().tree.root)!.children).toEqual([id, copy]);
    expect(state().past).toHaveLength(1);
    act(() => state().undo());
    expect(state().tree.elements.has(copy)).toBe(false);
    expect(state().tree.elements.get(state().tree.root)!.children).toEqual([id]);
  });

  // The trigger's rectangle in the window (of height h); the 220 x 340 popover goes below it when it fits, else
  // above it, drawn up from the trigger's top; it ends at the trigger's right without leaving the window's left.
  it.each([
    [
      'under the trigger with room below',
      (h: number) => ({ top: h - 400, right: 500 }),
      (h: number) => h - 382,
      '',
      280,
    ],
    [
      'above the trigger near the bottom',
      (h: number) => ({ top: h - 60, right: 500 }),
      (h: number) => h - 60,
      'translateY(-100%)',
      280,
    ],
    ['from the window edge near the left', (h: number) => ({ top: h - 400, right: 60 }), (h: number) => h - 382, '', 0],
  ])('places the popover %s', async (_name, rectIn, top, transform, left) => {
    const user = userEvent.setup();
    const id = sectionSelected();
    show({ boxes: [{ id, left: 100, top: 100, width: 300, height: 80 }] });
    const trigger = byName(`Actions for ${nameOf(id)}`);
    const rect = rectIn(window.innerHeight);
    trigger.getBoundingClientRect = () =>
      ({ ...rect, bottom: rect.top + 18, left: rect.right - 18, width: 18, height: 18 }) as DOMRect;
    await user.click(trigger);
    expect(menu()!.style.top).toBe(`${top(window.innerHeight)}px`);
    expect(menu()!.style.transform).toBe(transform);
    expect(menu()!.style.left).toBe(`${left}px`);
  });

  it.each([
    ['Shift+F10', { key: 'F10', shift: true }, true],
    ['the menu key', { key: 'ContextMenu', shift: false }, true],
    ['F10 alone', { key: 'F10', shift: false }, false],
    ['Ctrl with the menu key', { key: 'ContextMenu', shift: false, ctrl: true }, false],
  ])('opens the menu when the canvas frame hands on %s: %s', (_name, key, opens) => {
    const id = sectionSelected();
    show({ boxes: [{ id, left: 100, top: 100, width: 300, height: 80 }] });
    const from = canvasFrame();
    let event: KeyboardEvent | undefined;
    act(() => {
      event = pressOn(from, { ctrl: false, meta: false, repeat: false, ...key });
    });
    expect(menu() !== null).toBe(opens);
    expect(event!.defaultPrevented).toBe(opens);
    if (!opens) return;
    expect(document.activeElement).toBe(item('Rename…'));
  });

  it('walks the menu by keyboard from the canvas frame, and Escape gives the focus to the trigger', async () => {
    const user = userEvent.setup();
    const id = sectionSelected();
    show({ boxes: [{ id, left: 100, top: 100, width: 300, height: 80 }] });
    act(() => void pressOn(canvasFrame(), { key: 'F10', shift: true, ctrl: false, meta: false, repeat: false }));
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(item('Duplicate'));
    await user.keyboard('{Escape}');
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(byName(`Actions for ${nameOf(id)}`));
    expect(state().selection).toEqual([id]);
    act(() => void pressOn(frame!, { key: 'F10', shift: true, ctrl: false, meta: false, repeat: false }));
    await user.keyboard('{ArrowDown}{Enter}');
    expect(state().tree.elements.get(state().tree.root)!.children).toHaveLength(2);
    expect(state().past).toHaveLength(1);
  });

  it('a key typed into a field of the editor opens nothing', () => {
    const id = sectionSelected();
    show({ boxes: [{ id, left: 100, top: 100, width: 300, height: 80 }] });
    const field = document.createElement('input');
    document.body.appendChild(field);
    act(() => void pressOn(field, { key: 'F10', shift: true, ctrl: false, meta: false, repeat: false }));
    field.remove();
    expect(menu()).toBeNull();
  });

  it('closes when the focus goes into the canvas frame (a press there never reaches the editor)', async () => {
    const user = userEvent.setup();
    const id = sectionSelected();
    show({ boxes: [{ id, left: 100, top: 100, width: 300, height: 80 }] });
    await user.click(byName(`Actions for ${nameOf(id)}`));
    expect(menu()).not.toBeNull();
    const into = canvasFrame();
    act(() => {
      into.focus();
      window.dispatchEvent(new FocusEvent('blur'));
    });
    expect(menu()).toBeNull();
  });
});
