// The open site's site-wide files gathered in one place for the export panel, the delivery section, the deploy
// and the plan worker: the site files with their states, the placed records' data files, the project images and
// the handover. Nothing here reads the store, so the plan worker gathers them off the window's thread.
import { collectNavigation, navPayloadFiles } from '../../compiler/navigation';
import { resolveSiteFileOverlap } from '../../compiler/pageData';
import type { DataFile } from '../../compiler/types';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import { vendoredExtraFiles } from '../../corpus/vendoredContent';
import { resolveSiteThemes } from '../../ir/site';
import type { ElementTree, Site } from '../../ir/types';
import { notFoundFontFaces } from '../../siteAssets/fonts';
import { pageOfferTreeFacts, type PageOfferTreeFacts } from './pageOffers';
import { handoverSteps, readmeText, type CompanionFile, type HandoverFacts, type HandoverStep } from './handover';
import {
  backendExtraFiles,
  dataFileCollisionNotices,
  dataFileSet,
  type BackendFiles,
  type DataFileSet,
} from './siteExport';
import { exportedSitePages, navPagesFor, usedProjectImagePathsAcrossTrees } from './sitePlan';
import {
  planSiteFiles,
  siteFileReason,
  siteOriginsFromDocuments,
  type SiteFilePlan,
  type SiteOrigins,
} from './siteFiles';

export interface SiteFiles {
  files: SiteFilePlan[];
  /** The written site files as {fileName, content}. */
  extraFiles: DataFile[];
  companions: CompanionFile[];
  images: CompanionFile[];
  facts: HandoverFacts;
  steps: HandoverStep[];
  resolution: { siteFiles: SiteFilePlan[]; dataFiles: DataFile[]; notices: string[] };
  collisions: string[];
  /** The generated PHP runtime's files, and the sentences for handlers left out. */
  backend: { files: DataFile[]; notices: string[] };
  /** Data files refused for their names. */
  refused: string[];
  /** The pinned library files the placed records depend on (those loaded; see `loadVendoredFilesFor`). */
  vendor: DataFile[];
}

const COMPANION_REASON = 'It is a file a placed record declares, and the export writes it beside the site’s own files.';
const IMAGE_REASON =
  'It is a project image the site’s pages reference, and the export writes it beside the site’s own files.';

/** The navigation payload files of every tree, one per name, a later tree's content replacing an earlier one. */
export function navPayloadFilesAcrossTrees(
  trees: readonly ElementTree[],
  registry: SnippetRegistry,
  pages: Site['pages'],
): DataFile[] {
  const byName = new Map<string, string>();
  const nav = navPagesFor(pages);
  for (const tree of trees)
    for (const file of navPayloadFiles(collectNavigation(tree, registry), nav)) byName.set(file.fileName, file.content);
  return [...byName.keys()].sort().map((fileName) => ({ fileName, content: byName.get(fileName)! }));
}

export interface GatherInput {
  site: Site;
  /** Every page's tree by page id. */
  trees: Readonly<Record<string, ElementTree | undefined>>;
  snippets: SnippetRegistry;
  /** The planned pages' documents, when known: the outside origins they reference enter the policy. */
  documents?: readonly string[];
  /** The same origins when already read from the documents (by the plan worker); taken over `documents`. */
  origins?: SiteOrigins;
}

/** What the site files take from the pages' trees, which the documents' origins never change: the plan worker
 * reads it while the pages still compile. The pinned library files must be loaded before. */
export interface SiteTreeReading {
  backend: BackendFiles;
  data: DataFileSet;
  dataFiles: DataFile[];
  imagePaths: string[];
  vendor: DataFile[];
  /** What the page offers read from the trees. */
  offerFacts: PageOfferTreeFacts;
}

export function readSiteTrees(input: Pick<GatherInput, 'site' | 'trees' | 'snippets'>): SiteTreeReading {
  const { site, snippets } = input;
  const pages = exportedSitePages(site.pages, site.homePageId);
  const trees = pages.map((page) => input.trees[page.id]).filter((tree): tree is ElementTree => tree !== undefined);
  const data = dataFileSet(trees, snippets);
  const claimed = new Set(data.files.map((f) => f.fileName));
  return {
    backend: backendExtraFiles(trees, snippets, site.backend?.driver ?? 'sqlite'),
    data,
    dataFiles: [
      ...data.files,
      ...navPayloadFilesAcrossTrees(trees, snippets, pages).filter((f) => !claimed.has(f.fileName)),
    ],
    imagePaths: usedProjectImagePathsAcrossTrees(trees, site, snippets),
    vendor: vendoredExtraFiles(trees, snippets),
    offerFacts: pageOfferTreeFacts(trees, snippets),
  };
}

/** The site files; `reading` is the trees' reading when already made from the same site, trees and snippets. */
export function gatherSiteFiles(input: GatherInput, reading: SiteTreeReading = readSiteTrees(input)): SiteFiles {
  const { site } = input;
  const pages = exportedSitePages(site.pages, site.homePageId);
  const { backend, data, dataFiles } = reading;
  const hasHandler = backend.files.length > 0;
  const claimed = new Set(data.files.map((f) => f.fileName));
  const companions = dataFiles.map((f) => ({ fileName: f.fileName, reason: COMPANION_REASON }));

  const errorPage = pages.find((page) => page.errorPage === true);
  const resolved = resolveSiteThemes(site);
  const delivery = site.delivery ?? {};
  const address =
    typeof delivery.publicAddress === 'string' && delivery.publicAddress.trim() !== '' ? delivery.publicAddress : null;
  const planned = planSiteFiles({
    siteName: site.name,
    publicAddress: address,
    pages: pages.map((p) => ({
      name: p.name,
      fileName: p.fileName,
      ...(p.route !== undefined ? { route: p.route } : {}),
    })),
    tokens: site.tokens,
    themes: resolved.named ? { themes: resolved.themes, defaultThemeId: resolved.defaultThemeId } : null,
    hasHandler,
    errorPageFileName: errorPage?.fileName ?? null,
    fontFaces: notFoundFontFaces(site.tokens),
    turnedOff: delivery.turnedOff ?? [],
    ...(input.origins !== undefined
      ? { origins: input.origins }
      : input.documents !== undefined
        ? { origins: siteOriginsFromDocuments(input.documents) }
        : {}),
  });
  const readmeOff = (delivery.turnedOff ?? []).includes('readme');
  const readme: SiteFilePlan = {
    kind: 'readme',
    fileName: 'README.txt',
    content: '',
    reason: siteFileReason('readme'),
    removable: true,
    state: readmeOff ? 'turned-off' : 'written',
  };
  const files = [...planned, readme].map((file): SiteFilePlan =>
    claimed.has(file.fileName) || dataFiles.some((d) => d.fileName === file.fileName)
      ? {
          ...file,
          state: 'not-written',
          detail: `A placed record wrote ${file.fileName}, so the application's own ${file.fileName} was not written.`,
        }
      : file,
  );
  const images = reading.imagePaths.map((fileName) => ({
    fileName,
    reason: IMAGE_REASON,
  }));
  const facts: HandoverFacts = {
    siteName: site.name,
    publicAddress: address,
    hostFolder:
      typeof delivery.hostFolder === 'string' && delivery.hostFolder.trim() !== '' ? delivery.hostFolder : null,
    hasHandler,
    deployed: typeof delivery.deployedAt === 'string' && delivery.deployedAt !== '',
    databaseProvisioned: delivery.databaseProvisioned === true,
    ticked: delivery.tickedSteps ?? [],
  };
  const readmeIndex = files.findIndex((f) => f.kind === 'readme');
  files[readmeIndex] = { ...files[readmeIndex]!, content: readmeText(facts, files, companions, images) };
  const overlap = resolveSiteFileOverlap(files, dataFiles);
  return {
    files,
    extraFiles: overlap.siteFiles
      .filter((f) => f.state === 'written')
      .map((f) => ({ fileName: f.fileName, content: f.content })),
    companions,
    images,
    facts,
    steps: handoverSteps(facts),
    resolution: overlap,
    collisions: dataFileCollisionNotices(data.collisions),
    backend,
    refused: data.refused,
    vendor: reading.vendor,
  };
}

/** Every page's tree, the active page's from the live tree. */
export function storeTrees(state: {
  pages: Record<string, ElementTree>;
  tree: ElementTree;
  activePageId: string;
}): Record<string, ElementTree> {
  return { ...state.pages, [state.activePageId]: state.tree };
}

/** The site-wide files a site export carries, in write order: the PHP runtime, the site's own files, the data
 * files, then the pinned library files. */
export function siteExtraFiles(files: SiteFiles): DataFile[] {
  return [...files.backend.files, ...files.extraFiles, ...files.resolution.dataFiles, ...files.vendor];
}
