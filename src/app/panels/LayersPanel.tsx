// The active page's element tree as rows: select, fold, walk with the keyboard, drag to reorder, and each
// row's element menu. Selection is the project store's, the same field the canvas reads.

import { BindingsList } from '../bindings/BindingsList';
import {
  memo,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
  type MouseEvent,
} from 'react';

import { dropTargetFor, type PointerZone } from '../../ir/move';
import { isRefused } from '../../ir/refusal';
import type { Element, ElementId } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { Icon } from '../marks/Icon';
import { useShownTree } from '../shared/shownTree';
import { ElementMenu } from './ElementMenu';
import {
  badgeFor,
  ELEMENT_ICONS,
  flattenRows,
  INDENT_PX,
  LAYER_DRAG_MIME,
  liftedIndex,
  rowWindow,
  zoneForDrop,
  type RowWindow,
} from '../../services/panels/layersModel';
import './layersPanel.css';

interface Hint {
  id: string;
  zone: PointerZone;
}

interface RowProps {
  element: Element;
  depth: number;
  selected: boolean;
  tabStop: boolean;
  folded: boolean;
  hint: PointerZone | null;
  onToggleFold(id: string): void;
  onKeyDown(event: KeyboardEvent<HTMLLIElement>, id: string): void;
  onDragStart(event: DragEvent<HTMLLIElement>, id: string): void;
  onDragOver(event: DragEvent<HTMLLIElement>, id: string): void;
  onDrop(event: DragEvent<HTMLLIElement>, id: string): void;
  onDragEnd(): void;
  onDragLeave(event: DragEvent<HTMLLIElement>, id: string): void;
}

const LayerRow = memo(function LayerRow(props: RowProps) {
  const { element, depth, selected, tabStop, folded, hint } = props;
  const hasChildren = element.children.length > 0;
  const isRoot = element.parent === undefined;
  // The row is named by all it shows (alias, id, badge), so its name holds its visible words.
  const labelId = useId();
  const click = (event: MouseEvent) => {
    if (event.shiftKey) projectStore.getState().toggleSelected(element.id);
    else projectStore.getState().select([element.id]);
  };
  return (
    <li
      role="treeitem"
      aria-level={depth + 1}
      aria-selected={selected}
      aria-expanded={hasChildren ? !folded : undefined}
      aria-labelledby={`${labelId}-name ${labelId}-id ${labelId}-badge`}
      data-layer-id={element.id}
      data-drop-zone={hint ?? undefined}
      className={`layer-row${selected ? ' layer-row-selected' : ''}${hint ? ` layer-hint-${hint}` : ''}`}
      style={{ paddingLeft: 8 + depth * INDENT_PX }}
      tabIndex={tabStop ? 0 : -1}
      draggable={!isRoot}
      onClick={click}
      onKeyDown={(event) => props.onKeyDown(event, element.id)}
      onDragStart={(event) => props.onDragStart(event, element.id)}
      onDragOver={(event) => props.onDragOver(event, element.id)}
      onDragLeave={(event) => props.onDragLeave(event, element.id)}
      onDrop={(event) => props.onDrop(event, element.id)}
      onDragEnd={props.onDragEnd}
    >
      {hasChildren ? (
        <button
          type="button"
          tabIndex={-1}
          className="layer-disclosure icon-button"
          aria-label={`${folded ? 'Expand' : 'Collapse'} ${element.name}`}
          onClick={(event) => {
            event.stopPropagation();
            props.onToggleFold(element.id);
          }}
        >
          <Icon name={folded ? 'chevron-right' : 'chevron-down'} size={12} decorative />
        </button>
      ) : (
        <span className="layer-disclosure-space" />
      )}
      <Icon name={ELEMENT_ICONS[element.type] ?? 'box'} size={14} decorative />
      <span id={`${labelId}-name`} className="layer-name">
        {element.name}
      </span>{' '}
      <span id={`${labelId}-id`} className="layer-id" title={element.id}>
        {element.id}
      </span>{' '}
      <span id={`${labelId}-badge`} className="layer-badge">
        {badgeFor(element)}
      </span>
      <ElementMenu element={element} />
    </li>
  );
});

const INITIAL_ROWS = 120;
const DEFAULT_ROW_PX = 26;

/** The nearest ancestor that scrolls the tree, or null when the window does. */
function scrollerOf(node: HTMLElement): HTMLElement | null {
  for (let at = node.parentElement; at !== null; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return at;
  }
  return null;
}

export function LayersPanel() {
  const tree = useShownTree();
  const selection = useProjectStore((state) => state.selection);
  const [collapsed, setCollapsed] = useState<Record<string, boolean>>({});
  const [hint, setHint] = useState<Hint | null>(null);
  const [refusal, setRefusal] = useState('');
  const dragged = useRef<string | null>(null);
  const listRef = useRef<HTMLUListElement | null>(null);

  const rows = useMemo(() => flattenRows(tree, collapsed), [tree, collapsed]);
  const selected = useMemo(() => new Set<string>(selection), [selection]);
  const anySelectedShown = rows.some((row) => selected.has(row.id));

  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const collapsedRef = useRef(collapsed);
  collapsedRef.current = collapsed;

  const toggleFold = useCallback((id: string) => {
    setCollapsed((current) => {
      const next = { ...current };
      if (next[id]) delete next[id];
      else next[id] = true;
      return next;
    });
  }, []);

  // Only the rows in (and near) the scrolled view are in the document: a page of thousands of elements would
  // otherwise keep tens of thousands of nodes to lay out and re-render on every edit, shown or not.
  const [shownRows, setShownRows] = useState<RowWindow>({ start: 0, end: INITIAL_ROWS });
  const rowHeight = useRef(DEFAULT_ROW_PX);
  const measure = useCallback(() => {
    const list = listRef.current;
    if (list === null) return;
    const box = list.getBoundingClientRect();
    // A hidden panel has no box: it keeps what it shows until it is shown again.
    if (box.height === 0 && box.width === 0) return;
    const first = list.querySelector<HTMLElement>('.layer-row');
    if (first !== null && first.offsetHeight > 0) rowHeight.current = first.offsetHeight;
    const scroller = scrollerOf(list);
    const view = scroller === null ? { top: 0, bottom: window.innerHeight } : scroller.getBoundingClientRect();
    const next = rowWindow(view.top - box.top, view.bottom - box.top, rowHeight.current, rowsRef.current.length);
    setShownRows((current) => (current.start === next.start && current.end === next.end ? current : next));
  }, []);
  useLayoutEffect(measure, [measure, rows.length]);
  useEffect(() => {
    const list = listRef.current;
    if (list === null) return;
    const scroller = scrollerOf(list);
    const target: EventTarget = scroller ?? window;
    target.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(() => measure()) : null;
    resized?.observe(list);
    if (scroller !== null) resized?.observe(scroller);
    return () => {
      target.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
      resized?.disconnect();
    };
  }, [measure]);

  const focusRow = (id: string) => {
    const list = listRef.current;
    const at = rowsRef.current.findIndex((row) => row.id === id);
    const shown = shownRowsRef.current;
    if (list !== null && at >= 0 && (at < shown.start || at >= shown.end)) {
      // A row outside the rendered stretch is scrolled to first, so that it exists to take the focus.
      const scroller = scrollerOf(list);
      if (scroller !== null) {
        const offset = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
        scroller.scrollTop = Math.max(0, offset + at * rowHeight.current - scroller.clientHeight / 2);
      }
      setShownRows(
        rowWindow(at * rowHeight.current, (at + 1) * rowHeight.current, rowHeight.current, rowsRef.current.length),
      );
    }
    requestAnimationFrame(() =>
      listRef.current?.querySelector<HTMLElement>(`[data-layer-id="${CSS.escape(id)}"]`)?.focus(),
    );
  };
  const shownRowsRef = useRef(shownRows);
  shownRowsRef.current = shownRows;

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLLIElement>, id: string) => {
      if (event.target !== event.currentTarget) return;
      const store = projectStore.getState();
      const list = rowsRef.current;
      const at = list.findIndex((row) => row.id === id);
      const row = list[at];
      if (row === undefined) return;
      const hasChildren = row.element.children.length > 0;
      const folded = collapsedRef.current[id] === true;
      switch (event.key) {
        case 'Enter':
        case ' ':
          event.preventDefault();
          if (event.shiftKey) store.toggleSelected(row.id);
          else store.select([row.id]);
          break;
        case 'ArrowDown':
        case 'ArrowUp': {
          event.preventDefault();
          const next = list[at + (event.key === 'ArrowDown' ? 1 : -1)];
          if (next === undefined) break;
          store.select([next.id]);
          focusRow(next.id);
          break;
        }
        case 'ArrowRight':
          if (hasChildren && folded) {
            event.preventDefault();
            toggleFold(id);
          }
          break;
        case 'ArrowLeft':
          if (hasChildren && !folded) {
            event.preventDefault();
            toggleFold(id);
          }
          break;
        default:
      }
    },
    [toggleFold],
  );

  const onDragStart = useCallback((event: DragEvent<HTMLLIElement>, id: string) => {
    if (id === projectStore.getState().tree.root) {
      event.preventDefault();
      return;
    }
    event.dataTransfer.setData(LAYER_DRAG_MIME, id);
    event.dataTransfer.effectAllowed = 'move';
    dragged.current = id;
  }, []);

  const onDragOver = useCallback((event: DragEvent<HTMLLIElement>, id: string) => {
    if (dragged.current === null) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    const box = event.currentTarget.getBoundingClientRect();
    const zone = zoneForDrop(event.clientY, box.top, box.height);
    setHint((current) => (current?.id === id && current.zone === zone ? current : { id, zone }));
  }, []);

  const onDragLeave = useCallback((event: DragEvent<HTMLLIElement>, id: string) => {
    const into = event.relatedTarget as Node | null;
    if (into !== null && event.currentTarget.contains(into)) return;
    setHint((current) => (current?.id === id ? null : current));
  }, []);

  const onDragEnd = useCallback(() => {
    dragged.current = null;
    setHint(null);
  }, []);

  const onDrop = useCallback((event: DragEvent<HTMLLIElement>, id: string) => {
    event.preventDefault();
    const moving = dragged.current;
    const box = event.currentTarget.getBoundingClientRect();
    const zone = zoneForDrop(event.clientY, box.top, box.height);
    dragged.current = null;
    setHint(null);
    if (moving === null || moving === id) return;
    const store = projectStore.getState();
    const target = dropTargetFor(store.tree, id, zone);
    const check = store.canNest(target.parentId, moving as ElementId);
    if (isRefused(check)) {
      setRefusal(check.refused);
      return;
    }
    setRefusal('');
    store.moveElement(
      moving as ElementId,
      target.parentId,
      liftedIndex(store.tree, moving, target.parentId, target.index),
    );
  }, []);

  const collapseAll = () => {
    const all: Record<string, boolean> = {};
    for (const id of tree.elements.keys()) all[id] = true;
    setCollapsed(all);
  };

  const start = Math.min(shownRows.start, rows.length);
  const end = Math.min(shownRows.end, rows.length);
  // The row the tree is tabbed into: the first selected row shown, else the first row; the first rendered row
  // stands in for it while it is scrolled out of the rendered stretch.
  const wantedStop = anySelectedShown ? rows.find((row) => selected.has(row.id)) : rows[0];
  const stopAt = wantedStop === undefined ? -1 : rows.indexOf(wantedStop);
  const tabStopId = stopAt >= start && stopAt < end ? wantedStop!.id : null;

  return (
    <section className="layers-panel" aria-label="Layers">
      <h2 className="panel-header layers-header">
        <span className="layers-title">
          <Icon name="stack-2" size={16} decorative />
          Layers
        </span>
        <span className="layers-actions">
          <button type="button" onClick={() => setCollapsed({})}>
            Expand all
          </button>
          <button type="button" onClick={collapseAll}>
            Collapse all
          </button>
        </span>
      </h2>
      {refusal !== '' && (
        <p className="notice notice-error" role="alert">
          {refusal}
        </p>
      )}
      <ul
        ref={listRef}
        className="layers-tree"
        role="tree"
        aria-label="Element tree"
        aria-multiselectable="true"
        style={{
          paddingTop: start * rowHeight.current,
          paddingBottom: Math.max(0, rows.length - end) * rowHeight.current,
        }}
      >
        {rows.slice(start, end).map((row, offset) => (
          <LayerRow
            key={row.id}
            element={row.element}
            depth={row.depth}
            selected={selected.has(row.id)}
            tabStop={row.id === tabStopId || (tabStopId === null && offset === 0)}
            folded={collapsed[row.id] === true}
            hint={hint?.id === row.id ? hint.zone : null}
            onToggleFold={toggleFold}
            onKeyDown={onKeyDown}
            onDragStart={onDragStart}
            onDragOver={onDragOver}
            onDragLeave={onDragLeave}
            onDrop={onDrop}
            onDragEnd={onDragEnd}
          />
        ))}
      </ul>
      <BindingsList />
    </section>
  );
}
