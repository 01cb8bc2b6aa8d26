// The layer over the canvas preview: a marker per measured box for what is selected, anchored or under a drop,
// the drop hint, the selection's gestures, and the lines a drag snaps to. The layer itself never takes the
// pointer, so a click reaches the preview and selects there; only the controls drawn on a frame take it.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import type { FreeBoxSnapHit } from '../../ir/freebox';
import { RESIZE_HANDLES, type RectPx } from '../../ir/resize';
import { projectStore, useProjectStore } from '../../store/projectStore';
import type { TrackedSize } from '../../store/viewportSettings';
import { isMenuKey, type FrameRect, type LiveBoxDeclarations } from '../../services/canvas/bridgeMessages';
import { pressOn } from '../../services/shell/frameKeys';
import { isTypingTarget } from '../../services/shell/typingTarget';
import type { FrameSize } from '../../services/selection/freeBoxGesture';
import { Marker } from './Marker';
import {
  OverlayContext,
  type DropHint,
  type ElementMenuSlot,
  type MoveGuides,
  type OverlayShared,
} from './overlayContext';
import {
  guideLinePx,
  handleKeyNudge,
  IDENTITY_VIEW,
  labelShifts,
  SNAP_HIT_LABELS,
  snapHitLinePx,
  type CanvasView,
} from '../../services/selection/overlayMath';
import { useOverlayDrag } from './pointerDrag';
import './selection.css';

export interface SelectedElement {
  id: string;
  alias: string;
}

export type { DropHint, ElementMenuSlot } from './overlayContext';

export interface SelectionOverlayProps {
  selected: readonly SelectedElement[];
  /** In overlay pixels. */
  boxes: readonly FrameRect[];
  view?: CanvasView;
  dropHint: DropHint | null;
  tracked: { size: TrackedSize; overlay: RectPx } | null;
  /** The frame's layout viewport in CSS pixels. */
  frameSize?: FrameSize;
  /** Shows an element in the preview where a drag has it, before the store holds it. */
  previewLive?: (id: string, box: LiveBoxDeclarations | null) => void;
  /** Asks the preview to measure its boxes again. */
  remeasure?: () => void;
  /** Drawn last on every selected element's marker. */
  elementMenu?: ElementMenuSlot | null;
}

const NO_SIZE: FrameSize = { width: 0, height: 0 };
const NOTHING = () => {};

/** Escape clears a selection of two or more, unless typing or a dialog is open. */
export function escapeClears(event: KeyboardEvent, selectionCount: number): boolean {
  if (event.key !== 'Escape' || selectionCount < 2) return false;
  if (isTypingTarget(event.target)) return false;
  return document.querySelector('[role="dialog"]') === null;
}

const ARROWS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']);

/**
 * The control of the one selected element that takes an arrow handed on by the canvas frame (the focus was in
 * the preview, on no control): a free box's corner grip, else the first of the bottom-right corner, right edge
 * and bottom edge handles that the arrow moves and that is not locked. Null when the key is no such arrow.
 */
export function handedArrowControl(
  event: KeyboardEvent,
  layer: HTMLElement | null,
  selection: readonly string[],
): HTMLElement | null {
  if (layer === null || selection.length !== 1 || !ARROWS.has(event.key) || event.defaultPrevented) return null;
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  const target = event.target;
  if (!(target instanceof HTMLIFrameElement) || !target.classList.contains('canvas-frame')) return null;
  const marker = [...layer.querySelectorAll<HTMLElement>('[data-testid="selection-marker"]')].find(
    (m) => m.dataset.elId === selection[0],
  );
  if (marker === undefined) return null;
  const corner = marker.querySelector<HTMLElement>('.selection-free-corner');
  if (corner !== null) return corner;
  for (const handle of ['se', 'e', 's'] as const) {
    const button = marker.querySelector<HTMLElement>(`.selection-handle[data-handle="${handle}"]`);
    const spec = RESIZE_HANDLES.find((candidate) => candidate.handle === handle);
    if (button === null || spec === undefined || button.classList.contains('selection-handle-locked')) continue;
    if (handleKeyNudge(event.key, false, spec) !== null) return button;
  }
  return null;
}

/**
 * The menu trigger of the first selected element with a marker, when the menu key (or Shift+F10) comes from the
 * canvas frame or from no focused control at all; null otherwise.
 */
export function handedMenuTrigger(
  event: KeyboardEvent,
  layer: HTMLElement | null,
  selection: readonly string[],
): HTMLButtonElement | null {
  if (layer === null || selection.length === 0 || event.defaultPrevented || event.altKey) return null;
  if (!isMenuKey({ key: event.key, shift: event.shiftKey, ctrl: event.ctrlKey, meta: event.metaKey })) return null;
  const target = event.target;
  const fromFrame = target instanceof HTMLIFrameElement && target.classList.contains('canvas-frame');
  if (!fromFrame && target !== document.body) return null;
  const markers = [...layer.querySelectorAll<HTMLElement>('[data-testid="selection-marker"]')];
  for (const id of selection) {
    const trigger = markers
      .find((m) => m.dataset.elId === id)
      ?.querySelector<HTMLButtonElement>('.selection-element-menu .element-menu-trigger');
    if (trigger) return trigger;
  }
  return null;
}

export function SelectionOverlay({
  selected,
  boxes,
  view = IDENTITY_VIEW,
  dropHint,
  tracked,
  frameSize = NO_SIZE,
  previewLive = NOTHING,
  remeasure = NOTHING,
  elementMenu = null,
}: SelectionOverlayProps) {
  const layerRef = useRef<HTMLDivElement | null>(null);
  const [layer, setLayer] = useState<FrameSize>(NO_SIZE);
  const [guides, setGuides] = useState<MoveGuides | null>(null);
  const [hits, setHits] = useState<readonly FreeBoxSnapHit[] | null>(null);
  const drag = useOverlayDrag();
  const tree = useProjectStore((s) => s.tree);
  const selection = useMemo(() => selected.map((s) => s.id), [selected]);

  useLayoutEffect(() => {
    const el = layerRef.current;
    if (el === null) return undefined;
    const measure = () =>
      setLayer((was) =>
        was.width === el.clientWidth && was.height === el.clientHeight
          ? was
          : { width: el.clientWidth, height: el.clientHeight },
      );
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const state = projectStore.getState();
      if (escapeClears(event, state.selection.length)) state.clearSelection();
      const trigger = handedMenuTrigger(event, layerRef.current, state.selection);
      if (trigger !== null) {
        // As if the user had tabbed to the trigger and pressed it: the menu's first item takes the focus.
        event.preventDefault();
        trigger.focus({ preventScroll: true });
        if (trigger.getAttribute('aria-expanded') !== 'true') trigger.click();
        return;
      }
      const control = handedArrowControl(event, layerRef.current, state.selection);
      if (control === null) return;
      // From here on the keys go to the control itself, as if the user had tabbed to it.
      control.focus({ preventScroll: true });
      pressOn(control, {
        key: event.key,
        shift: event.shiftKey,
        ctrl: false,
        meta: false,
        repeat: event.repeat,
      });
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const shared: OverlayShared = useMemo(
    () => ({
      view,
      frameSize,
      boxes,
      selection,
      drag,
      showGuides: setGuides,
      showHits: setHits,
      previewLive,
      remeasure,
      elementMenu,
    }),
    [view, frameSize, boxes, selection, drag, previewLive, remeasure, elementMenu],
  );
  const aliases = useMemo(() => new Map(selected.map((s) => [s.id, s.alias])), [selected]);
  const moveOpen = selection.length > 0 && boxes.some((b) => aliases.has(b.id));
  // A drag measures every box of the page, yet only the selected, the anchored and the one under the drop hint
  // draw a marker: the others are left out, so a drag step renders a handful of markers, not thousands.
  const framed = useMemo(() => {
    const ids = new Set<string>();
    for (const box of boxes) {
      if (aliases.has(box.id) || tree.elements.get(box.id)?.kind === 'anchored') ids.add(box.id);
    }
    return ids;
  }, [boxes, aliases, tree]);
  // Labels of several selected elements that would cover one another are moved apart.
  const shifts = useMemo(
    () =>
      labelShifts(
        boxes
          .filter((box) => aliases.has(box.id))
          .map((box) => ({ id: box.id, box, text: `${box.id} · ${aliases.get(box.id)}` })),
        layer,
      ),
    [boxes, aliases, layer],
  );
  const hinted = dropHint?.targetId ?? null;
  const drawn = useMemo(() => boxes.filter((box) => framed.has(box.id) || box.id === hinted), [boxes, framed, hinted]);

  return (
    <OverlayContext.Provider value={shared}>
      <div className="canvas-overlay selection-overlay" ref={layerRef} data-testid="selection-overlay">
        {drawn.map((box) => (
          <Marker
            key={box.id}
            box={box}
            tree={tree}
            alias={aliases.get(box.id)}
            hint={dropHint !== null && dropHint.targetId === box.id ? dropHint : null}
            tracked={tracked}
            layer={layer}
            labelShift={shifts.get(box.id) ?? 0}
            moveOpen={moveOpen}
          />
        ))}
        {guides?.vertical.map((x) => (
          <div
            key={`v${x}`}
            className="selection-guide selection-guide-vertical"
            data-testid="move-guide"
            style={{ left: guideLinePx(x, 'vertical', view) }}
          />
        ))}
        {guides?.horizontal.map((y) => (
          <div
            key={`h${y}`}
            className="selection-guide selection-guide-horizontal"
            data-testid="move-guide"
            style={{ top: guideLinePx(y, 'horizontal', view) }}
          />
        ))}
        {hits?.map((hit, i) => {
          const at = snapHitLinePx(hit, frameSize, view);
          const vertical = hit.axis === 'x';
          return (
            <div
              key={`${hit.axis}${hit.position}${hit.target}${i}`}
              className={`selection-hit selection-hit-${vertical ? 'vertical' : 'horizontal'} selection-hit-${hit.target}`}
              data-testid="snap-hit"
              data-target={hit.target}
              style={vertical ? { left: at } : { top: at }}
            >
              <span className="selection-hit-chip">{SNAP_HIT_LABELS[hit.target]}</span>
            </div>
          );
        })}
      </div>
    </OverlayContext.Provider>
  );
}
