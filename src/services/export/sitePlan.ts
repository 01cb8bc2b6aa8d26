// The export's plan of a site: every page assembled exactly as the preview compiles it, in export shape, with
// one set of compile settings for the single-page export, the site export and the deploy, so that the three
// write the same bytes for the same page. Pure functions of the document and the settings.
import { compile } from '../../compiler/compile';
import { buildDocumentHtml } from '../../compiler/document';
import { deriveDocumentHead, themeBootScriptSrc, type ThemeSet } from '../../compiler/head';
import { pageExportPath } from '../../compiler/navigation';
import { usedFontFamilies, usedProjectImagePaths, usedProjectImagePathsInSite } from '../../compiler/pageAssets';
import { assembledScript } from '../../compiler/previewPipeline';
import type {
  CompileOptions,
  CompileResult,
  DocumentHead,
  DocumentOptions,
  NavPage,
  SiteAssetsOption,
  SiteIconGeometry,
} from '../../compiler/types';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import { defaultThemeTokens, resolveSiteThemes, routeSegments } from '../../ir/site';
import { unresolvedSummaries } from '../../ir/scaling';
import type { DesignToken, ElementTree, PageHeadOverrides, ScalingPlan, Site } from '../../ir/types';
import { walkTree } from '../../ir/walk';
import type { ExportMode } from '../../ipc/types';
import { BUNDLED_FAMILY_NAMES } from '../../siteAssets/fontCatalogue';
import { planFontFaces } from '../../siteAssets/fonts';
import { spritePlansFor } from '../../siteAssets/icons';
import { licenceRecorded, planProjectFontFaces, projectFontRecordsFor } from '../../siteAssets/projectFonts';
import type { PageGateFinding, PageGateInput } from './pageGate';
import { exportStem, exportTitleFor, type PlannedPageExport } from './siteExport';

export { assembledScript };

/** The facts every page's head derives from, gathered once per export. */
export interface SiteHeadFacts {
  siteName: string;
  publicAddress: string | null;
  socialImage?: string;
  /** The named themes with their default, or null for a site whose token list is its only theme. */
  themes: ThemeSet | null;
}

/** A page as the export knows it: its place, its name and its head overrides. */
export interface ExportPageMeta {
  id: string;
  name: string;
  fileName: string;
  route?: string;
  errorPage?: boolean;
  head?: PageHeadOverrides;
}

export interface AssembleOptions {
  snippets: SnippetRegistry;
  tokens: readonly DesignToken[];
  customScript: string;
  title: string;
  pages?: readonly NavPage[];
  currentPageId?: string;
  viewportWidthPx?: number;
  mobileOverride?: boolean;
  mobileCompile?: boolean;
  mode?: ExportMode;
  fileName?: string;
  siteAssets?: SiteAssetsOption;
  contactEmail?: string | null;
  headFacts?: SiteHeadFacts;
  pageMeta?: ExportPageMeta;
}

export function documentOptionsFor(mode: ExportMode, fileName: string, title: string): DocumentOptions {
  const local = fileName.split('/').pop() ?? fileName;
  if (mode === 'multi-file') return { title, layout: 'linked', cssName: `${local}.css`, jsName: `${local}.js` };
  return { title, layout: 'inline' };
}

export interface PageDocumentOptions {
  mode: ExportMode;
  fileName: string;
  title: string;
  route?: string;
  head?: DocumentHead;
  dataTheme?: string;
  bootScriptSrc?: string;
}

/** The complete document of a compiled page; the library files at the export root are reached from its folder. */
export function buildPageDocument(result: CompileResult, script: string, options: PageDocumentOptions): string {
  const depth = typeof options.route === 'string' ? routeSegments(options.route).length : 0;
  const document: DocumentOptions = { ...documentOptionsFor(options.mode, options.fileName, options.title) };
  if (options.head !== undefined) document.head = options.head;
  if (options.dataTheme !== undefined) document.dataTheme = options.dataTheme;
  if (options.bootScriptSrc !== undefined) document.bootScriptSrc = options.bootScriptSrc;
  if (depth > 0) document.vendorHrefPrefix = '../'.repeat(depth);
  return buildDocumentHtml({ ...result, js: script }, document);
}

/** One page compiled and assembled in export shape: what the gate checks and what the host writes. */
export function assembleExportedPage(tree: ElementTree, options: AssembleOptions): PageGateInput {
  const themes = options.headFacts?.themes ?? null;
  const compileOptions: CompileOptions = {
    snippets: options.snippets,
    theme:
      themes === null
        ? { tokens: options.tokens }
        : {
            tokens: defaultThemeTokens(themes.themes, themes.defaultThemeId, options.tokens),
            themes: themes.themes,
            defaultThemeId: themes.defaultThemeId,
          },
  };
  if (options.pages !== undefined) compileOptions.pages = options.pages;
  if (options.currentPageId !== undefined) compileOptions.currentPageId = options.currentPageId;
  if (options.viewportWidthPx !== undefined) compileOptions.viewportWidthPx = options.viewportWidthPx;
  if (options.mobileOverride !== undefined) compileOptions.mobileOverride = options.mobileOverride;
  if (options.mobileCompile !== undefined) compileOptions.mobileCompile = options.mobileCompile;
  if (options.siteAssets !== undefined) compileOptions.siteAssets = options.siteAssets;
  if (typeof options.contactEmail === 'string' && options.contactEmail.trim() !== '')
    compileOptions.contactEmail = options.contactEmail.trim();
  const result = compile(tree, compileOptions);
  const js = assembledScript(result.js, options.customScript);
  const meta = options.pageMeta;
  const documentOptions: PageDocumentOptions = {
    mode: options.mode ?? 'single-file',
    fileName: options.fileName ?? 'page',
    title: options.title,
  };
  if (meta?.route !== undefined) documentOptions.route = meta.route;
  if (options.headFacts !== undefined && meta !== undefined) {
    const facts = options.headFacts;
    const context = {
      siteName: facts.siteName,
      publicAddress: facts.publicAddress,
      themes: facts.themes ?? { themes: [], defaultThemeId: '' },
      ...(facts.socialImage !== undefined ? { socialImage: facts.socialImage } : {}),
    };
    documentOptions.head = deriveDocumentHead(context, meta, options.pages ?? [], options.currentPageId);
    if (facts.themes !== null) {
      documentOptions.dataTheme = facts.themes.defaultThemeId;
      documentOptions.bootScriptSrc = themeBootScriptSrc(meta.route);
    }
  }
  return {
    html: result.html,
    css: result.css,
    js,
    documentHtml: buildPageDocument(result, js, documentOptions),
    warnings: result.warnings,
    elementIds: walkTree(tree).map((element) => element.id),
  };
}

/**
 * The site's pages as the export writes them. A site that no page answers at its root would answer the root
 * with a refused listing, so the home page (when it is a flat page) is written as the root's "index.html" and
 * every link, sitemap line and head address reaches it there.
 */
export function exportedSitePages<T extends ExportPageMeta>(pages: readonly T[], homePageId?: string): T[] {
  if (pages.length === 0 || pages.some((page) => pageExportPath(page) === 'index')) return [...pages];
  const home = pages.find((page) => page.id === homePageId) ?? pages[0]!;
  if (typeof home.route === 'string' && home.route !== '') return [...pages];
  return pages.map((page) => (page === home ? { ...page, route: '/' } : page));
}

export function navPagesFor(pages: readonly ExportPageMeta[]): NavPage[] {
  return pages.map((page) => {
    const nav: NavPage = { id: page.id, fileName: page.fileName, name: page.name };
    if (page.route !== undefined) nav.route = page.route;
    return nav;
  });
}

/** The head facts of a site record. */
export function siteHeadFacts(site: Site): SiteHeadFacts {
  const resolved = resolveSiteThemes(site);
  const address = site.delivery?.publicAddress;
  const facts: SiteHeadFacts = {
    siteName: site.name,
    publicAddress: typeof address === 'string' && address.trim() !== '' ? address : null,
    themes: resolved.named ? { themes: resolved.themes, defaultThemeId: resolved.defaultThemeId } : null,
  };
  const image = site.delivery?.socialImage;
  if (typeof image === 'string' && image.trim() !== '') facts.socialImage = image;
  return facts;
}

/** Every family the trees name, first spelling kept for families equal without regard to case. */
export function usedFontFamiliesAcrossTrees(trees: readonly ElementTree[], tokens: readonly DesignToken[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const tree of trees) {
    for (const family of usedFontFamilies(tree, tokens)) {
      const key = family.toLowerCase();
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(family);
    }
  }
  return out;
}

export function usedProjectImagePathsAcrossTrees(
  trees: readonly ElementTree[],
  site?: Pick<Site, 'tokens' | 'themes'>,
  registry?: SnippetRegistry,
): string[] {
  const found: string[] = [];
  for (const tree of trees) found.push(...usedProjectImagePaths(tree, registry));
  if (site !== undefined) found.push(...usedProjectImagePathsInSite(site));
  return [...new Set(found)];
}

/**
 * What the compiler is told about fonts, icons and the sprite in an export: the library families and the
 * licensed imported ones, with both kinds of face, so an imported font ships in every export that uses it.
 */
export function exportSiteAssets(
  site: Pick<Site, 'fonts' | 'sprite'>,
  usedFamilies: readonly string[],
  iconGeometry: Readonly<Record<string, SiteIconGeometry>>,
): SiteAssetsOption {
  const imported = projectFontRecordsFor(usedFamilies, site.fonts)
    .filter(licenceRecorded)
    .map((record) => record.family);
  return {
    knownFontFamilies: [...BUNDLED_FAMILY_NAMES, ...imported],
    fontFaces: [...planFontFaces(usedFamilies, 'export'), ...planProjectFontFaces(usedFamilies, site.fonts)],
    iconGeometry: { ...iconGeometry },
    spriteSymbols: spritePlansFor(site.sprite, iconGeometry),
  };
}

export interface SiteExportSettings {
  snippets: SnippetRegistry;
  tokens: readonly DesignToken[];
  customScript: string;
  viewportWidthPx?: number;
  /** Stored scaling plans by page id. */
  plans?: Readonly<Record<string, ScalingPlan>>;
  /** Ids of pages whose tree the load invented. */
  synthesizedPages?: readonly string[];
  mode?: ExportMode;
  siteAssets?: SiteAssetsOption;
  headFacts?: SiteHeadFacts;
  /** Where a form with no handler sends its mail; the same for every page and for the single-page export. */
  contactEmail?: string | null;
  /** The page the site's root answers with when no page is routed there. */
  homePageId?: string;
}

function refusalFor(page: ExportPageMeta, settings: SiteExportSettings): PageGateFinding[] {
  const error = (message: string): PageGateFinding => ({ stage: 'structural', severity: 'error', message });
  if (settings.synthesizedPages?.includes(page.id) === true) {
    return [
      error(
        `${page.name} could not be read at load, so the page being edited is an empty placeholder; edit it or delete it before exporting it.`,
      ),
    ];
  }
  const plan =
    settings.plans !== undefined && Object.prototype.hasOwnProperty.call(settings.plans, page.id)
      ? settings.plans[page.id]
      : undefined;
  if (plan === undefined || !Array.isArray(plan?.decisions)) return [];
  return unresolvedSummaries(plan).map((s) => error(`scaling decision unresolved for ${s.elementId} at ${s.target}`));
}

const EMPTY_INPUT: PageGateInput = { html: '', css: '', js: '', documentHtml: '', warnings: [], elementIds: [] };

/** The planned files one at a time, in site page order, a page's mobile variant right after it. */
export function* planEntries(
  pages: readonly ExportPageMeta[],
  trees: Readonly<Record<string, ElementTree | undefined>>,
  settings: SiteExportSettings,
): Generator<PlannedPageExport> {
  const exported = exportedSitePages(pages, settings.homePageId);
  const navPages = navPagesFor(exported);
  for (const page of exported) {
    const tree = Object.prototype.hasOwnProperty.call(trees, page.id) ? trees[page.id] : undefined;
    yield* planPageEntries(page, tree, navPages, settings);
  }
}

/** One page's planned files (its desktop file, then its mobile file when it has one); `page` is as
 * `exportedSitePages` answers it and `navPages` the navigation of them all. */
export function* planPageEntries(
  page: ExportPageMeta,
  tree: ElementTree | undefined,
  navPages: readonly NavPage[],
  settings: SiteExportSettings,
): Generator<PlannedPageExport> {
  const meta = {
    name: page.name,
    fileName: page.fileName,
    ...(page.route !== undefined ? { route: page.route } : {}),
  };
  if (tree === undefined) {
    yield {
      meta,
      fileName: page.fileName,
      variant: 'desktop',
      input: EMPTY_INPUT,
      refusal: [
        {
          stage: 'structural',
          severity: 'error',
          message: `${page.name} has no readable page tree to export; edit the page to remake its tree, or delete the page, before exporting.`,
        },
      ],
    };
    return;
  }
  const refusal = refusalFor(page, settings);
  const stem = exportStem(pageExportPath(page));
  const variants = tree.mobileEnabled === false ? (['desktop', 'mobile'] as const) : (['desktop'] as const);
  for (const variant of variants) {
    const fileName = variant === 'mobile' ? `${stem}-mobile` : stem;
    const mobile = variant === 'mobile';
    const options: AssembleOptions = {
      snippets: settings.snippets,
      tokens: settings.tokens,
      customScript: settings.customScript,
      title: exportTitleFor(page.name, variant),
      pages: navPages,
      currentPageId: page.id,
      mode: settings.mode ?? 'single-file',
      fileName,
      pageMeta: page,
      ...(mobile ? { mobileOverride: true, mobileCompile: true } : {}),
    };
    if (settings.viewportWidthPx !== undefined) options.viewportWidthPx = settings.viewportWidthPx;
    if (settings.siteAssets !== undefined) options.siteAssets = settings.siteAssets;
    if (settings.headFacts !== undefined) options.headFacts = settings.headFacts;
    if (settings.contactEmail !== undefined) options.contactEmail = settings.contactEmail;
    yield { meta, fileName, variant, input: assembleExportedPage(tree, options), refusal };
  }
}

/** Every file the site export writes, in site page order, a page's mobile variant right after it. */
export function planSiteExport(
  pages: readonly ExportPageMeta[],
  trees: Readonly<Record<string, ElementTree | undefined>>,
  settings: SiteExportSettings,
): PlannedPageExport[] {
  return [...planEntries(pages, trees, settings)];
}
