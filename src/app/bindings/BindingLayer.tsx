// The bindings drawn over the canvas: one connector per binding whose two ends the preview reports, their
// keyboard listbox, the chosen connector's menu and re-point handle, and with the arrow tool in hand the
// connection points and drop targets that draw a new arrow. Everything sits in the overlay above the preview
// frame, never inside it: each recompile replaces the frame's document, and connectors would flicker.

import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
} from 'react';

import {
  anchorPoint,
  bindingKind,
  bindingKindSpec,
  bindingRefsFor,
  boxAt,
  connectorEnds,
  connectorPath,
  IDENTITY_TRANSFORM,
  uniformTransform,
  draftOf,
  midpointFor,
  POINT_OFFSET_PX,
  SIDES,
  targetsOf,
  type BindingRef,
  type Point,
} from '../../bindings';
import type { ElementId } from '../../ir/ids';
import type { ElementTree } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import type { FrameRect } from '../../services/canvas/bridgeMessages';
import { pushToast } from '../../services/toasts/toasts';
import { bindingUiStore, useBindingUi } from '../../services/bindings/bindingUi';
import { deleteBinding } from '../../services/bindings/bindingEdits';
import { elementName } from '../../services/bindings/names';
import './bindings.css';

export interface DrawnConnector {
  ref: BindingRef;
  from: Point;
  to: Point;
  path: string;
}

/** The connectors that can be drawn, in list order: a binding without both boxes is listed but not drawn. */
export function drawnConnectors(refs: readonly BindingRef[], boxes: ReadonlyMap<string, FrameRect>): DrawnConnector[] {
  const out: DrawnConnector[] = [];
  for (const ref of refs) {
    const start = boxes.get(ref.binding.trigger.element);
    const first = targetsOf(ref.binding)[0];
    const end = first === undefined ? undefined : boxes.get(first);
    if (start === undefined || end === undefined) continue;
    const [from, to] = connectorEnds(start, end);
    out.push({ ref, from, to, path: connectorPath(from, to) });
  }
  return out;
}

export function connectorLabel(tree: ElementTree, ref: BindingRef): string {
  const kind = bindingKindSpec(bindingKind(ref.binding)).label;
  const targets = targetsOf(ref.binding).map((id) => elementName(tree, id));
  return `${kind} binding: ${elementName(tree, ref.binding.trigger.element)} on ${String(ref.binding.trigger.event)} to ${targets.join(', ')}`;
}

/** The connector chosen after an arrow key, wrapping at both ends. */
export function stepChoice(ids: readonly string[], current: string | null, forward: boolean): string | null {
  if (ids.length === 0) return null;
  const at = current === null ? -1 : ids.indexOf(current);
  if (at < 0) return forward ? ids[0] : ids[ids.length - 1];
  return ids[(at + (forward ? 1 : ids.length - 1)) % ids.length];
}

const Connector = memo(function Connector({
  connector,
  chosen,
  label,
}: {
  connector: DrawnConnector;
  chosen: boolean;
  label: string;
}) {
  const spec = bindingKindSpec(bindingKind(connector.ref.binding));
  const id = connector.ref.binding.id;
  return (
    <g
      role="option"
      aria-selected={chosen}
      aria-label={label}
      data-binding-id={id}
      className={`binding-connector${chosen ? ' binding-connector-chosen' : ''}`}
      onClick={() => bindingUiStore.getState().selectBinding(id)}
    >
      <path
        d={connector.path}
        className="binding-hit"
        stroke="transparent"
        strokeWidth={14}
        fill="none"
        vectorEffect="non-scaling-stroke"
      />
      <path
        d={connector.path}
        className="binding-line"
        stroke={spec.colour}
        strokeWidth={chosen ? 4 : 2.5}
        strokeDasharray={spec.dash === '' ? undefined : spec.dash}
        fill="none"
        vectorEffect="non-scaling-stroke"
      />
      <circle cx={connector.to.x} cy={connector.to.y} r={4} fill={spec.colour} />
    </g>
  );
});

function ConnectorMenu({ connector, tree }: { connector: DrawnConnector; tree: ElementTree }) {
  const [open, setOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement | null>(null);
  const at = midpointFor(connector.from, connector.to);
  const id = connector.ref.binding.id;
  useEffect(() => {
    if (!open) return undefined;
    const onPress = (event: MouseEvent) => {
      if (menuRef.current !== null && event.target instanceof Node && menuRef.current.contains(event.target)) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    window.addEventListener('mousedown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);
  return (
    <div className="binding-connector-menu" ref={menuRef} style={{ left: at.x, top: at.y - 12 }}>
      <button
        type="button"
        className="binding-menu-button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={`Actions for the binding from ${elementName(tree, connector.ref.binding.trigger.element)}`}
        onClick={() => setOpen((was) => !was)}
      >
        ⋯
      </button>
      {open && (
        <div role="menu" aria-label="Binding actions" className="binding-menu">
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              deleteBinding(id);
            }}
          >
            Delete binding
          </button>
        </div>
      )}
    </div>
  );
}

function repoint(tree: ElementTree, ref: BindingRef, boxes: readonly FrameRect[], point: Point): void {
  const binding = ref.binding;
  const toastId = `binding-repoint-${binding.id}`;
  const first = targetsOf(binding)[0];
  const hit = boxAt(boxes, point);
  if (hit === null) {
    const current = first === undefined ? 'nothing' : elementName(tree, first);
    pushToast({
      id: toastId,
      mark: 'exclamation',
      message: `The connector was dropped over nothing, so the binding still acts on ${current}.`,
    });
    return;
  }
  if (hit.id === first) {
    pushToast({
      id: toastId,
      mark: 'exclamation',
      message: `The binding already acts on ${elementName(tree, hit.id)}, so nothing changed.`,
    });
    return;
  }
  const draft = draftOf(binding);
  draft.targets = [hit.id as ElementId];
  const outcome = projectStore.getState().updateBinding(binding.id, draft);
  if (!outcome.ok) {
    pushToast({
      id: toastId,
      mark: 'exclamation',
      message: outcome.refusals[0] ?? 'The binding could not be re-pointed.',
    });
  }
}

function RepointHandle({
  connector,
  boxes,
  tree,
  layerRef,
}: {
  connector: DrawnConnector;
  boxes: readonly FrameRect[];
  tree: ElementTree;
  layerRef: React.RefObject<HTMLDivElement | null>;
}) {
  const [drag, setDrag] = useState<Point | null>(null);
  // A handle gone in the middle of its drag leaves nothing measured for it.
  useEffect(() => () => bindingUiStore.getState().setRepointing(false), []);
  const local = (event: React.PointerEvent): Point => {
    const rect = layerRef.current?.getBoundingClientRect();
    return { x: event.clientX - (rect?.left ?? 0), y: event.clientY - (rect?.top ?? 0) };
  };
  return (
    <>
      {drag !== null && (
        <line
          className="binding-repoint-line"
          x1={connector.from.x}
          y1={connector.from.y}
          x2={drag.x}
          y2={drag.y}
          strokeDasharray="4 3"
        />
      )}
      <circle
        className="binding-repoint-handle"
        role="button"
        aria-label="Drag the far end of this connector onto another element to re-point it"
        cx={drag?.x ?? connector.to.x}
        cy={drag?.y ?? connector.to.y}
        r={9}
        strokeDasharray="3 2"
        onPointerDown={(event) => {
          event.preventDefault();
          event.stopPropagation();
          (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
          setDrag(local(event));
          bindingUiStore.getState().setRepointing(true);
        }}
        onPointerMove={(event) => {
          if (drag !== null) setDrag(local(event));
        }}
        onPointerUp={(event) => {
          if (drag === null) return;
          setDrag(null);
          bindingUiStore.getState().setRepointing(false);
          repoint(tree, connector.ref, boxes, local(event));
        }}
        onPointerCancel={() => {
          setDrag(null);
          bindingUiStore.getState().setRepointing(false);
        }}
      />
    </>
  );
}

function ConnectionPoints({
  boxes,
  tree,
  armed,
}: {
  boxes: readonly FrameRect[];
  tree: ElementTree;
  armed: string | null;
}) {
  const press = (id: string) => {
    const ui = bindingUiStore.getState();
    if (ui.pending === null) ui.beginArrow(id);
    else if (ui.pending.from === id) ui.cancelArrow();
    else ui.openMenu(ui.pending.from, id);
  };
  return (
    <>
      {armed !== null &&
        boxes
          .filter((box) => box.id !== armed)
          .map((box) => (
            <div
              key={`drop-${box.id}`}
              className="binding-drop-target"
              data-testid="binding-drop-target"
              data-el-id={box.id}
              style={{ left: box.left, top: box.top, width: box.width, height: box.height }}
              onPointerUp={() => {
                const pending = bindingUiStore.getState().pending;
                if (pending !== null) bindingUiStore.getState().openMenu(pending.from, box.id);
              }}
            />
          ))}
      {boxes.map((box) =>
        SIDES.map((side) => {
          const at = anchorPoint(box, side);
          const name = elementName(tree, box.id);
          return (
            <button
              key={`${box.id}-${side}`}
              type="button"
              className="binding-point"
              data-el-id={box.id}
              data-side={side}
              aria-pressed={armed === box.id}
              aria-label={`Connect ${name} from its ${side} edge`}
              style={{ left: at.x - POINT_OFFSET_PX, top: at.y - POINT_OFFSET_PX }}
              onPointerDown={(event) => {
                event.preventDefault();
                press(box.id);
              }}
              onPointerUp={() => {
                const pending = bindingUiStore.getState().pending;
                if (pending !== null && pending.from !== box.id)
                  bindingUiStore.getState().openMenu(pending.from, box.id);
              }}
              onKeyDown={(event) => {
                if (event.key === 'Enter' || event.key === ' ') {
                  event.preventDefault();
                  press(box.id);
                }
              }}
            />
          );
        }),
      )}
    </>
  );
}

export interface BindingLayerProps {
  /** In overlay pixels, in the order the preview reported them. */
  boxes: readonly FrameRect[];
}

export const BindingLayer = memo(function BindingLayer({ boxes }: BindingLayerProps) {
  const started = performance.now();
  const tree = useProjectStore((s) => s.tree);
  const tool = useBindingUi((s) => s.tool);
  const armed = useBindingUi((s) => s.pending?.from ?? null);
  const chosen = useBindingUi((s) => s.selectedBindingId);
  const layerRef = useRef<HTMLDivElement | null>(null);
  const refs = useMemo(() => bindingRefsFor(tree), [tree]);
  const byId = useMemo(() => new Map(boxes.map((box) => [box.id, box])), [boxes]);
  // A scroll shifts every box alike and a zoom scales them alike: the connectors drawn for the boxes they
  // were computed from are kept and the whole group is moved, so none of them is redrawn.
  const drawn = useRef<{ refs: BindingRef[]; boxes: readonly FrameRect[]; connectors: DrawnConnector[] } | null>(null);
  const { connectors, transform } = useMemo(() => {
    const was = drawn.current;
    const moved = was !== null && was.refs === refs ? uniformTransform(was.boxes, boxes) : null;
    if (was !== null && moved !== null) return { connectors: was.connectors, transform: moved };
    const fresh = { refs, boxes, connectors: drawnConnectors(refs, byId) };
    drawn.current = fresh;
    return { connectors: fresh.connectors, transform: IDENTITY_TRANSFORM };
  }, [refs, boxes, byId]);
  const labels = useMemo(() => new Map(refs.map((ref) => [ref.binding.id, connectorLabel(tree, ref)])), [refs, tree]);
  const chosenRef = chosen === null ? undefined : refs.find((ref) => ref.binding.id === chosen);
  const chosenConnector = useMemo(
    () => (chosenRef === undefined ? null : (drawnConnectors([chosenRef], byId)[0] ?? null)),
    [chosenRef, byId],
  );

  // Escape drops a half-drawn arrow; the tool stays in hand.
  useEffect(() => {
    if (armed === null) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') bindingUiStore.getState().cancelArrow();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [armed]);

  useLayoutEffect(() => {
    if (navigator.webdriver === true)
      performance.measure('marlix:binding-layer', { start: started, end: performance.now() });
  });

  const onKey = (event: ReactKeyboardEvent) => {
    const ids = connectors.map((c) => c.ref.binding.id);
    const ui = bindingUiStore.getState();
    if (
      event.key === 'ArrowDown' ||
      event.key === 'ArrowRight' ||
      event.key === 'ArrowUp' ||
      event.key === 'ArrowLeft'
    ) {
      event.preventDefault();
      ui.selectBinding(stepChoice(ids, ui.selectedBindingId, event.key === 'ArrowDown' || event.key === 'ArrowRight'));
    } else if ((event.key === 'Enter' || event.key === ' ') && ui.selectedBindingId !== null) {
      event.preventDefault();
      ui.selectBinding(ui.selectedBindingId);
    }
  };

  return (
    <div className="canvas-overlay binding-layer" ref={layerRef} data-testid="binding-layer" data-tool={tool}>
      <svg className="binding-svg" width="100%" height="100%">
        <g
          role="listbox"
          aria-label="Linked actions"
          tabIndex={0}
          onKeyDown={onKey}
          className="binding-listbox"
          transform={
            transform === IDENTITY_TRANSFORM
              ? undefined
              : `translate(${transform.x} ${transform.y}) scale(${transform.scale})`
          }
        >
          {connectors.map((connector) => (
            <Connector
              key={connector.ref.binding.id}
              connector={connector}
              chosen={connector.ref.binding.id === chosen}
              label={labels.get(connector.ref.binding.id) ?? ''}
            />
          ))}
        </g>
        {chosenConnector !== null && (
          <RepointHandle connector={chosenConnector} boxes={boxes} tree={tree} layerRef={layerRef} />
        )}
      </svg>
      {chosenConnector !== null && <ConnectorMenu connector={chosenConnector} tree={tree} />}
      {tool === 'arrow' && <ConnectionPoints boxes={boxes} tree={tree} armed={armed} />}
    </div>
  );
});
