// The pages of the site: create, rename, reorder, home, error page, head overrides, delete, duplicate, a
// new page from an element, a copy into another page, and the mobile flag of any page. The site record
// is site data (no undo step); a tree change of the active page goes through the commit path, and one of
// another page is written directly, marked dirty and, for the recorded kinds, parked as one undo step.

import { cloneSubtreeInto, cloneWholeTree } from '../ir/clone';
import { setMobileEnabled } from '../ir/edit';
import { createTree } from '../ir/insert';
import { hasOwn } from '../ir/own';
import { makePageMeta, normalizePageRoute, pageRouteIssue, slugify, uniqueSlugId } from '../ir/site';
import type { ElementTree, PageId, PageMeta, Site } from '../ir/types';
import { elementDepth, findElement, MAX_NESTING_DEPTH, subtreeHeight } from '../ir/walk';
import {
  addDirty,
  commitActive,
  emptyUndoState,
  enterPage,
  nowIso,
  parkChange,
  putPageTree,
  setInvented,
  stampPage,
  type StoreContext,
  type StoreDraft,
} from './context';
import { pageExportPath } from '../compiler/navigation';
import type { PageActions, PageCreatedOutcome, PageOutcome, ProjectStoreState } from './types';

const OK: PageOutcome = { ok: true, refused: '' };
const refused = (sentence: string): PageOutcome => ({ ok: false, refused: sentence });
const notCreated = (sentence: string): PageCreatedOutcome => ({ ok: false, refused: sentence, pageId: null });

export function notAPageSentence(id: string): string {
  return `${id} is not a page in this site.`;
}

/** The sentence naming the page that already writes the document at `path`. */
export function exportPathSentence(path: string, holder: PageMeta): string {
  const held =
    holder.route !== undefined
      ? `the page "${holder.name}" answering the route ${holder.route}`
      : `the page "${holder.name}" exporting flat as "${holder.fileName}"`;
  return `"${path}.html" is the document ${held} already writes.`;
}

function holderOf(site: Site, path: string, except: PageId | null): PageMeta | undefined {
  return site.pages.find((page) => page.id !== except && pageExportPath(page) === path);
}

/** The base when no page has it, else the base with " 2", " 3", ... */
export function uniqueDisplayName(base: string, pages: readonly PageMeta[]): string {
  const names = new Set(pages.map((page) => page.name));
  if (!names.has(base)) return base;
  for (let n = 2; ; n += 1) {
    const candidate = `${base} ${n}`;
    if (!names.has(candidate)) return candidate;
  }
}

/** A fresh page record named after `display`, with an id and a file name no page holds or writes. */
function newPageMeta(state: ProjectStoreState, display: string): PageMeta {
  const stem = slugify(display);
  const ids = [...state.site.pages.map((page) => page.id), ...Object.keys(state.pages)];
  const id = uniqueSlugId(stem, ids) as PageId;
  // A new flat file name never lands on a document a routed page writes.
  const fileName = uniqueSlugId(stem, state.site.pages.map((page) => pageExportPath(page)));
  return makePageMeta(id, display, fileName, nowIso());
}

/** Writes a new page's tree with an empty parked history, marked dirty: its file does not exist yet. */
function addPageTree(draft: StoreDraft, id: PageId, tree: ElementTree): void {
  putPageTree(draft, id, tree);
  draft.pageHistory[id] = emptyUndoState();
  addDirty(draft, [id]);
}

/** A tree change of a page that is not active, recorded as one parked undo step. */
function writeOtherPage(draft: StoreDraft, state: ProjectStoreState, id: PageId, next: ElementTree): void {
  parkChange(draft, state, id, next);
  addDirty(draft, [id]);
  stampPage(draft, id);
}

export function createPageActions(ctx: StoreContext): PageActions {
  const { update } = ctx;

  /**
   * Runs a page action in one update. Every recipe tests all its refusals before it writes anything, so a
   * refused action leaves the draft untouched and changes nothing at all.
   */
  const act = (recipe: (draft: StoreDraft, state: ProjectStoreState) => PageOutcome): PageOutcome => {
    let outcome = OK;
    update((draft, state) => {
      outcome = recipe(draft, state);
    });
    return outcome;
  };

  return {
    createPage: (name) => {
      let created = '' as PageId;
      update((draft, state) => {
        const base = name.trim() === '' ? 'Page' : name.trim();
        const meta = newPageMeta(state, uniqueDisplayName(base, state.site.pages));
        draft.site.pages.push(meta);
        addPageTree(draft, meta.id, createTree());
        created = meta.id;
      });
      return created;
    },

    renamePage: (id, changes) =>
      act((draft, state) => {
        const index = state.site.pages.findIndex((page) => page.id === id);
        if (index < 0) return refused(notAPageSentence(id));
        const meta: PageMeta = { ...state.site.pages[index] };
        const others = state.site.pages.filter((page) => page.id !== id);
        if (changes.name !== undefined) {
          const name = changes.name.trim();
          if (name === '') return refused('A page name must not be empty.');
          if (others.some((page) => page.name === name)) return refused(`Another page is already named "${name}".`);
          meta.name = name;
        }
        if (changes.fileName !== undefined) {
          const fileName = slugify(changes.fileName);
          const holder = holderOf(state.site, fileName, id);
          if (holder !== undefined) {
            return refused(
              `${exportPathSentence(fileName, holder)} Type a different file name for this page, or move that page's route first.`,
            );
          }
          meta.fileName = fileName;
        }
        if (changes.route !== undefined) {
          if (changes.route.trim() === '') {
            delete meta.route;
          } else {
            const issue = pageRouteIssue(changes.route, state.site.pages, id);
            if (issue !== null) return refused(issue);
            const route = normalizePageRoute(changes.route) as string;
            const path = pageExportPath({ fileName: meta.fileName, route });
            const holder = holderOf(state.site, path, id);
            if (holder !== undefined) {
              return refused(
                `${exportPathSentence(path, holder)} Type a route with folder names, or give that page a different file name first.`,
              );
            }
            meta.route = route;
          }
        }
        meta.updatedAt = nowIso();
        draft.site.pages[index] = meta;
        return OK;
      }),

    reorderPages: (id, direction) =>
      act((draft, state) => {
        const pages = state.site.pages;
        const index = pages.findIndex((page) => page.id === id);
        if (index < 0) return refused(notAPageSentence(id));
        if (direction === 'up' && index === 0) return refused(`${pages[index].name} is already the first page.`);
        if (direction === 'down' && index === pages.length - 1) {
          return refused(`${pages[index].name} is already the last page.`);
        }
        const other = direction === 'up' ? index - 1 : index + 1;
        const next = pages.slice();
        [next[index], next[other]] = [next[other], next[index]];
        draft.site.pages = next;
        return OK;
      }),

    setPageHome: (id) =>
      act((draft, state) => {
        if (!state.site.pages.some((page) => page.id === id)) return refused(notAPageSentence(id));
        draft.site.homePageId = id;
        return OK;
      }),

    setPageErrorPage: (id) =>
      act((draft, state) => {
        if (!state.site.pages.some((page) => page.id === id)) return refused(notAPageSentence(id));
        for (const page of draft.site.pages) {
          if (page.id === id) page.errorPage = true;
          else if (page.errorPage !== undefined) delete page.errorPage;
        }
        return OK;
      }),

    setPageHead: (id, overrides) =>
      act((draft, state) => {
        const index = state.site.pages.findIndex((page) => page.id === id);
        if (index < 0) return refused(notAPageSentence(id));
        const page = draft.site.pages[index];
        const head: Record<string, string> = {};
        for (const key of ['title', 'description', 'socialImage', 'canonical'] as const) {
          // A blank means "derive it": an empty meta must never ship.
          const value = overrides?.[key];
          if (typeof value === 'string' && value.trim() !== '') head[key] = value.trim();
        }
        if (Object.keys(head).length === 0) delete page.head;
        else page.head = head;
        page.updatedAt = nowIso();
        return OK;
      }),

    setSiteScript: (text) =>
      update((draft) => {
        draft.site.script = text;
      }),

    deletePage: (id) =>
      act((draft, state) => {
        if (state.site.pages.length <= 1) return refused('The last page cannot be deleted; a site is at least one page.');
        if (id === state.site.homePageId) {
          return refused('The home page cannot be deleted. Choose another page as home first.');
        }
        if (!state.site.pages.some((page) => page.id === id)) return refused(notAPageSentence(id));
        if (id === state.activePageId) enterPage(draft, state, state.site.homePageId);
        draft.site.pages = state.site.pages.filter((page) => page.id !== id);
        delete draft.pages[id];
        delete draft.pageHistory[id];
        const plans = state.site.scalingPlans;
        if (plans !== undefined && hasOwn(plans, id)) {
          const { [id]: _gone, ...rest } = plans;
          void _gone;
          if (Object.keys(rest).length === 0) delete draft.site.scalingPlans;
          else draft.site.scalingPlans = rest;
        }
        setInvented(draft, id, false);
        draft.dirtyPages = draft.dirtyPages.filter((each) => each !== id);
        return OK;
      }),

    duplicatePage: (id) => {
      let outcome: PageCreatedOutcome = notCreated('');
      act((draft, state) => {
        const index = state.site.pages.findIndex((page) => page.id === id);
        if (index < 0) return (outcome = notCreated(notAPageSentence(id)));
        if (!hasOwn(state.pages, id)) return (outcome = notCreated(`${id} has no tree to clone.`));
        const cloned = cloneWholeTree(state.pages[id]);
        if (cloned === null) return (outcome = notCreated('The page has no tree to clone.'));
        const source = state.site.pages[index];
        const meta = newPageMeta(state, uniqueDisplayName(`${source.name} copy`, state.site.pages));
        draft.site.pages.splice(index + 1, 0, meta);
        addPageTree(draft, meta.id, cloned.tree);
        return (outcome = { ok: true, refused: '', pageId: meta.id });
      });
      return outcome;
    },

    createPageFromElement: (pageId, elementId) => {
      let outcome: PageCreatedOutcome = notCreated('');
      act((draft, state) => {
        if (!state.site.pages.some((page) => page.id === pageId)) return (outcome = notCreated(notAPageSentence(pageId)));
        if (!hasOwn(state.pages, pageId)) return (outcome = notCreated(`${pageId} has no tree to clone.`));
        const source = state.pages[pageId];
        const element = findElement(source, elementId);
        if (element === null) return (outcome = notCreated(`${elementId} is not an element of this page.`));
        // The cloner never applies the nesting limit; a copy of a deep subtree under a root must not pass it.
        const deepest = subtreeHeight(source, elementId);
        if (deepest > MAX_NESTING_DEPTH) {
          return (outcome = notCreated(`This copy would sit ${deepest} levels deep, past the limit of ${MAX_NESTING_DEPTH}.`));
        }
        const fresh = createTree();
        const cloned = cloneSubtreeInto(fresh, source, elementId, fresh.root);
        if (cloned === null) return (outcome = notCreated('The element has no subtree to copy.'));
        const meta = newPageMeta(state, uniqueDisplayName(element.name, state.site.pages));
        draft.site.pages.push(meta);
        addPageTree(draft, meta.id, cloned.tree);
        enterPage(draft, state, meta.id, cloned.tree);
        return (outcome = { ok: true, refused: '', pageId: meta.id });
      });
      return outcome;
    },

    copySubtreeToPage: (sourcePageId, elementId, targetPageId) =>
      act((draft, state) => {
        const listed = (id: PageId) => state.site.pages.some((page) => page.id === id) && hasOwn(state.pages, id);
        if (!listed(sourcePageId)) return refused(notAPageSentence(sourcePageId));
        if (!listed(targetPageId)) return refused(notAPageSentence(targetPageId));
        if (sourcePageId === targetPageId) return refused('Choose a different page; a copy beside the original is Duplicate.');
        const source = state.pages[sourcePageId];
        if (findElement(source, elementId) === null) return refused(`${elementId} is not an element of this page.`);
        const target = state.pages[targetPageId];
        const deepest = subtreeHeight(source, elementId) + elementDepth(target, target.root);
        if (deepest > MAX_NESTING_DEPTH) {
          return refused(`This copy would sit ${deepest} levels deep, past the limit of ${MAX_NESTING_DEPTH}.`);
        }
        const cloned = cloneSubtreeInto(target, source, elementId, target.root);
        if (cloned === null) return refused('The element has no subtree to copy.');
        if (targetPageId === state.activePageId) {
          commitActive(draft, state, cloned.tree);
        } else {
          writeOtherPage(draft, state, targetPageId, cloned.tree);
          // The copy makes the page the user's own, so autosave may write it.
          setInvented(draft, targetPageId, false);
        }
        addDirty(draft, [targetPageId]);
        return OK;
      }),

    setPageMobileEnabled: (pageId, enabled) =>
      act((draft, state) => {
        if (!state.site.pages.some((page) => page.id === pageId) || !hasOwn(state.pages, pageId)) {
          return refused(notAPageSentence(pageId));
        }
        if (pageId === state.activePageId) {
          commitActive(draft, state, setMobileEnabled(state.tree, enabled));
          return OK;
        }
        const next = setMobileEnabled(state.pages[pageId], enabled);
        if (next !== state.pages[pageId]) writeOtherPage(draft, state, pageId, next);
        return OK;
      }),
  };
}
