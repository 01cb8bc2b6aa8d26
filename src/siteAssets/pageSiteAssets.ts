// What the compiler is given for one page's fonts, icons, sprite and project files, resolved through the font
// planner, the icon resolver and the project byte cache. The preview and the export differ only in where a
// face's file and a project image are fetched from; the export also learns which files to write.

import {
  collectIconUses,
  iconFacts,
  iconGeometryKey,
  stateMapsOf,
  styleMapOf,
  usedFontFamilies,
  usedProjectImagePaths,
  usedProjectImagePathsInSite,
} from '../compiler/pageAssets';
import type { SiteAssetsOption } from '../compiler/types';
import type { SnippetRegistry } from '../corpus/snippetRecord';
import { isPlainRecord } from '../ir/own';
import type { Element, ElementTree, Site, SiteFontRecord } from '../ir/types';
import { BUNDLED_FAMILY_NAMES } from './fontCatalogue';
import { fontFilesFor, planFontFaces, type FontSrcMode } from './fonts';
import { resolveIconGeometry, spritePlansFor, usedIconGeometryFor } from './icons';
import { resolveProjectAssetDataUris } from './projectBytes';
import {
  exportedProjectFontFiles,
  heldBackProjectFonts,
  planProjectFontFaces,
  projectFontRecordsFor,
} from './projectFonts';

export interface PageAssetContext {
  site: Pick<Site, 'tokens' | 'themes' | 'fonts' | 'sprite'>;
  registry?: SnippetRegistry;
  /** The user agent the preview's font URLs are written for; the running one when absent. */
  userAgent?: string;
}

export interface PageExportFiles {
  /** Library font files written beside the pages. */
  fontFiles: string[];
  /** Imported font files (project-relative) written at the same paths. */
  projectFontFiles: string[];
  /** Imported families the page uses whose licence is not recorded: not exported. */
  heldBack: SiteFontRecord[];
  /** Project images the page or the site's tokens name. */
  imagePaths: string[];
}

function tokensOf(site: PageAssetContext['site']) {
  return Array.isArray(site.tokens) ? site.tokens : [];
}

function importedFamilies(site: PageAssetContext['site']): string[] {
  return (site.fonts ?? []).map((record) => record.family).filter((family) => typeof family === 'string');
}

function imagePathsOf(tree: ElementTree, context: PageAssetContext): string[] {
  return [...new Set([...usedProjectImagePaths(tree, context.registry), ...usedProjectImagePathsInSite(context.site)])];
}

/**
 * What a page's resolved assets depend on, as one text: the used families, the icon keys, the site's sprite
 * symbols, the project images and the imported font records. The same key resolves to the same assets, so a
 * caller resolves again only when it changes.
 */
export function pageAssetKey(tree: ElementTree, context: PageAssetContext): string {
  const { site } = context;
  const icons = [...new Set(collectIconUses(tree).map((use) => use.key))].sort();
  const sprite = (site.sprite ?? []).map((symbol) => iconGeometryKey(symbol.name, symbol.variant));
  const fonts = (site.fonts ?? []).map((record) => `${record.family}=${record.file}`);
  const parts = [usedFontFamilies(tree, tokensOf(site)), icons, sprite, imagePathsOf(tree, context), fonts];
  return JSON.stringify(parts);
}

/**
 * The properties a page's asset key reads: an image's source and an icon's name and variant, no other element's.
 * A text's words are not among them: a text edit, its undo and its redo carry the key over without a walk of the
 * whole page, in the edit's own render.
 */
function propFacts(element: Element): unknown {
  if (element.type === 'icon') return iconFacts(element);
  if (element.type !== 'image' || !isPlainRecord(element.props)) return null;
  return typeof element.props.src === 'string' ? element.props.src : null;
}

/** What of one element a page's asset key reads: all but the style maps' other properties and the element's place. */
function assetFacts(element: Element): string {
  const maps = [styleMapOf(element.style), ...stateMapsOf(element).map(([, map]) => map)];
  const styles = maps.map((map) =>
    map === null
      ? null
      : Object.keys(map)
          .filter(
            (key) => key === 'font-family' || (typeof map[key] === 'string' && (map[key] as string).includes('url(')),
          )
          .map((key) => [key, map[key]]),
  );
  return JSON.stringify([
    element.type,
    propFacts(element),
    element.params ?? null,
    element.snippetId ?? null,
    element.children,
    styles,
  ]);
}

/** More changed elements than this and the key is worked out again from the whole page. */
const MOST_KEY_CHANGES = 256;

export interface KeyedPage {
  tree: ElementTree;
  context: PageAssetContext;
  key: string;
}

/**
 * The page's asset key, from the previous page's key when the tree differs from it only in what no asset
 * depends on (most edits change one element's colour or size): walking a large page on every edit would cost
 * more than the edit's whole recompile.
 */
export function pageAssetKeyAfter(previous: KeyedPage | null, tree: ElementTree, context: PageAssetContext): string {
  if (
    previous !== null &&
    previous.context.site === context.site &&
    previous.context.registry === context.registry &&
    previous.tree.root === tree.root
  ) {
    if (previous.tree.elements === tree.elements) return previous.key;
    let changes = 0;
    let same = true;
    previous.tree.elements.diff(tree.elements, (_id, before, after) => {
      changes += 1;
      if (!same || changes > MOST_KEY_CHANGES) {
        same = false;
        return;
      }
      if (before === undefined || after === undefined || assetFacts(before) !== assetFacts(after)) same = false;
    });
    if (same) return previous.key;
  }
  return pageAssetKey(tree, context);
}

/** The two options carry the same assets: the same geometry objects and equal faces, plans and sources. */
export function sameSiteAssets(left: SiteAssetsOption, right: SiteAssetsOption): boolean {
  if (left === right) return true;
  const leftGeometry = left.iconGeometry ?? {};
  const rightGeometry = right.iconGeometry ?? {};
  const keys = Object.keys(leftGeometry);
  if (keys.length !== Object.keys(rightGeometry).length) return false;
  for (const key of keys) if (leftGeometry[key] !== rightGeometry[key]) return false;
  const rest = (option: SiteAssetsOption) =>
    JSON.stringify([
      option.knownFontFamilies ?? null,
      option.fontFaces ?? null,
      option.spriteSymbols?.map((plan) => plan.id) ?? null,
      option.projectAssetSrcs ?? null,
    ]);
  return rest(left) === rest(right);
}

/** The page's site-asset option for a compile in the given mode. */
export async function resolvePageSiteAssets(
  tree: ElementTree,
  mode: FontSrcMode,
  context: PageAssetContext,
): Promise<SiteAssetsOption> {
  const { site } = context;
  const families = usedFontFamilies(tree, tokensOf(site));
  const [pageGeometry, spriteGeometry] = await Promise.all([
    usedIconGeometryFor(tree),
    resolveIconGeometry(site.sprite ?? []),
  ]);
  const iconGeometry = { ...spriteGeometry, ...pageGeometry };
  const option: SiteAssetsOption = {
    knownFontFamilies: [...BUNDLED_FAMILY_NAMES, ...importedFamilies(site)],
    iconGeometry,
    spriteSymbols: spritePlansFor(site.sprite, iconGeometry),
  };
  if (mode === 'preview') {
    const fontPaths = projectFontRecordsFor(families, site.fonts).map((record) => record.file);
    const srcs = await resolveProjectAssetDataUris([...imagePathsOf(tree, context), ...fontPaths]);
    option.fontFaces = [
      ...planFontFaces(families, 'preview', context.userAgent),
      ...planProjectFontFaces(families, site.fonts, srcs),
    ];
    option.projectAssetSrcs = srcs;
  } else {
    option.fontFaces = [...planFontFaces(families, 'export'), ...planProjectFontFaces(families, site.fonts)];
  }
  return option;
}

/** The files an export writes (and a deploy uploads) for the page's fonts and images. */
export function pageExportFiles(tree: ElementTree, context: PageAssetContext): PageExportFiles {
  const families = usedFontFamilies(tree, tokensOf(context.site));
  return {
    fontFiles: fontFilesFor(families),
    projectFontFiles: exportedProjectFontFiles(families, context.site.fonts),
    heldBack: heldBackProjectFonts(families, context.site.fonts),
    imagePaths: imagePathsOf(tree, context),
  };
}
