// The two exports the panel runs, as functions of the store's state and a writer, so that the panel, the
// end-to-end test and the benchmark run the same steps: the site export compiles every page once with the
// settings the single-page export uses, gates each file, and sends one request per file.
import { collectIconUses, usedFontFamilies } from '../../compiler/pageAssets';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import type { ElementTree, Site } from '../../ir/types';
import type { ExportMode, ExportRequest, ExportResult } from '../../ipc/types';
import { fontFilesFor } from '../../siteAssets/fonts';
import { resolveIconGeometry } from '../../siteAssets/icons';
import type { SiteIconGeometry } from '../../compiler/types';
import {
  planProjectAssets,
  runSiteExport,
  type PlannedPageExport,
  type ProjectAssetPlan,
  type SiteExportReport,
} from './siteExport';
import {
  exportSiteAssets,
  exportedSitePages,
  navPagesFor,
  planPageEntries,
  siteHeadFacts,
  usedFontFamiliesAcrossTrees,
  usedProjectImagePathsAcrossTrees,
  type SiteExportSettings,
} from './sitePlan';
import { loadVendoredFilesFor } from '../../corpus/vendoredContent';
import { planSiteExportOffThread, type OffThreadSiteWide } from './offThreadPlan';
import { gatherSiteFiles, siteExtraFiles, type SiteFiles } from './siteFileSet';
import { mergeOrigins, siteOriginsFromDocuments, type SiteOrigins } from './siteFiles';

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

/** How long the walks of the trees below may hold one of the window's turns. */
const TURN_MS = 8;

/** The walks the export's settings make of every tree (the icons used, the font families used), made ahead a
 * tree at a time. Their answers are kept per tree, so they cost nothing after a site's first export; on the
 * first, each reads every element of every page, and the window is given its turn whenever they have run long. */
async function walkTreesInTurns(
  trees: readonly ElementTree[],
  tokens: Site['tokens'],
  pause: () => Promise<void>,
): Promise<void> {
  let turn = performance.now();
  for (const tree of trees) {
    if (performance.now() - turn > TURN_MS) {
      await pause();
      turn = performance.now();
    }
    collectIconUses(tree);
    usedFontFamilies(tree, tokens);
  }
}

/** What planning to deliver: what the site export needs to plan the site and find its files. */
export type WholeSitePlanDeps = Pick<SiteExportDeps, 'listFiles' | 'iconGeometry' | 'pause'>;

/** The planned files in plan order as they are made, by the worker where one runs; the rest planned here, a
 * file per turn, when it cannot finish. Each file's document origins are added to `found`; what the worker
 * gathered after the last file is put in `gathered`. */
async function* plannedFiles(
  site: Site,
  trees: Readonly<Record<string, ElementTree | undefined>>,
  settings: SiteExportSettings,
  pause: () => Promise<void>,
  found: SiteOrigins[],
  gathered: { value: OffThreadSiteWide | null },
): AsyncGenerator<PlannedPageExport> {
  const made: PlannedPageExport[] = [];
  let finished = false;
  let wake: (() => void) | null = null;
  void planSiteExportOffThread(site, trees, settings, pause, (entry, origins) => {
    made.push(entry);
    found.push(origins);
    wake?.();
  }).then((whole) => {
    gathered.value = whole;
    finished = true;
    wake?.();
  });
  let handed = 0;
  for (;;) {
    while (made.length > 0) {
      handed += 1;
      yield made.shift()!;
    }
    if (finished) break;
    await new Promise<void>((resolve) => (wake = resolve));
    wake = null;
  }
  if (gathered.value !== null) return;
  // The workers hand a page's files over together: the pages whose files came are not compiled again.
  const exported = exportedSitePages(site.pages, settings.homePageId);
  const navPages = navPagesFor(exported);
  let skipped = 0;
  for (const page of exported) {
    const tree = Object.prototype.hasOwnProperty.call(trees, page.id) ? trees[page.id] : undefined;
    const count = tree?.mobileEnabled === false ? 2 : 1;
    if (skipped + count <= handed) {
      skipped += count;
      continue;
    }
    for (const entry of planPageEntries(page, tree, navPages, settings)) {
      found.push(siteOriginsFromDocuments([entry.input.documentHtml]));
      yield entry;
      await pause();
    }
  }
}

export interface WholeSiteFiles {
  siteFiles: SiteFiles;
  families: string[];
  assets: ProjectAssetPlan;
}

/** The site's plan as a stream: `entries` yields every page compiled and gated as it is made, and `siteWide`,
 * asked for once they are all made, the site-wide files (which need every document for the policy's origins),
 * the fonts used and the project assets. One plan for both the export and the deploy, so both deliver the same
 * files. */
export function streamWholeSite(
  state: SiteState,
  options: { customScript: string; viewportWidthPx: number; mode: ExportMode },
  deps: WholeSitePlanDeps,
): { entries: AsyncGenerator<PlannedPageExport>; siteWide: () => Promise<WholeSiteFiles> } {
  const { site } = state;
  const trees = siteTreesInOrder(state);
  const found: SiteOrigins[] = [];
  const gathered: { value: OffThreadSiteWide | null } = { value: null };
  const pause = deps.pause ?? nextTask;
  async function* entries() {
    await walkTreesInTurns(trees, site.tokens, pause);
    const iconGeometry = await (deps.iconGeometry ?? siteIconGeometry)(site, trees);
    const settings = siteExportSettings(state, { ...options, iconGeometry });
    yield* plannedFiles(site, state.trees, settings, pause, found, gathered);
  }
  async function siteWide(): Promise<WholeSiteFiles> {
    let available: string[] = [];
    try {
      available = await deps.listFiles();
    } catch {
      available = [];
    }
    // Gathered by the worker where it planned every page; here otherwise.
    let made = gathered.value;
    if (made === null) {
      await loadVendoredFilesFor(trees, state.snippets);
      made = {
        siteFiles: gatherSiteFiles({
          site,
          trees: state.trees,
          snippets: state.snippets,
          origins: mergeOrigins(found),
        }),
        imagePaths: usedProjectImagePathsAcrossTrees(trees, site, state.snippets),
      };
    }
    const families = usedFontFamiliesAcrossTrees(trees, site.tokens);
    const assets = planProjectAssets({
      usedFamilies: families,
      ...(site.fonts !== undefined ? { fonts: site.fonts } : {}),
      imagePaths: made.imagePaths,
      availableFiles: available,
    });
    return { siteFiles: made.siteFiles, families, assets };
  }
  return { entries: entries(), siteWide };
}

/** Every page compiled and gated, the site-wide files, the fonts used and the project assets, all at once. */
export async function planWholeSite(
  state: SiteState,
  options: { customScript: string; viewportWidthPx: number; mode: ExportMode },
  deps: WholeSitePlanDeps,
) {
  const stream = streamWholeSite(state, options, deps);
  const planned: PlannedPageExport[] = [];
  for await (const entry of stream.entries) planned.push(entry);
  return { planned, ...(await stream.siteWide()) };
}

/** Plans, gates and writes the whole site into `directory`: each page is written as soon as it is planned, and
 * the site-wide files once every page is. */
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
  const stream = streamWholeSite(state, options, deps);
  const stems: string[] = [];
  let siteFiles: SiteFiles | null = null;
  async function* pages() {
    for await (const entry of stream.entries) {
      stems.push(entry.fileName);
      yield entry;
    }
  }
  const report = await runSiteExport(pages(), {
    directory: options.directory,
    mode: options.mode,
    write: deps.write,
    previousFiles: options.previousFiles,
    siteWide: async () => {
      const whole = await stream.siteWide();
      siteFiles = whole.siteFiles;
      const extraFiles = siteExtraFiles(whole.siteFiles);
      return {
        ...(extraFiles.length > 0 ? { extraFiles } : {}),
        fontFiles: fontFilesFor(whole.families),
        projectAssets: whole.assets.assets,
        ...(whole.assets.assets.length > 0 ? { projectId: 'default' } : {}),
        files: whole.siteFiles.files,
        notices: [
          ...whole.siteFiles.backend.notices,
          ...whole.siteFiles.refused,
          ...whole.siteFiles.collisions,
          ...whole.siteFiles.resolution.notices,
          ...whole.assets.notices,
        ],
      };
    },
  });
  return { report, siteFiles: siteFiles!, stems };
}

export { exportedSitePages };
