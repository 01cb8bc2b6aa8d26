// The actions around the edits: gestures, undo and redo, switching pages and loading (moves the commit door
// carries out), the selection, the marks autosave reads, the load gate and the snippet registry.

import type { SnippetV2 } from '../../corpus/snippetRecord';
import { copyRecord, setOwn } from '../../ir/own';
import type { ElementId, ElementTree, PageId, Site } from '../../ir/types';
import type { SnippetMap } from '../types';
import { historyMove, offering, reading, type ActionRecord, type ActionView, type Change } from './record';

function marking<A extends unknown[]>(
  name: string,
  change: (view: ActionView, ...args: A) => Omit<Change<void>, 'result'>,
): ActionRecord<A, void> {
  return { name, capture: 'none', run: (view, ...args) => ({ ...change(view, ...args), result: undefined }) };
}

export const HISTORY_ACTIONS = {
  beginGesture: historyMove('beginGesture', (_view, label: string) => ({ kind: 'begin', label })),
  endGesture: historyMove('endGesture', () => ({ kind: 'end' })),
  cancelGesture: historyMove('cancelGesture', () => ({ kind: 'cancel' })),
  undo: offering(
    historyMove('undo', () => ({ kind: 'undo' })),
    { label: 'Undo', shortcut: 'Control+Z', enabled: (view) => view.past.length > 0 },
  ),
  redo: offering(
    historyMove('redo', () => ({ kind: 'redo' })),
    { label: 'Redo', shortcut: 'Control+Shift+Z Control+Y', enabled: (view) => view.future.length > 0 },
  ),
  clearHistory: historyMove('clearHistory', () => ({ kind: 'clear' })),
  canUndo: reading('canUndo', (view) => view.past.length > 0),
  canRedo: reading('canRedo', (view) => view.future.length > 0),
  switchPage: historyMove('switchPage', (_view, id: PageId) => ({ kind: 'switch', page: id })),
  // The snippet records come with the pages: a page shown without them is compiled and sent to the host once
  // more for every record that follows.
  loadSite: historyMove(
    'loadSite',
    (_view, site: Site, trees: Readonly<Record<string, ElementTree>>, snippets: SnippetMap = {}) => ({
      kind: 'loadSite',
      site,
      trees,
      snippets,
    }),
  ),
  loadTree: historyMove('loadTree', (_view, tree: ElementTree) => ({ kind: 'loadTree', tree })),
  /** A tree computed elsewhere, as one user step (part of an open gesture's step) even when nothing differs. */
  commitTree: {
    name: 'commitTree',
    capture: 'step',
    undoLabel: (_view, _tree, label) => label,
    run: (_view, tree) => ({ tree, evenIfSame: true, result: undefined }),
  } satisfies ActionRecord<[ElementTree, string], void>,
  beginLoadGate: historyMove('beginLoadGate', () => ({ kind: 'gate', up: true })),
  endLoadGate: historyMove('endLoadGate', () => ({ kind: 'gate', up: false })),
};

export const SELECTION_ACTIONS = {
  select: marking('select', (_view, ids: readonly ElementId[]) => ({ selection: [...ids] })),
  toggleSelected: marking('toggleSelected', (view, id: ElementId) => ({
    selection: view.selection.includes(id) ? view.selection.filter((each) => each !== id) : [...view.selection, id],
  })),
  clearSelection: marking('clearSelection', (view) => (view.selection.length > 0 ? { selection: [] } : {})),
};

export const MARK_ACTIONS = {
  markPagesDirty: marking('markPagesDirty', (_view, ids: readonly PageId[]) => ({ dirty: ids })),
  touchAllPagesForTokenEdit: marking('touchAllPagesForTokenEdit', (view) => ({
    dirty: view.site.pages.map((page) => page.id),
  })),
  clearDirtyPages: marking('clearDirtyPages', (_view, ids: readonly PageId[]) => ({ clean: ids })),
  registerSnippet: marking('registerSnippet', (view, record: SnippetV2) => {
    // A plain copy, not a write through a draft: an id read from outside stays an own key.
    const snippets = copyRecord(view.snippets);
    setOwn(snippets, record.id, record);
    return { snippets };
  }),
  snippetRegistry: reading('snippetRegistry', (view): SnippetMap => view.snippets),
};
