// The preview compile of the edited page: the one place the canvas, the code pane and the export panel get
// their compiled page from, at the width of the viewport being edited. Pure: the component hook gathers the
// inputs from the project store.

import type { SnippetRegistry } from '../corpus/snippetRecord';
import { isMobileWidth } from '../ir/mobile';
import type { ElementTree, Site } from '../ir/types';
import { compile, compileChanges } from './compile';
import { buildDocumentHtml } from './document';
import type { CompileResult, NavPage, SiteAssetsOption, ThemeOption } from './types';

export const PAGE_TITLE = 'Untitled page';

export interface CompiledPage {
  result: CompileResult;
  /** The complete preview document. */
  documentHtml: string;
  /** What turns an earlier preview document into this one, when the compile knew (see `PageChanges`). */
  changes?: PageChanges;
}

/**
 * The change list from an earlier preview document (`from`) to this one: the elements whose own markup was
 * written anew, with that markup; the elements whose rules were; and whether anything of the document besides
 * the sheet and the elements changed (the head: title, links, theme; the page's script). Where elements were
 * put in, moved or removed, each element made anew names the elements in it whose shown node stays (`keep`,
 * moved to their new place) and which of those changed place (`moved`); a removed element is one not kept.
 */
export interface PageChanges {
  from: string;
  replaced: { id: string; html: string; keep?: string[]; moved?: string[] }[];
  rules: string[];
  headChanged: boolean;
  scriptChanged: boolean;
  /** The page's script as the document runs it (the compiled script and the site's). */
  pageScript: string;
}

/**
 * The last few preview documents (the page, its mobile view, one more, and compiles a shown frame skipped when a
 * render was given up for newer input), so a recompile's answer can be told which document it follows, and a
 * frame can follow the lists back to the document it shows.
 */
const RECENT_PAGES = 8;
let recentPages: CompiledPage[] = [];

/** The recent preview compile whose document is `documentHtml`, if it is still kept. */
export function recentPreviewPage(documentHtml: string): CompiledPage | undefined {
  return recentPages.find((each) => each.documentHtml === documentHtml);
}

/** The document before its sheet, and after its elements (the script and the end). */
function documentEnds(page: CompiledPage): { head: string; tail: string } {
  const text = page.documentHtml;
  const sheet = text.indexOf('<style>');
  const body = text.indexOf('\n<body>\n');
  const tail = body < 0 ? '' : text.slice(body + '\n<body>\n'.length + page.result.html.length);
  return { head: sheet < 0 ? text : text.slice(0, sheet), tail };
}

function changesFrom(page: CompiledPage, pageScript: string): PageChanges | undefined {
  const changes = compileChanges(page.result);
  if (changes === null) return undefined;
  const { from } = changes;
  const earlier = recentPages.find(
    (each) => each.result.html === from.html && each.result.css === from.css && each.result.js === from.js,
  );
  if (earlier === undefined) return undefined;
  const was = documentEnds(earlier);
  const now = documentEnds(page);
  return {
    from: earlier.documentHtml,
    replaced: changes.replaced,
    rules: changes.rules,
    headChanged: was.head !== now.head,
    scriptChanged: was.tail !== now.tail,
    pageScript,
  };
}

export interface PreviewCompileInput {
  tree: ElementTree;
  site: Site;
  snippets: SnippetRegistry;
  activePageId: string;
  widthPx: number;
  siteAssets?: SiteAssetsOption;
  /** The clock the compile's duration is measured with. */
  now?: () => number;
}

/** The compiled script and the site script as one: either alone when the other is blank. */
export function assembledScript(compiledScript: string, siteScript: string | undefined): string {
  const site = siteScript ?? '';
  if (compiledScript.trim() === '') return site;
  if (site.trim() === '') return compiledScript;
  return `${compiledScript}\n${site}`;
}

function defaultThemeIdOf(site: Site): string | undefined {
  const themes = site.themes ?? [];
  if (themes.length === 0) return undefined;
  return site.defaultThemeId ?? themes[0].id;
}

export function previewTheme(site: Site): ThemeOption {
  const themes = site.themes ?? [];
  if (themes.length === 0) return { tokens: site.tokens };
  return { tokens: site.tokens, themes, defaultThemeId: defaultThemeIdOf(site) };
}

export function navPagesOf(site: Site): NavPage[] {
  return site.pages.map((page) => {
    const nav: NavPage = { id: page.id, fileName: page.fileName, name: page.name };
    if (page.route !== undefined) nav.route = page.route;
    return nav;
  });
}

export function compilePreviewPage(input: PreviewCompileInput): CompiledPage {
  const { tree, site, snippets, activePageId, widthPx } = input;
  const contactEmail = site.delivery?.contactEmail;
  const result = compile(tree, {
    snippets,
    theme: previewTheme(site),
    viewportWidthPx: widthPx,
    pages: navPagesOf(site),
    currentPageId: activePageId,
    mobileCompile: isMobileWidth(widthPx),
    siteAssets: input.siteAssets ?? {},
    ...(input.now !== undefined ? { now: input.now } : {}),
    ...(contactEmail !== undefined && contactEmail !== '' ? { contactEmail } : {}),
  });
  const page = site.pages.find((p) => p.id === activePageId);
  const themeId = defaultThemeIdOf(site);
  const pageScript = assembledScript(result.js, site.script);
  const documentHtml = buildDocumentHtml(
    { ...result, js: pageScript },
    { title: page?.name ?? PAGE_TITLE, ...(themeId !== undefined ? { dataTheme: themeId } : {}) },
  );
  const compiled: CompiledPage = { result, documentHtml };
  const changes = changesFrom(compiled, pageScript);
  if (changes !== undefined) compiled.changes = changes;
  recentPages = [compiled, ...recentPages].slice(0, RECENT_PAGES);
  return compiled;
}
