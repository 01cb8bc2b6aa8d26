// The site's page tree, derived from the pages' routes and order, and every route-derived path: where a
// page is written, the address it answers at, and the relative link from one page to another. A navigation
// record expands into the tree's markup, and its payload file carries the same tree as JSON.

import { escapeHtmlAttribute, escapeHtmlText } from '../corpus/templateEscaping';
import type { NavigationDeclaration, SnippetRegistry } from '../corpus/snippetRecord';
import type { ElementId } from '../ir/ids';
import { isPlainRecord, ownValue } from '../ir/own';
import { routeSegments } from '../ir/site';
import type { ElementTree } from '../ir/types';
import { compareCodePoints } from '../ir/walk';
import { pageElements } from './pageWalk';
import { fromRoot, rootPrefixFor } from './references';
import type { NavPage } from './types';

export interface ResolvedNavigation {
  snippetId: string;
  elementId: ElementId;
  declaration: NavigationDeclaration;
}

export interface PageNavEntry {
  id: string;
  label: string;
  route: string | null;
  /** The page's address from the site root; always begins with "/". */
  href: string;
  children: PageNavEntry[];
}

export interface PageTreePayload {
  version: 1;
  tree: PageNavEntry[];
}

type RoutedPage = Pick<NavPage, 'fileName' | 'route'>;

function routeOf(page: RoutedPage | null | undefined): string | null {
  return page !== null && page !== undefined && typeof page.route === 'string' && page.route !== '' ? page.route : null;
}

function segmentsOf(page: RoutedPage | null | undefined): string[] {
  const route = routeOf(page);
  return route === null ? [] : routeSegments(route);
}

/** Where the page's document is written, without extension: its file name, "index", or "a/b/index". */
export function pageExportPath(page: RoutedPage): string {
  const route = routeOf(page);
  if (route === null) return page.fileName;
  const segments = routeSegments(route);
  return segments.length === 0 ? 'index' : `${segments.join('/')}/index`;
}

/** The address the page answers at from the site root. */
export function pageUrlPath(page: RoutedPage): string {
  const route = routeOf(page);
  if (route === null) return `/${page.fileName}.html`;
  const segments = routeSegments(route);
  return segments.length === 0 ? '/' : `/${segments.join('/')}/`;
}

/** Trimmed, every trailing "/" removed; the scheme and host stay as the user spelled them. */
export function normalizeAddress(address: string): string {
  return address.trim().replace(/\/+$/, '');
}

/** The page's public address, or null without a public address. */
export function pagePublicUrl(address: string | null | undefined, page: RoutedPage): string | null {
  if (typeof address !== 'string' || address.trim() === '') return null;
  return `${normalizeAddress(address)}${pageUrlPath(page)}`;
}

function linkTarget(page: RoutedPage): string {
  const route = routeOf(page);
  if (route === null) return `${page.fileName.replace(/\.(?:html|css|js)$/i, '')}.html`;
  const segments = routeSegments(route);
  return segments.length === 0 ? 'index.html' : `${segments.join('/')}/`;
}

/** The link written into `from`'s document that reaches `to`. */
export function relativePageHref(from: RoutedPage | null | undefined, to: RoutedPage): string {
  return `${'../'.repeat(segmentsOf(from).length)}${linkTarget(to)}`;
}

function labelOf(page: NavPage): string {
  return typeof page.name === 'string' && page.name.trim() !== '' ? page.name : page.id;
}

/** One node per page in site order, nested under the page that holds its parent route. */
export function pageTreePayload(pages: readonly NavPage[]): PageTreePayload {
  const entries = pages.map((page): PageNavEntry => ({
    id: page.id,
    label: labelOf(page),
    route: routeOf(page),
    href: pageUrlPath(page),
    children: [],
  }));
  const byRoute = new Map<string, PageNavEntry>();
  pages.forEach((page, index) => {
    const route = routeOf(page);
    if (route !== null && !byRoute.has(route)) byRoute.set(route, entries[index]);
  });
  const tree: PageNavEntry[] = [];
  pages.forEach((page, index) => {
    const segments = segmentsOf(page);
    const parent = segments.length < 2 ? undefined : byRoute.get(`/${segments.slice(0, -1).join('/')}/`);
    (parent === undefined ? tree : parent.children).push(entries[index]);
  });
  return { version: 1, tree };
}

export function navPayloadJson(pages: readonly NavPage[]): string {
  return `${JSON.stringify(pageTreePayload(pages), null, 2)}\n`;
}

export function navCanBind(pages: readonly NavPage[] | undefined): pages is readonly NavPage[] {
  return Array.isArray(pages) && pages.length > 0;
}

function navigationOf(record: unknown): NavigationDeclaration | null {
  if (!isPlainRecord(record) || !isPlainRecord(record.navigation)) return null;
  const payloadFile = record.navigation.payloadFile;
  return typeof payloadFile === 'string' ? { payloadFile } : null;
}

/** The first placement of each navigation record, in document order. */
export function collectNavigation(tree: ElementTree, registry: SnippetRegistry | undefined): ResolvedNavigation[] {
  const out: ResolvedNavigation[] = [];
  const seen = new Set<string>();
  if (registry === undefined || registry === null) return out;
  for (const element of pageElements(tree)) {
    if (element.type !== 'snippet' || typeof element.snippetId !== 'string') continue;
    const record = ownValue(registry, element.snippetId);
    const declaration = navigationOf(record);
    if (declaration === null || seen.has(element.snippetId)) continue;
    seen.add(element.snippetId);
    out.push({ snippetId: element.snippetId, elementId: element.id, declaration });
  }
  return out;
}

/** One file per distinct payload file name, each holding the page tree, sorted by name. */
export function navPayloadFiles(
  navigations: readonly ResolvedNavigation[],
  pages: readonly NavPage[],
): Array<{ fileName: string; content: string }> {
  const names = [...new Set(navigations.map((navigation) => navigation.declaration.payloadFile))].sort(
    compareCodePoints,
  );
  const content = navPayloadJson(pages);
  return names.map((fileName) => ({ fileName, content }));
}

/** The expanded page tree with a fixed two-space indentation; the current page is marked. */
export function navTreeMarkup(
  pages: readonly NavPage[],
  currentPageId: string | undefined,
  payloadFile: string,
): string {
  const current = pages.find((page) => page.id === currentPageId) ?? null;
  const byId = new Map(pages.map((page) => [page.id, page]));
  // The payload file sits at the export root; a routed page reaches it through its folders.
  const payloadHref = fromRoot(payloadFile, rootPrefixFor(pages, currentPageId));
  const lines = [`<ul class="mx-page-tree" data-mx-page-tree="${escapeHtmlAttribute(payloadHref)}">`];
  const link = (entry: PageNavEntry): string => {
    const page = byId.get(entry.id) as NavPage;
    const mark = current !== null && current.id === entry.id ? ' aria-current="page"' : '';
    return `<a href="${escapeHtmlAttribute(relativePageHref(current, page))}"${mark}>${escapeHtmlText(entry.label)}</a>`;
  };
  const write = (entry: PageNavEntry, depth: number) => {
    const pad = '  '.repeat(depth);
    if (entry.children.length === 0) {
      lines.push(`${pad}<li class="mx-page-tree-item">${link(entry)}</li>`);
      return;
    }
    lines.push(`${pad}<li class="mx-page-tree-item">`, `${pad}  ${link(entry)}`, `${pad}  <ul class="mx-page-tree">`);
    for (const child of entry.children) write(child, depth + 2);
    lines.push(`${pad}  </ul>`, `${pad}</li>`);
  };
  for (const entry of pageTreePayload(pages).tree) write(entry, 1);
  lines.push('</ul>');
  return lines.join('\n');
}
