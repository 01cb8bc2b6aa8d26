// The two exports the panel runs, as functions of the store's state and a writer, so that the panel, the
// end-to-end test and the benchmark run the same steps: the site export compiles every page once with the
// settings the single-page export uses, gates each file, and sends one request per file.
import { collectIconUses } from '../../compiler/pageAssets';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import type { ElementTree, Site } from '../../ir/types';
import type { ExportMode, ExportRequest, ExportResult } from '../../ipc/types';
import { fontFilesFor } from '../../siteAssets/fonts';
import { resolveIconGeometry } from '../../siteAssets/icons';
import type { SiteIconGeometry } from '../../compiler/types';
import { planProjectAssets, runSiteExport, type SiteExportReport } from './siteExport';
import {
  exportSiteAssets,
  exportedSitePages,
  planSiteExportStepwise,
  siteHeadFacts,
  usedFontFamiliesAcrossTrees,
  usedProjectImagePathsAcrossTrees,
  type SiteExportSettings,
} from './sitePlan';
import { loadVendoredFilesFor } from '../../corpus/vendoredContent';
import { planSiteExportOffThread } from './offThreadPlan';
import { gatherSiteFiles, siteExtraFiles, type SiteFiles } from './useSiteFiles';

export interface SiteState {
  site: Site;
  trees: Readonly<Record<string, ElementTree | undefined>>;
  snippets: SnippetRegistry;
  synthesizedPages: readonly string[];
}

/** The trees of the site's pages that have one, in site order. */
export function siteTreesInOrder(state: Pick<SiteState, 'site' | 'trees'>): ElementTree[] {
  return state.site.pages.map((page) => state.trees[page.id]).filter((tree): tree is ElementTree => tree !== undefined);
}

/** The icon geometry every tree and the sprite name; a failed resolve counts as none. */
export async function siteIconGeometry(
  site: Site,
  trees: readonly ElementTree[],
): Promise<Record<string, SiteIconGeometry>> {
  try {
    return await resolveIconGeometry([...trees.flatMap((tree) => collectIconUses(tree)), ...(site.sprite ?? [])]);
  } catch {
    return {};
  }
}

/** The compile settings every export of this site uses: one set, so one page compiles the same in each. */
export function siteExportSettings(
  state: SiteState,
  options: {
    customScript: string;
    viewportWidthPx: number;
    mode: ExportMode;
    iconGeometry: Readonly<Record<string, SiteIconGeometry>>;
  },
): SiteExportSettings {
  const { site } = state;
  const families = usedFontFamiliesAcrossTrees(siteTreesInOrder(state), site.tokens);
  const settings: SiteExportSettings = {
    snippets: state.snippets,
    tokens: site.tokens,
    customScript: options.customScript,
    viewportWidthPx: options.viewportWidthPx,
    synthesizedPages: state.synthesizedPages,
    mode: options.mode,
    siteAssets: exportSiteAssets(site, families, options.iconGeometry),
    headFacts: siteHeadFacts(site),
    contactEmail: site.delivery?.contactEmail ?? null,
    homePageId: site.homePageId,
  };
  if (site.scalingPlans !== undefined) settings.plans = site.scalingPlans;
  return settings;
}

export interface SiteExportRun {
  report: SiteExportReport;
  siteFiles: SiteFiles;
  stems: string[];
}

export interface SiteExportDeps {
  write: (request: ExportRequest) => Promise<ExportResult>;
  /** The project's stored font and image files; a failure counts as none. */
  listFiles: () => Promise<string[]>;
  iconGeometry?: (site: Site, trees: readonly ElementTree[]) => Promise<Record<string, SiteIconGeometry>>;
  /** Resolves when planning may go on after a compiled file; the next task of the event loop by default. */
  pause?: () => Promise<void>;
}

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** What planning to deliver: what the site export needs to plan the site and find its files. */
export type WholeSitePlanDeps = Pick<SiteExportDeps, 'listFiles' | 'iconGeometry' | 'pause'>;

/** Every page compiled and gated, the site-wide files, the fonts used and the project assets: one plan for both the
 * export and the deploy, so both deliver the same files. */
export async function planWholeSite(
  state: SiteState,
  options: { customScript: string; viewportWidthPx: number; mode: ExportMode },
  deps: WholeSitePlanDeps,
) {
  const { site } = state;
  const trees = siteTreesInOrder(state);
  const iconGeometry = await (deps.iconGeometry ?? siteIconGeometry)(site, trees);
  const settings = siteExportSettings(state, { ...options, iconGeometry });
  const pause = deps.pause ?? nextTask;
  const offThread = await planSiteExportOffThread(site.pages, state.trees, settings, pause);
  const planned = offThread?.planned ?? (await planSiteExportStepwise(site.pages, state.trees, settings, pause));
  await loadVendoredFilesFor(trees, state.snippets);
  const siteFiles = gatherSiteFiles({
    site,
    trees: state.trees,
    snippets: state.snippets,
    ...(offThread !== null ? { origins: offThread.origins } : { documents: planned.map((p) => p.input.documentHtml) }),
  });
  let available: string[] = [];
  try {
    available = await deps.listFiles();
  } catch {
    available = [];
  }
  const families = usedFontFamiliesAcrossTrees(trees, site.tokens);
  const assets = planProjectAssets({
    usedFamilies: families,
    ...(site.fonts !== undefined ? { fonts: site.fonts } : {}),
    imagePaths: usedProjectImagePathsAcrossTrees(trees, site, state.snippets),
    availableFiles: available,
  });
  return { planned, siteFiles, families, assets };
}

/** Plans, gates and writes the whole site into `directory`. */
export async function exportWholeSite(
  state: SiteState,
  options: {
    customScript: string;
    viewportWidthPx: number;
    mode: ExportMode;
    directory: string;
    previousFiles: string[];
  },
  deps: SiteExportDeps,
): Promise<SiteExportRun> {
  const { planned, siteFiles, families, assets } = await planWholeSite(state, options, deps);
  const extraFiles = siteExtraFiles(siteFiles);
  const report = await runSiteExport(planned, {
    directory: options.directory,
    mode: options.mode,
    write: deps.write,
    ...(extraFiles.length > 0 ? { extraFiles } : {}),
    fontFiles: fontFilesFor(families),
    projectAssets: assets.assets,
    ...(assets.assets.length > 0 ? { projectId: 'default' } : {}),
    files: siteFiles.files,
    previousFiles: options.previousFiles,
    notices: [
      ...siteFiles.backend.notices,
      ...siteFiles.refused,
      ...siteFiles.collisions,
      ...siteFiles.resolution.notices,
      ...assets.notices,
    ],
  });
  return { report, siteFiles, stems: planned.map((p) => p.fileName) };
}

export { exportedSitePages };
