// The pages of the site as action records: create, rename, reorder, home, error page, head overrides, the
// site script, delete, duplicate, a new page from an element, a copy into another page, and the mobile flag
// of any page. The site record is site data (no undo step); a tree change of a page is one undo step on that
// page, parked there when the page is not active. Every run tests all its refusals before it answers a change.

import { cloneSubtreeInto, cloneWholeTree } from '../../ir/clone';
import { setMobileEnabled } from '../../ir/edit';
import { createTree } from '../../ir/insert';
import { hasOwn, setOwn } from '../../ir/own';
import { makePageMeta, normalizePageRoute, pageRouteIssue, slugify, uniqueSlugId } from '../../ir/site';
import type { ElementId, ElementTree, PageHeadOverrides, PageId, PageMeta, Site } from '../../ir/types';
import { elementDepth, findElement, MAX_NESTING_DEPTH, subtreeHeight } from '../../ir/walk';
import { nowIso } from '../context';
import { pageExportPath } from '../../compiler/navigation';
import type { PageChanges, PageCreatedOutcome, PageOutcome } from '../types';
import type { ActionAnswer, ActionRecord, ActionView } from './record';
import { NOT_REFUSED } from '../../ir/refusal';

const OK: PageOutcome = { ok: true, refused: NOT_REFUSED };
const refused = (sentence: string) => ({ refused: sentence, result: { ok: false, refused: sentence } });
const notCreated = (sentence: string) => ({
  refused: sentence,
  result: { ok: false, refused: sentence, pageId: null },
});

/** A page name is a label in the page bar and the start of each exported title, never a paragraph. */
export const MAX_PAGE_NAME_LENGTH = 200;
export const PAGE_NAME_TOO_LONG = `A page name must be at most ${MAX_PAGE_NAME_LENGTH} characters.`;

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

/** The page other than `except` whose stored file name is `fileName`, even when a route hides it from the export. */
function fileNameHolder(site: Site, fileName: string, except: PageId | null): PageMeta | undefined {
  return site.pages.find((page) => page.id !== except && page.fileName === fileName);
}

/**
 * Every name a new file name must avoid: each page's stored file name (the site record holds no two alike,
 * routed or not) and each page's export path (a flat page never lands on a document a routed page writes).
 */
function takenFileNames(site: Site): string[] {
  return site.pages.flatMap((page) => [page.fileName, pageExportPath(page)]);
}

/** A plain file name no page holds or writes, made from `typed`. */
export function freeFileName(site: Site, typed: string): string {
  return uniqueSlugId(slugify(typed), takenFileNames(site));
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
function newPageMeta(view: ActionView, display: string): PageMeta {
  const stem = slugify(display);
  const ids = [...view.site.pages.map((page) => page.id), ...Object.keys(view.pages)];
  const id = uniqueSlugId(stem, ids) as PageId;
  return makePageMeta(id, display, freeFileName(view.site, display), nowIso());
}

const listed = (view: ActionView, id: PageId) => view.site.pages.some((page) => page.id === id);
const withPages = (view: ActionView, pages: PageMeta[], extra: Partial<Site> = {}): Site => ({
  ...view.site,
  pages,
  ...extra,
});
const addedPage = (id: PageId, tree: ElementTree): Record<PageId, ElementTree> => {
  const pages = {} as Record<PageId, ElementTree>;
  setOwn(pages, id, tree);
  return pages;
};
const ofPage = (id: PageId, tree: ElementTree): Record<PageId, ElementTree> => addedPage(id, tree);

/** A site-data record answering the site's next record, or a refusal sentence. */
function siteEdit<A extends unknown[]>(
  name: string,
  edit: (view: ActionView, ...args: A) => Site | string,
): ActionRecord<A, PageOutcome> {
  return {
    name,
    capture: 'none',
    run: (view, ...args) => {
      const site = edit(view, ...args);
      return typeof site === 'string' ? refused(site) : { site, result: OK };
    },
  };
}

function rename(view: ActionView, id: PageId, changes: PageChanges): Site | string {
  const index = view.site.pages.findIndex((page) => page.id === id);
  if (index < 0) return notAPageSentence(id);
  const meta: PageMeta = { ...view.site.pages[index] };
  const others = view.site.pages.filter((page) => page.id !== id);
  if (changes.name !== undefined) {
    const name = changes.name.trim();
    if (name === '') return 'A page name must not be empty.';
    if ([...name].length > MAX_PAGE_NAME_LENGTH) return PAGE_NAME_TOO_LONG;
    if (others.some((page) => page.name === name)) return `Another page is already named "${name}".`;
    meta.name = name;
  }
  if (changes.fileName !== undefined) {
    const fileName = slugify(changes.fileName);
    const holder = holderOf(view.site, fileName, id);
    if (holder !== undefined) {
      return `${exportPathSentence(fileName, holder)} Type a different file name for this page, or move that page's route first.`;
    }
    const named = fileNameHolder(view.site, fileName, id);
    if (named !== undefined) {
      return `The page "${named.name}" already has the file name "${fileName}". Type a different file name for this page.`;
    }
    meta.fileName = fileName;
  }
  if (changes.route !== undefined) {
    if (changes.route.trim() === '') {
      // Exporting flat again, the page writes its file name: no other page may write that document.
      const holder = meta.route === undefined ? undefined : holderOf(view.site, meta.fileName, id);
      if (holder !== undefined) {
        return `${exportPathSentence(meta.fileName, holder)} Give this page a different file name before it exports flat, or keep its route.`;
      }
      delete meta.route;
    } else {
      const issue = pageRouteIssue(changes.route, view.site.pages, id);
      if (issue !== null) return issue;
      const route = normalizePageRoute(changes.route) as string;
      const path = pageExportPath({ fileName: meta.fileName, route });
      const holder = holderOf(view.site, path, id);
      if (holder !== undefined) {
        return `${exportPathSentence(path, holder)} Type a route with folder names, or give that page a different file name first.`;
      }
      meta.route = route;
    }
  }
  meta.updatedAt = nowIso();
  const pages = view.site.pages.slice();
  pages[index] = meta;
  return withPages(view, pages);
}

function deleted(view: ActionView, id: PageId): ActionAnswer<PageOutcome> {
  const site = view.site;
  if (site.pages.length <= 1) return refused('The last page cannot be deleted; a site is at least one page.');
  if (id === site.homePageId) return refused('The home page cannot be deleted. Choose another page as home first.');
  if (!listed(view, id)) return refused(notAPageSentence(id));
  const next: Site = { ...site, pages: site.pages.filter((page) => page.id !== id) };
  const plans = site.scalingPlans;
  if (plans !== undefined && hasOwn(plans, id)) {
    const { [id]: _gone, ...rest } = plans;
    void _gone;
    if (Object.keys(rest).length === 0) delete next.scalingPlans;
    else next.scalingPlans = rest;
  }
  return { site: next, enter: id === view.activePageId ? site.homePageId : undefined, removePages: [id], result: OK };
}

function duplicated(view: ActionView, id: PageId): ActionAnswer<PageCreatedOutcome> {
  const index = view.site.pages.findIndex((page) => page.id === id);
  if (index < 0) return notCreated(notAPageSentence(id));
  if (!hasOwn(view.pages, id)) return notCreated(`${id} has no tree to clone.`);
  const cloned = cloneWholeTree(view.pages[id]);
  if (cloned === null) return notCreated('The page has no tree to clone.');
  const source = view.site.pages[index];
  const meta = newPageMeta(view, uniqueDisplayName(`${source.name} copy`, view.site.pages));
  const pages = view.site.pages.slice();
  pages.splice(index + 1, 0, meta);
  return {
    site: withPages(view, pages),
    addPages: addedPage(meta.id, cloned.tree),
    result: { ok: true, refused: NOT_REFUSED, pageId: meta.id },
  };
}

function fromElement(view: ActionView, pageId: PageId, elementId: ElementId): ActionAnswer<PageCreatedOutcome> {
  if (!listed(view, pageId)) return notCreated(notAPageSentence(pageId));
  if (!hasOwn(view.pages, pageId)) return notCreated(`${pageId} has no tree to clone.`);
  const source = view.pages[pageId];
  const element = findElement(source, elementId);
  if (element === null) return notCreated(`${elementId} is not an element of this page.`);
  // The cloner never applies the nesting limit; a copy of a deep subtree under a root must not pass it.
  const deepest = subtreeHeight(source, elementId);
  if (deepest > MAX_NESTING_DEPTH)
    return notCreated(`This copy would sit ${deepest} levels deep, past the limit of ${MAX_NESTING_DEPTH}.`);
  const fresh = createTree();
  const cloned = cloneSubtreeInto(fresh, source, elementId, fresh.root);
  if (cloned === null) return notCreated('The element has no subtree to copy.');
  const meta = newPageMeta(view, uniqueDisplayName(element.name, view.site.pages));
  return {
    site: withPages(view, [...view.site.pages, meta]),
    addPages: addedPage(meta.id, cloned.tree),
    enter: meta.id,
    result: { ok: true, refused: NOT_REFUSED, pageId: meta.id },
  };
}

function copied(
  view: ActionView,
  sourcePageId: PageId,
  elementId: ElementId,
  targetPageId: PageId,
): ActionAnswer<PageOutcome> {
  const held = (id: PageId) => listed(view, id) && hasOwn(view.pages, id);
  if (!held(sourcePageId)) return refused(notAPageSentence(sourcePageId));
  if (!held(targetPageId)) return refused(notAPageSentence(targetPageId));
  if (sourcePageId === targetPageId)
    return refused('Choose a different page; a copy beside the original is Duplicate.');
  const source = view.pages[sourcePageId];
  if (findElement(source, elementId) === null) return refused(`${elementId} is not an element of this page.`);
  const target = view.pages[targetPageId];
  const deepest = subtreeHeight(source, elementId) + elementDepth(target, target.root);
  if (deepest > MAX_NESTING_DEPTH)
    return refused(`This copy would sit ${deepest} levels deep, past the limit of ${MAX_NESTING_DEPTH}.`);
  const cloned = cloneSubtreeInto(target, source, elementId, target.root);
  if (cloned === null) return refused('The element has no subtree to copy.');
  // The copy makes the page the user's own, so autosave may write it.
  return { pages: ofPage(targetPageId, cloned.tree), dirty: [targetPageId], result: OK };
}

export const PAGE_ACTIONS = {
  createPage: {
    name: 'createPage',
    capture: 'none',
    run: (view, name) => {
      const base = name.trim() === '' ? 'Page' : name.trim();
      const meta = newPageMeta(view, uniqueDisplayName(base, view.site.pages));
      return {
        site: withPages(view, [...view.site.pages, meta]),
        addPages: addedPage(meta.id, createTree()),
        result: meta.id,
      };
    },
  } satisfies ActionRecord<[string], PageId>,

  renamePage: siteEdit('renamePage', rename),

  reorderPages: siteEdit('reorderPages', (view, id: PageId, direction: 'up' | 'down') => {
    const pages = view.site.pages;
    const index = pages.findIndex((page) => page.id === id);
    if (index < 0) return notAPageSentence(id);
    if (direction === 'up' && index === 0) return `${pages[index].name} is already the first page.`;
    if (direction === 'down' && index === pages.length - 1) return `${pages[index].name} is already the last page.`;
    const other = direction === 'up' ? index - 1 : index + 1;
    const next = pages.slice();
    [next[index], next[other]] = [next[other], next[index]];
    return withPages(view, next);
  }),

  setPageHome: siteEdit('setPageHome', (view, id: PageId) =>
    listed(view, id) ? { ...view.site, homePageId: id } : notAPageSentence(id),
  ),

  setPageErrorPage: siteEdit('setPageErrorPage', (view, id: PageId) => {
    if (!listed(view, id)) return notAPageSentence(id);
    return withPages(
      view,
      view.site.pages.map((page) => {
        if (page.id === id) return { ...page, errorPage: true };
        if (page.errorPage === undefined) return page;
        const { errorPage: _dropped, ...rest } = page;
        void _dropped;
        return rest;
      }),
    );
  }),

  setPageHead: siteEdit('setPageHead', (view, id: PageId, overrides: PageHeadOverrides | null) => {
    const index = view.site.pages.findIndex((page) => page.id === id);
    if (index < 0) return notAPageSentence(id);
    const page: PageMeta = { ...view.site.pages[index], updatedAt: nowIso() };
    const head: Record<string, string> = {};
    for (const key of ['title', 'description', 'socialImage', 'canonical'] as const) {
      // A blank means "derive it": an empty meta must never ship.
      const value = overrides?.[key];
      if (typeof value === 'string' && value.trim() !== '') head[key] = value.trim();
    }
    if (Object.keys(head).length === 0) delete page.head;
    else page.head = head;
    const pages = view.site.pages.slice();
    pages[index] = page;
    return withPages(view, pages);
  }),

  setSiteScript: {
    name: 'setSiteScript',
    capture: 'none',
    run: (view, text) =>
      view.site.script === text ? { result: undefined } : { site: { ...view.site, script: text }, result: undefined },
  } satisfies ActionRecord<[string], void>,

  deletePage: { name: 'deletePage', capture: 'none', run: deleted } satisfies ActionRecord<[PageId], PageOutcome>,
  duplicatePage: { name: 'duplicatePage', capture: 'none', run: duplicated } satisfies ActionRecord<
    [PageId],
    PageCreatedOutcome
  >,
  createPageFromElement: { name: 'createPageFromElement', capture: 'none', run: fromElement } satisfies ActionRecord<
    [PageId, ElementId],
    PageCreatedOutcome
  >,
  copySubtreeToPage: { name: 'copySubtreeToPage', capture: 'step', run: copied } satisfies ActionRecord<
    [PageId, ElementId, PageId],
    PageOutcome
  >,

  setPageMobileEnabled: {
    name: 'setPageMobileEnabled',
    capture: 'step',
    run: (view, pageId, enabled) => {
      if (!listed(view, pageId) || !hasOwn(view.pages, pageId)) return refused(notAPageSentence(pageId));
      return { pages: ofPage(pageId, setMobileEnabled(view.pages[pageId], enabled)), result: OK };
    },
  } satisfies ActionRecord<[PageId, boolean], PageOutcome>,
};
