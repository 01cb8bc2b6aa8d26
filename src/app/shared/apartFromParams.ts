// The page tree and elements as the panels around a parameter form read them: an edit of the shown element's
// parameter values alone keeps what they read last, so typing in a parameter field re-renders the field and the
// canvas, not every control of the panel around it (which had the typing wait on it, key after key).

import { useRef } from 'react';

import type { Element, ElementId, ElementTree } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { paramsOnlyChange, sameApartFromParams } from '../../services/properties/paramEdits';
import { useProjectStore } from '../../store/projectStore';

/** The active page's tree, kept while the edits since are edits of element `id`'s parameter values alone. */
export function useTreeApartFromParams(id: ElementId | undefined): ElementTree {
  const held = useRef<ElementTree | null>(null);
  return useProjectStore((state) => {
    const last = held.current;
    if (last !== null && id !== undefined && paramsOnlyChange(last, state.tree, id)) return last;
    held.current = state.tree;
    return state.tree;
  });
}

/** Element `id`, kept while the edits since changed its parameter values alone; null when it is not in the tree. */
export function useElementApartFromParams(id: ElementId): Element | null {
  const held = useRef<Element | null>(null);
  return useProjectStore((state) => {
    const now = findElement(state.tree, id);
    const last = held.current;
    if (last !== null && now !== null && sameApartFromParams(last, now)) return last;
    held.current = now;
    return now;
  });
}
