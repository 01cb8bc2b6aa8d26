// The preview compile of the edited page: the one place the canvas, the code pane and the export panel get
// their compiled page from, at the width of the viewport being edited. Pure: the component hook gathers the
// inputs from the project store.

import type { SnippetRegistry } from '../corpus/snippetRecord';
import { isMobileWidth } from '../ir/mobile';
import type { ElementTree, Site } from '../ir/types';
import { compile } from './compile';
import { buildDocumentHtml } from './document';
import type { CompileResult, NavPage, SiteAssetsOption, ThemeOption } from './types';

export const PAGE_TITLE = 'Untitled page';

export interface CompiledPage {
  result: CompileResult;
  /** The complete preview document. */
  documentHtml: string;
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
  const documentHtml = buildDocumentHtml(
    { ...result, js: assembledScript(result.js, site.script) },
    { title: page?.name ?? PAGE_TITLE, ...(themeId !== undefined ? { dataTheme: themeId } : {}) },
  );
  return { result, documentHtml };
}
