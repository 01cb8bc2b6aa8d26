// What the version history reads of and does to a project store: the active page and its tree, read at the
// moment of asking, the page switch, and the restore action.

import type { ElementTree, PageId } from '../ir/types';
import type { HistoryStoreAccess } from '../versions/history';
import type { ProjectStore } from './createProjectStore';

export function versionHistoryAccess(store: ProjectStore): HistoryStoreAccess {
  return {
    activePageId: () => store.getState().activePageId,
    tree: () => store.getState().tree,
    hasPage: (pageId) => Object.hasOwn(store.getState().pages, pageId),
    switchPage: (pageId) => store.getState().switchPage(pageId as PageId),
    restoreTree: (tree: ElementTree, base: ElementTree) => store.getState().restorePageVersion(tree, base),
  };
}
