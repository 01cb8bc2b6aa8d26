// Long lists that render only the rows in (and near) the scrolled view, for lists whose rows may differ in
// height: the row pitch is measured from the rows on screen, and the rows left out are stood in for by the
// list's own padding, so the scroll bar and the scroll position stay those of the whole list.
//
// Keyboard access is kept by the overscan: moving the focus to a row scrolls it into view, the scroll moves the
// window, and the rows beyond it exist before the focus reaches them.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { flushSync } from 'react-dom';

import { OVERSCAN_ROWS, rowWindow, type RowWindow } from '../../services/panels/layersModel';

/** Rows rendered before the list has been measured (and while it is hidden). */
export const INITIAL_WINDOW_ROWS = 60;
const DEFAULT_PITCH_PX = 28;

/** The nearest ancestor that scrolls vertically, or null when the window itself scrolls. */
export function scrollerOf(node: HTMLElement): HTMLElement | null {
  for (let at = node.parentElement; at !== null; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return at;
  }
  return null;
}

/** The distance from one row's top to the next, averaged over the rows rendered; null when it cannot be told. */
export function measuredPitch(list: HTMLElement): number | null {
  const rows = list.children;
  if (rows.length === 0) return null;
  const first = (rows[0] as HTMLElement).getBoundingClientRect();
  if (rows.length === 1) return first.height > 0 ? first.height : null;
  const last = (rows[rows.length - 1] as HTMLElement).getBoundingClientRect();
  const pitch = (last.top - first.top) / (rows.length - 1);
  return pitch > 0 ? pitch : null;
}

export interface ShownRows extends RowWindow {
  /** The list's padding standing in for the rows left out (empty when every row is rendered). */
  style: CSSProperties | undefined;
}

/** The rows of a list of `count` rows to render now, [start, end), and the padding that stands in for the rest. */
export function useRowWindow(listRef: RefObject<HTMLElement | null>, count: number): ShownRows {
  const [shown, setShown] = useState<RowWindow>({ start: 0, end: INITIAL_WINDOW_ROWS });
  const pitch = useRef(DEFAULT_PITCH_PX);
  const countRef = useRef(count);
  countRef.current = count;
  const measure = useCallback(() => {
    const list = listRef.current;
    if (list === null) return;
    const box = list.getBoundingClientRect();
    // A hidden list has no box: it keeps what it shows until it is shown again.
    if (box.height === 0 && box.width === 0) return;
    pitch.current = measuredPitch(list) ?? pitch.current;
    const scroller = scrollerOf(list);
    const view = scroller === null ? { top: 0, bottom: window.innerHeight } : scroller.getBoundingClientRect();
    const next = rowWindow(view.top - box.top, view.bottom - box.top, pitch.current, countRef.current, OVERSCAN_ROWS);
    setShown((current) => (current.start === next.start && current.end === next.end ? current : next));
  }, [listRef]);
  useLayoutEffect(measure, [measure, count]);
  useEffect(() => {
    const list = listRef.current;
    if (list === null) return undefined;
    const scroller = scrollerOf(list);
    const target: EventTarget = scroller ?? window;
    target.addEventListener('scroll', measure, { passive: true });
    // A focused row has been scrolled into view already; the scroll event comes a frame later, and a quick Tab
    // would leave the list before it. The rows beyond are rendered before the next key instead.
    const focused = () => flushSync(measure);
    list.addEventListener('focusin', focused);
    window.addEventListener('resize', measure);
    const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(() => measure()) : null;
    if (scroller !== null) resized?.observe(scroller);
    return () => {
      target.removeEventListener('scroll', measure);
      list.removeEventListener('focusin', focused);
      window.removeEventListener('resize', measure);
      resized?.disconnect();
    };
  }, [listRef, measure]);

  const start = Math.min(shown.start, count);
  const end = Math.min(count, Math.max(start, shown.end));
  const style =
    start === 0 && end === count
      ? undefined
      : { paddingTop: start * pitch.current, paddingBottom: (count - end) * pitch.current };
  return { start, end, style };
}
