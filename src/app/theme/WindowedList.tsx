// A report list that renders only the rows near the view: a site can have thousands of literal values, missing
// references or tokens, and the panel re-renders whenever the trees change.

import { useRef, type ReactNode } from 'react';

import { useRowWindow } from './useRowWindow';

export function WindowedList<T>({
  items,
  label,
  className,
  row,
}: {
  items: readonly T[];
  label?: string;
  className: string;
  /** One row, an `li` with its key; `index` is the row's place in the whole list. */
  row: (item: T, index: number) => ReactNode;
}): ReactNode {
  const list = useRef<HTMLUListElement>(null);
  const { start, end, style } = useRowWindow(list, items.length);
  return (
    <ul ref={list} className={className} aria-label={label} style={style}>
      {items.slice(start, end).map((item, offset) => row(item, start + offset))}
    </ul>
  );
}
