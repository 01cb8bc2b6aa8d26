// Where the shown frame is scrolled: back to where it was when a new document replaces the old, and to an
// element the user just added on this page.

import { useEffect, useRef } from 'react';

import type { ElementTree } from '../../ir/types';
import { hasElement } from '../../ir/walk';
import { projectStore } from '../../store/projectStore';
import type { FramePair } from './useFramePair';

/** The id to scroll into view after a change: the selected one when placed, else the last new id. */
export function owedScrollTarget(
  previous: ElementTree,
  tree: ElementTree,
  selection: readonly string[],
): string | null {
  // Only the parts of the two trees that differ are visited: an edit of a large page is not a walk of it.
  const newest = { id: null as string | null, order: -1 };
  tree.elements.diff(previous.elements, (id, mine, theirs, order) => {
    if (mine !== undefined && theirs === undefined && order > newest.order) Object.assign(newest, { id, order });
  });
  if (newest.id === null) return null;
  if (selection.length > 0 && hasElement(tree, selection[0])) return selection[0];
  return newest.id;
}

export type FrameScroll = ReturnType<typeof useOwedScroll>;

export function useOwedScroll(
  { post, nextId }: FramePair,
  page: { tree: ElementTree; selection: readonly string[]; activePageId: string },
) {
  const { tree, selection, activePageId } = page;
  /** Where the frame reported it was scrolled last, restored in the next document. */
  const rememberedScroll = useRef<{ top: number; left: number } | null>(null);
  /** The element the frame still owes a scroll to, until it reports it scrolled there. */
  const owedScroll = useRef<string | null>(null);

  // Only for elements the user just added on this page.
  const baseline = useRef<{ pageId: string; tree: ElementTree; changeCount: number } | null>(null);
  useEffect(() => {
    const state = projectStore.getState();
    const previous = baseline.current;
    baseline.current = { pageId: activePageId, tree, changeCount: state.changeCount };
    if (previous === null || previous.pageId !== activePageId || state.changeCount <= previous.changeCount) return;
    const target = owedScrollTarget(previous.tree, tree, selection);
    if (target === null || owedScroll.current === target) return;
    owedScroll.current = target;
    post({ kind: 'scroll-to', requestId: nextId(), id: target });
  }, [tree, selection, activePageId, post, nextId]);

  return { rememberedScroll, owedScroll };
}
