// The two exports the panel runs, as functions of the store's state and a writer, so that the panel, the
// end-to-end test and the benchmark run the same steps: the site export compiles every page once with the
// settings the single-page export uses, gates each file, and sends one request per file.
import { collectIconUses, usedFontFamilies } from '../../compiler/pageAssets';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import type { ElementTree, Site } from '../../ir/types';
import type { ExportMode, ExportRequest, ExportResult } from '../../ipc/types';
import { fontFilesFor } from '../../siteAssets/fonts';
import { projectFontRecordsFor } from '../../siteAssets/projectFonts';
import { resolveIconGeometry } from '../../siteAssets/icons';
import type { SiteIconGeometry } from '../../compiler/types';
import {
  exportFileNames,
  exportTitleFor,
  planProjectAssets,
  runSiteExport,
  type PlannedPageExport,
  type ProjectAssetPlan,
  type SiteExportReport,
  type SiteWideFiles,
} from './siteExport';
import { checkPage, type PageGateFinding } from './pageGate';
import {
  exportSiteAssets,
  exportedSitePages,
  navPagesFor,
  planPageEntries,
  siteHeadFacts,
  usedFontFamiliesAcrossTrees,
  type SiteExportSettings,
} from './sitePlan';
import { loadVendoredFilesFor } from '../../corpus/vendoredContent';
import { planSiteExportOffThread, type OffThreadSiteWide } from './offThreadPlan';
import { gatherSiteFiles, readSiteTrees, siteExtraFiles, type SiteFiles, type SiteTreeReading } from './siteFileSet';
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
  }).then(
    (whole) => {
      gathered.value = whole;
      finished = true;
      wake?.();
    },
    () => {
      // The workers gave up without an answer: the files they did not hand over are planned here, as when
      // none could run, rather than waited for.
      finished = true;
      wake?.();
    },
  );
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
  /** The trees' reading the site files were gathered from. */
  reading: SiteTreeReading;
  families: string[];
  assets: ProjectAssetPlan;
}

/** What the site-wide files take from the plan alone: everything but the project's stored files. */
interface GatheredSite {
  siteFiles: SiteFiles;
  reading: SiteTreeReading;
  families: string[];
}

/** The site-wide files of a gathered plan, with the project's stored files as they are now. */
async function withStoredFiles(
  site: Site,
  gathered: GatheredSite,
  listFiles: WholeSitePlanDeps['listFiles'],
): Promise<WholeSiteFiles> {
  // A site that ships no stored font and no project image needs no listing: the host's answer would be read for
  // nothing, a round trip before the export's first send.
  const wanted =
    gathered.reading.imagePaths.length > 0 || projectFontRecordsFor(gathered.families, site.fonts).length > 0;
  let available: string[] = [];
  try {
    available = wanted ? await listFiles() : [];
  } catch {
    available = [];
  }
  const assets = planProjectAssets({
    usedFamilies: gathered.families,
    ...(site.fonts !== undefined ? { fonts: site.fonts } : {}),
    imagePaths: gathered.reading.imagePaths,
    availableFiles: available,
  });
  return { siteFiles: gathered.siteFiles, reading: gathered.reading, families: gathered.families, assets };
}

/** The site's plan as a stream: `entries` yields every page compiled and gated as it is made, and `siteWide`,
 * asked for once they are all made, the site-wide files (which need every document for the policy's origins),
 * the fonts used and the project assets. One plan for both the export and the deploy, so both deliver the same
 * files. */
export function streamWholeSite(
  state: SiteState,
  options: { customScript: string; viewportWidthPx: number; mode: ExportMode },
  deps: WholeSitePlanDeps,
): {
  entries: AsyncGenerator<PlannedPageExport>;
  siteWide: () => Promise<WholeSiteFiles>;
  gather: () => Promise<GatheredSite>;
} {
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
  async function gather(): Promise<GatheredSite> {
    // Gathered by the worker where it planned every page; here otherwise.
    let made = gathered.value;
    if (made === null) {
      await loadVendoredFilesFor(trees, state.snippets);
      const input = { site, trees: state.trees, snippets: state.snippets, origins: mergeOrigins(found) };
      const reading = readSiteTrees(input);
      made = { siteFiles: gatherSiteFiles(input, reading), reading };
    }
    return { ...made, families: usedFontFamiliesAcrossTrees(trees, site.tokens) };
  }
  const siteWide = async () => withStoredFiles(site, await gather(), deps.listFiles);
  return { entries: entries(), siteWide, gather };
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

// One whole-site plan at a time: the panel's gate, a page export's policy and a site export share the workers.
let planning: Promise<unknown> = Promise.resolve();

type PlanOptions = { customScript: string; viewportWidthPx: number; mode: ExportMode };

/** What a plan is made from. The store's records are replaced, never changed in place, on every edit: the same
 * records, trees and settings plan to the same files. */
interface PlanKey {
  site: Site;
  trees: Readonly<Record<string, ElementTree | undefined>>;
  snippets: SnippetRegistry;
  synthesizedPages: readonly string[];
  options: PlanOptions;
  iconGeometry: WholeSitePlanDeps['iconGeometry'];
  /** A caller's own steps can end its plan (a plan for a closed panel): only the same steps are shared. */
  pause: WholeSitePlanDeps['pause'];
}

function samePlanKey(a: PlanKey, b: PlanKey): boolean {
  if (a.site !== b.site || a.snippets !== b.snippets || a.synthesizedPages !== b.synthesizedPages) return false;
  if (a.iconGeometry !== b.iconGeometry || a.pause !== b.pause) return false;
  if (
    a.options.customScript !== b.options.customScript ||
    a.options.viewportWidthPx !== b.options.viewportWidthPx ||
    a.options.mode !== b.options.mode
  )
    return false;
  const ids = Object.keys(a.trees);
  if (ids.length !== Object.keys(b.trees).length) return false;
  return ids.every((id) => Object.prototype.hasOwnProperty.call(b.trees, id) && a.trees[id] === b.trees[id]);
}

type MadePlan = Promise<{ planned: PlannedPageExport[]; gathered: GatheredSite }>;

/** A plan ended because no caller wanted it any more. */
class PlanNotWanted extends Error {}

// The last plan made (or being made), so that a site export asked for after the panel's gate planned the same
// site takes that plan rather than compiling every page again. Only the project's stored files are read anew.
// `holders` says, per caller that asked for it, whether that caller still wants it.
let lastPlan: { key: PlanKey; made: MadePlan; holders: Array<() => boolean> } | null = null;

/** A new plan, made once the plans asked for before are done, and kept as the last one. A plan no caller wants
 * any more (the gate of a panel that closed or moved on) is not made, or ends at its next step, so the plans
 * asked for after it do not wait for it. */
function newPlan(
  key: PlanKey,
  state: SiteState,
  options: PlanOptions,
  deps: WholeSitePlanDeps,
  wanted: () => boolean,
): MadePlan {
  const holders = [wanted];
  const stillWanted = () => holders.some((holder) => holder());
  const step = deps.pause ?? nextTask;
  const pause = async () => {
    await step();
    if (!stillWanted()) throw new PlanNotWanted('no caller wants this plan any more');
  };
  const made = planning.then(async () => {
    if (!stillWanted()) throw new PlanNotWanted('no caller wants this plan any more');
    const stream = streamWholeSite(state, options, { ...deps, pause });
    const planned: PlannedPageExport[] = [];
    for await (const entry of stream.entries) {
      // Gated once here, so the writer takes the answer rather than checking again.
      if (entry.refusal.length === 0 && entry.gate === undefined) entry.gate = checkPage(entry.input);
      planned.push(entry);
    }
    return { planned, gathered: await stream.gather() };
  });
  const entry = { key, made, holders };
  lastPlan = entry;
  planning = made.catch(() => {
    if (lastPlan === entry) lastPlan = null;
  });
  return made;
}

/** Every file of the site planned and gated, and the site-wide files, once the plans asked for before are done.
 * `wanted` turns false when the caller no longer needs the answer; the plan is then dropped unless another
 * caller took it over. */
export function planSiteInTurn(
  state: SiteState,
  options: PlanOptions,
  deps: WholeSitePlanDeps,
  wanted: () => boolean = () => true,
): Promise<{ planned: PlannedPageExport[]; whole: WholeSiteFiles }> {
  const key: PlanKey = {
    site: state.site,
    trees: { ...state.trees },
    snippets: state.snippets,
    synthesizedPages: state.synthesizedPages,
    options: { customScript: options.customScript, viewportWidthPx: options.viewportWidthPx, mode: options.mode },
    iconGeometry: deps.iconGeometry,
    pause: deps.pause,
  };
  const kept = lastPlan !== null && samePlanKey(lastPlan.key, key) ? lastPlan : null;
  kept?.holders.push(wanted);
  const taken = kept?.made ?? null;
  // A plan taken over that fails is not this caller's failure: the site is planned again for it (once; where
  // another caller planned it again already, that plan is taken).
  const made =
    taken === null
      ? newPlan(key, state, options, deps, wanted)
      : taken.catch(() => {
          const again =
            lastPlan !== null && lastPlan.made !== taken && samePlanKey(lastPlan.key, key) ? lastPlan : null;
          if (again === null) return newPlan(key, state, options, deps, wanted);
          again.holders.push(wanted);
          return again.made;
        });
  return made.then(async ({ planned, gathered }) => ({
    planned,
    whole: await withStoredFiles(state.site, gathered, deps.listFiles),
  }));
}

/** The documents of every file the site export would write: what the site's policy must allow. */
export async function siteDocuments(
  state: SiteState,
  options: { customScript: string; viewportWidthPx: number; mode: ExportMode },
  deps: WholeSitePlanDeps,
): Promise<string[]> {
  const { planned } = await planSiteInTurn(state, options, deps);
  return planned.map((entry) => entry.input.documentHtml).filter((text) => text !== '');
}

/** What stopped a site export before anything was written: a refusal, or a question for the user. */
export interface SiteExportStop {
  kind: 'refused' | 'confirm';
  text: string;
}

/** The opening words of the host's refusal to replace files it was not told it may replace. */
export const OVERWRITE_REFUSAL = 'the destination already holds';

/** The gate's findings of one planned file: its planning refusal, else its gate's errors; none when writable. */
export function entryFindings(entry: PlannedPageExport): PageGateFinding[] {
  if (entry.refusal.length > 0) return entry.refusal;
  const gate = entry.gate ?? checkPage(entry.input);
  return gate.errorCount > 0 ? gate.findings.filter((f) => f.severity === 'error') : [];
}

/** The planned file that writes the site's home page: "index", else the home page's own desktop file. */
export function homeEntry(planned: readonly PlannedPageExport[], site: Site): PlannedPageExport | undefined {
  const desktop = planned.filter((entry) => entry.variant === 'desktop');
  const index = desktop.find((entry) => entry.fileName === 'index');
  if (index !== undefined) return index;
  const home = site.pages.find((page) => page.id === site.homePageId) ?? site.pages[0];
  return home === undefined ? undefined : desktop.find((entry) => entry.meta.fileName === home.fileName);
}

const SCALING_FINDING = /^scaling decision unresolved for .+ at (.+)$/;

/** The findings of a skipped page in a few words: the unresolved decisions counted, the rest as they read. */
export function skipReason(findings: readonly PageGateFinding[]): string {
  const targets: string[] = [];
  const rest: string[] = [];
  for (const finding of findings) {
    const scaling = SCALING_FINDING.exec(finding.message);
    if (scaling === null) rest.push(finding.message);
    else if (!targets.includes(scaling[1]!)) targets.push(scaling[1]!);
  }
  const scalingCount = findings.length - rest.length;
  const parts: string[] = [];
  if (scalingCount > 0) {
    parts.push(
      `${scalingCount} scaling decision${scalingCount === 1 ? ' is' : 's are'} unresolved at ${targets.join(', ')}`,
    );
  }
  parts.push(...rest.slice(0, 3));
  if (rest.length > 3) parts.push(`and ${rest.length - 3} more finding(s)`);
  return parts.join('; ');
}

/** The sentence that refuses a site export which would leave out its home page. */
export function homeSkippedSentence(entry: PlannedPageExport, findings: readonly PageGateFinding[]): string {
  // The page at the root route writes index.html, even when it has no tree to give its own stem.
  const file = entry.meta.route === '/' ? 'index.html' : `${entry.fileName}.html`;
  return `The site was not exported, and nothing was written: its home page ${entry.meta.name} fails the gate (${skipReason(findings)}), so the export would leave out ${file} and every link to the home page would be broken. Settle ${entry.meta.name} first, then export the site again.`;
}

/** Every name the site export writes into its folder, relative to it, in the order the requests carry them. */
export function siteExportNames(
  planned: readonly PlannedPageExport[],
  mode: ExportMode,
  wide: Pick<SiteWideFiles, 'extraFiles' | 'fontFiles' | 'projectAssets'>,
): string[] {
  const names: string[] = [];
  for (const entry of planned)
    if (entryFindings(entry).length === 0) names.push(...exportFileNames(entry.fileName, mode));
  names.push(...(wide.extraFiles ?? []).map((f) => f.fileName));
  // A library font lands beside the pages under its bare name.
  names.push(...(wide.fontFiles ?? []).map((f) => f.slice(f.lastIndexOf('/') + 1)));
  names.push(...(wide.projectAssets ?? []).map((a) => a.fileName));
  return [...new Set(names)];
}

/** Plans and gates the whole site, then writes it into `directory`, or stops before anything is written: when
 * the home page would be left out, or when the folder holds files the panel's record of an earlier export into
 * it (`recordFiles`) did not write and the overwrite is not confirmed. */
export async function exportWholeSite(
  state: SiteState,
  options: {
    customScript: string;
    viewportWidthPx: number;
    mode: ExportMode;
    directory: string;
    previousFiles: string[];
    /** The files the record says an earlier export wrote into this folder; they are replaced without asking. */
    recordFiles?: readonly string[];
    /** The user confirmed replacing what the folder holds. */
    overwrite?: boolean;
  },
  deps: SiteExportDeps,
): Promise<SiteExportRun & { stop?: SiteExportStop }> {
  const { planned, whole } = await planSiteInTurn(state, options, deps);
  const stems = planned.map((entry) => entry.fileName);
  const stopped = (stop: SiteExportStop) => ({
    report: { written: [], skipped: [], notices: [], files: [], stale: [], ok: false },
    siteFiles: whole.siteFiles,
    stems,
    stop,
  });

  const home = homeEntry(planned, state.site);
  if (home !== undefined) {
    const findings = entryFindings(home);
    if (findings.length > 0) return stopped({ kind: 'refused', text: homeSkippedSentence(home, findings) });
  }

  const extraFiles = siteExtraFiles(whole.siteFiles);
  const wide: SiteWideFiles = {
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

  // Before the first write: does the folder hold anything this export would replace that it did not write?
  const first = planned.find((entry) => entryFindings(entry).length === 0);
  if (first !== undefined) {
    const confirmed = options.overwrite === true;
    const ours = new Set(confirmed ? [] : (options.recordFiles ?? []));
    const guardFiles = siteExportNames(planned, options.mode, wide).filter((name) => !ours.has(name));
    try {
      await deps.write({
        directory: options.directory,
        fileName: first.fileName,
        title: exportTitleFor(first.meta.name, first.variant),
        html: '',
        css: '',
        js: '',
        // No document: the host checks names only, and a page's document is a megabyte to send for nothing.
        mode: options.mode,
        overwrite: confirmed,
        guardFiles,
        dryRun: true,
      });
    } catch (reason) {
      const text = reason instanceof Error ? reason.message : String(reason);
      if (!confirmed && text.includes(OVERWRITE_REFUSAL)) return stopped({ kind: 'confirm', text });
      return stopped({ kind: 'refused', text: `The site was not exported, and nothing was written: ${text}` });
    }
  }

  const report = await runSiteExport(planned, {
    directory: options.directory,
    mode: options.mode,
    write: deps.write,
    previousFiles: options.previousFiles,
    ...wide,
  });
  return { report, siteFiles: whole.siteFiles, stems };
}

export { exportedSitePages };
