// The project store: the one in-memory owner of the open project in the interface. It holds the site
// record, every page's tree, the active page, the selection and a bounded undo history per page; every
// view reads it and every edit goes through one of its actions. It does no I/O apart from the workspace
// settings it keeps in browser storage, so a test can drive it without React or a host.
//
// Invariants: `pages[activePageId]` is the same object as `tree`; `past` and `future` belong to the active
// page and every other page's stacks are parked in `pageHistory`; no stack is applied to another page's
// tree; a page id is listed at most once in `dirtyPages` and in `synthesizedPages`. A history entry holds the
// change a step made, never a whole tree.

import { createStore, type StoreApi } from 'zustand/vanilla';

import { createTree } from '../ir/insert';
import { setOwn } from '../ir/own';
import { makeSite } from '../ir/site';
import type { ElementTree, PageId, Site } from '../ir/types';
import { bindTable } from './actions/bindTable';
import { makeContext, nowIso } from './context';
import type { ProjectStoreData, ProjectStoreState } from './types';
import { SITE_PROJECT_NAME } from './siteProjectName';
import { initialWorkspace } from './workspace';

export { SITE_PROJECT_NAME };

export type ProjectStore = StoreApi<ProjectStoreState>;

/** The data of a store over the tree as the home page of the site (both fresh by default). */
export function initialData(tree: ElementTree | undefined, site: Site | undefined): ProjectStoreData {
  const record = site ?? makeSite(SITE_PROJECT_NAME, nowIso());
  const home = record.homePageId;
  const homeTree = tree ?? createTree();
  const pages = {} as Record<PageId, ElementTree>;
  for (const page of record.pages) setOwn(pages, page.id, page.id === home ? homeTree : createTree());
  setOwn(pages, home, homeTree);
  return {
    site: record,
    pages,
    activePageId: home,
    pageHistory: {},
    dirtyPages: [],
    synthesizedPages: [],
    tree: homeTree,
    selection: [],
    past: [],
    future: [],
    gesture: null,
    changeCount: 0,
    snippets: {},
    ...initialWorkspace(),
  };
}

/**
 * An independent store over the tree (a fresh one by default) as the home page of the site (by default a
 * new "Untitled site"); every other listed page gets a fresh tree. The active page is the home page.
 */
export function createProjectStore(tree?: ElementTree, site?: Site): ProjectStore {
  return createStore<ProjectStoreState>()((set, get) => {
    const ctx = makeContext(get, (next) => set(next, true));
    return {
      ...initialData(tree, site),
      // Every action is built from its record in the one table (actions/table.ts).
      ...bindTable(ctx),
    };
  });
}
