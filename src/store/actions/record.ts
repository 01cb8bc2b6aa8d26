// Actions as records. An action is a name, the way its change is kept in history, and a pure `run` from the
// project as it stands and the action's arguments to its answer: a refusal sentence, or the page's next tree
// with what the caller is told. The store applies every answer through its one commit door, so the canvas,
// menus, shortcuts and panels can all read one table of what can be done, and a test can run an action
// without a store.

import type { SnippetV2 } from '../../corpus/snippetRecord';
import type { ElementId, ElementTree, PageId, Site } from '../../ir/types';

/**
 * How a change is kept: one undo step (part of an open gesture's step), none at all, or one undo step that
 * replaces the page whole and starts its change count again ("load", as a restored version does).
 */
export type Capture = 'step' | 'none' | 'load';

/** What an action reads: the committed project, never a draft. */
export interface ActionView {
  tree: ElementTree;
  site: Site;
  activePageId: PageId;
  selection: readonly ElementId[];
  snippets: Readonly<Record<string, SnippetV2>>;
}

export type ActionAnswer<R> =
  | { refused: string; result: R }
  /** The page's next tree; `selection`, when given, is what the canvas selects afterwards. */
  | { tree: ElementTree; selection?: ElementId[]; result: R };

export interface ActionRecord<A extends unknown[], R> {
  name: string;
  capture: Capture;
  run(view: ActionView, ...args: A): ActionAnswer<R>;
}

/** A record whose run answers the next tree and nothing else: the plain edits of the page. */
export function treeEdit<A extends unknown[]>(name: string, edit: (tree: ElementTree, ...args: A) => ElementTree): ActionRecord<A, void> {
  return { name, capture: 'step', run: (view, ...args) => ({ tree: edit(view.tree, ...args), result: undefined }) };
}

export function isRefusal<R>(answer: ActionAnswer<R>): answer is { refused: string; result: R } {
  return 'refused' in answer;
}
