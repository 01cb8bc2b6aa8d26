// Writing a whole site: the helpers that decide which generated PHP files, data files and project assets a
// site carries, and the run that sends one export request per planned file, the site-wide files, fonts,
// assets and removals travelling with the first request that succeeds.
import { collectDataFileContributions } from '../../compiler/pageData';
import { emitBackendFiles, RUNTIME_FILE_NAMES } from '../../compiler/php';
import { collectSiteHandlers } from '../../compiler/php/handlers';
import { walkTree } from '../../ir/walk';
import type { DataFile } from '../../compiler/types';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import type { DbDriver, ElementTree, SiteFontRecord } from '../../ir/types';
import { DEFAULT_PROJECT_ID } from '../../ipc/backend';
import { exportPage, listAssets } from '../../ipc/siteCommands';
import type { ExportMode, ExportRequest, ExportResult, ExtraFile, ProjectAssetRef } from '../../ipc/types';
import { licenceRecorded, projectFontRecordsFor } from '../../siteAssets/projectFonts';
import { checkPage, type PageGateFinding, type PageGateInput, type PageGateResult } from './pageGate';
import type { SiteFilePlan } from './siteFiles';

export type ExportVariant = 'desktop' | 'mobile';

export interface PlannedPageExport {
  meta: { name: string; fileName: string; route?: string };
  fileName: string;
  variant: ExportVariant;
  input: PageGateInput;
  refusal: PageGateFinding[];
  /** The gate's answer when it was made with the compile (off the window's thread). Its input then holds only
   * what is written: the document, and the stylesheet and script of a three-file export. */
  gate?: PageGateResult;
}

export interface SkippedPageExport {
  name: string;
  fileName: string;
  variant: ExportVariant;
  findings: PageGateFinding[];
}

export interface SiteExportReport {
  written: string[];
  skipped: SkippedPageExport[];
  notices: string[];
  files: SiteFilePlan[];
  stale: string[];
  ok: boolean;
}

/** The text's UTF-8 bytes as standard base64, built in slices so a large file never overflows the call stack. */
export function toBase64Utf8(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 32_768) binary += String.fromCharCode(...bytes.subarray(i, i + 32_768));
  return btoa(binary);
}

export function exportStem(name: string): string {
  const trimmed = name.trim();
  const lower = trimmed.toLowerCase();
  for (const suffix of ['.html', '.css', '.js'])
    if (lower.endsWith(suffix)) return trimmed.slice(0, trimmed.length - suffix.length);
  return trimmed;
}

export function exportFileNames(stem: string, mode: ExportMode): string[] {
  return mode === 'multi-file' ? [`${stem}.html`, `${stem}.css`, `${stem}.js`] : [`${stem}.html`];
}

export function exportTitleFor(pageName: string, variant: ExportVariant): string {
  return variant === 'mobile' ? `${pageName} (mobile)` : pageName;
}

function byCodeUnit(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function staleExportFiles(previous: readonly string[], current: readonly string[]): string[] {
  const now = new Set(current);
  return [...new Set(previous.filter((name) => !now.has(name)))].sort(byCodeUnit);
}

export interface ExportRecordFacts {
  mode: ExportMode;
  directory: string;
  stems: readonly string[];
}

export function staleArtefactNotice(previous: ExportRecordFacts | null, current: ExportRecordFacts): string | null {
  if (previous === null || previous.mode !== 'multi-file' || current.mode !== 'single-file') return null;
  if (previous.directory !== current.directory || previous.stems.length === 0) return null;
  return `The earlier three-file export also wrote ${previous.stems.map((s) => `${s}.css and ${s}.js`).join(', ')}, and this single-file export does not reference them: they are still in the folder beside the page.`;
}

export interface BackendFiles {
  files: ExtraFile[];
  /** One sentence per handler left out because another already answers its route and method. */
  notices: string[];
}

/**
 * The generated PHP files of a whole site. The route table keeps one handler per route and method; a second
 * record answering the same pair could never be reached, so it is left out with a sentence instead of shipping.
 */
export function backendExtraFiles(
  trees: readonly ElementTree[],
  registry: SnippetRegistry,
  driver: DbDriver,
): BackendFiles {
  const handlers = collectSiteHandlers(trees, registry);
  if (handlers.length === 0) return { files: [], notices: [] };
  const notices: string[] = [];
  const kept = handlers;
  // Every record placed anywhere that declares a handler, in placement order, each once.
  const seen = new Set<string>();
  for (const tree of trees) {
    for (const element of walkTree(tree)) {
      const id: unknown = element.type === 'snippet' ? element.snippetId : undefined;
      if (typeof id !== 'string' || seen.has(id) || !Object.prototype.hasOwnProperty.call(registry, id)) continue;
      seen.add(id);
      const declared = registry[id]?.handler as { route?: unknown; method?: unknown } | undefined;
      const winner = kept.find(
        (k) => k.declaration.route === declared?.route && k.declaration.method === declared?.method,
      );
      if (winner !== undefined && winner.snippetId !== id) {
        notices.push(
          `${id} also answers ${winner.declaration.method} ${winner.declaration.route}, which ${winner.snippetId} already answers, so it was left out of the site: a route answers one handler.`,
        );
      }
    }
  }
  const files = [...emitBackendFiles(kept, { driver })].map(([fileName, content]) => ({ fileName, content }));
  return { files, notices };
}

export interface DataFileCollision {
  fileName: string;
  kept: string;
  dropped: string;
}

export interface DataFileSet {
  files: DataFile[];
  collisions: DataFileCollision[];
  /** Data files refused for their name: a runtime file's name, ".", "..", or a path that leaves the folder. */
  refused: string[];
}

const RUNTIME_NAMES: ReadonlySet<string> = new Set([...RUNTIME_FILE_NAMES, 'index.php', 'mx-private.php']);

function refusedDataFileName(fileName: string): string | null {
  const name = fileName.trim();
  const segments = name.split('/');
  if (
    name === '' ||
    segments.some((s) => s === '' || s === '.' || s === '..') ||
    name.includes('\\') ||
    name.includes(':')
  ) {
    return `A placed record names its data file "${fileName}", which is not a file name inside the site's folder, so it was not written.`;
  }
  if (RUNTIME_NAMES.has(name)) {
    return `A placed record names its data file ${name}, the name of a file the site's form runtime needs, so it was not written: the runtime's own ${name} stays.`;
  }
  return null;
}

export function dataFileSet(trees: readonly ElementTree[], registry: SnippetRegistry | undefined): DataFileSet {
  const files: DataFile[] = [];
  const owners = new Map<string, string[]>();
  const collisions: DataFileCollision[] = [];
  const refused: string[] = [];
  for (const tree of trees) {
    const perTree = new Map<string, { content: string[]; records: string[] }>();
    for (const c of collectDataFileContributions(tree, registry)) {
      const refusal = refusedDataFileName(c.fileName);
      if (refusal !== null) {
        if (!refused.includes(refusal)) refused.push(refusal);
        continue;
      }
      const entry = perTree.get(c.fileName) ?? { content: [], records: [] };
      entry.content.push(c.content);
      entry.records.push(c.recordId);
      perTree.set(c.fileName, entry);
    }
    for (const [fileName, entry] of perTree) {
      const content = entry.content.join('\n\n');
      const existing = files.find((f) => f.fileName === fileName);
      if (existing === undefined) {
        files.push({ fileName, content });
        owners.set(fileName, entry.records);
      } else if (existing.content !== content) {
        collisions.push({ fileName, kept: owners.get(fileName)!.join(', '), dropped: entry.records.join(', ') });
      }
    }
  }
  return { files, collisions, refused };
}

export function dataExtraFiles(trees: readonly ElementTree[], registry: SnippetRegistry | undefined): DataFile[] {
  return dataFileSet(trees, registry).files;
}

export function dataFileCollisionNotices(collisions: readonly DataFileCollision[]): string[] {
  return collisions.map(
    (c) =>
      `Two records wrote different content to ${c.fileName}: the content from ${c.kept} was kept and the content from ${c.dropped} was dropped, so the dropped record's rules are not in the site.`,
  );
}

export interface ProjectAssetPlan {
  assets: ProjectAssetRef[];
  notices: string[];
}

function licenceSummary(licence: string): string {
  const first = licence.split('\n')[0]!.trim();
  if (first === '') return 'the licence text held in the project record';
  return [...first].length > 120 ? `${[...first].slice(0, 117).join('')}…` : first;
}

export function planProjectAssets(input: {
  usedFamilies: readonly string[];
  fonts?: readonly SiteFontRecord[];
  imagePaths: readonly string[];
  availableFiles: readonly string[];
}): ProjectAssetPlan {
  const available = new Set(input.availableFiles);
  const assets: ProjectAssetRef[] = [];
  const notices: string[] = [];
  for (const record of projectFontRecordsFor(input.usedFamilies, input.fonts)) {
    if (!licenceRecorded(record)) {
      notices.push(
        `The imported font ${record.family} (${record.file}) was held back: its licence record is empty, so the export does not ship it. Record the licence in the assets panel to ship it.`,
      );
    } else if (!available.has(record.file)) {
      notices.push(
        `The imported font ${record.family} names ${record.file}, which the project does not hold any more, so it was not written; pages using it will fall back to another family.`,
      );
    } else {
      assets.push({ fileName: record.file, assetPath: record.file });
      notices.push(
        `The imported font ${record.family} shipped from ${record.file} under its recorded licence: ${licenceSummary(record.licence)}`,
      );
    }
  }
  for (const path of input.imagePaths) {
    if (!available.has(path)) {
      notices.push(
        `The image asset ${path} is not in the project, so it was not written; pages referencing it will show a broken image.`,
      );
    } else if (!assets.some((a) => a.fileName === path)) {
      assets.push({ fileName: path, assetPath: path });
    }
  }
  return { assets, notices };
}

/** What a site export writes beside its pages, and what it says about them. */
export interface SiteWideFiles {
  extraFiles?: ExtraFile[];
  fontFiles?: string[];
  projectAssets?: ProjectAssetRef[];
  projectId?: string;
  files?: SiteFilePlan[];
  notices?: string[];
}

export interface RunSiteExportOptions extends SiteWideFiles {
  directory: string;
  mode: ExportMode;
  write: (request: ExportRequest) => Promise<ExportResult>;
  previousFiles?: string[];
  remove?: (names: string[]) => Promise<void>;
  /** The site-wide files when they are known only once every page is planned: asked for after the last
   * planned file, and taken instead of the fields above. */
  siteWide?: () => Promise<SiteWideFiles>;
}

/** A path the host reported, as a name relative to the export folder. */
export function relativeExportName(directory: string, path: string): string {
  const dir = directory.trim().replace(/\\/g, '/').replace(/\/+$/, '');
  const p = path.replace(/\\/g, '/');
  return p.startsWith(`${dir}/`) ? p.slice(dir.length + 1) : p;
}

type WriteOutcome = { written: string[]; removed: string[] } | { findings: PageGateFinding[] };

const NO_PAGE_WRITTEN =
  'No page was written, so this file was not written either: the site files travel with the first page the export writes.';

function writeFailure(fileName: string, error: unknown): PageGateFinding {
  const text = error instanceof Error ? error.message : String(error);
  return {
    stage: 'structural',
    severity: 'error',
    message: `The backend could not write ${fileName}: ${text}. The export continued with the remaining files.`,
  };
}

/**
 * Writes the planned files in order, each page as soon as it is planned, at most two requests outstanding. The
 * site-wide files, fonts, assets and removals travel once, with the last page that passes its gate (held back
 * until the plan is complete, since the site files need every page); should that request fail, they travel
 * again with a page already written.
 */
export async function runSiteExport(
  planned: Iterable<PlannedPageExport> | AsyncIterable<PlannedPageExport>,
  options: RunSiteExportOptions,
): Promise<SiteExportReport> {
  const previous = options.previousFiles ?? [];
  const report: SiteExportReport = { written: [], skipped: [], notices: [], files: [], stale: [], ok: true };
  const dependencyNotices: string[] = [];
  const removed = new Set<string>();
  const pageNames: string[] = [];
  // Answers are taken in page order, so the report reads the same whatever order the host finishes in.
  const queue: Array<{ entry: PlannedPageExport; outcome: Promise<WriteOutcome>; sent: boolean }> = [];
  let outstanding = 0;
  const succeeded: { last: ExportRequest | null } = { last: null };
  let held: { request: ExportRequest; start: (request: ExportRequest) => Promise<WriteOutcome> } | null = null;

  const skip = (entry: PlannedPageExport, findings: PageGateFinding[]) =>
    report.skipped.push({ name: entry.meta.name, fileName: entry.fileName, variant: entry.variant, findings });
  const send = (request: ExportRequest): Promise<WriteOutcome> => {
    let writing: Promise<ExportResult>;
    try {
      writing = options.write(request);
    } catch (error) {
      writing = Promise.reject(error);
    }
    return writing.then(
      (result): WriteOutcome => {
        succeeded.last = request;
        return { written: result.written, removed: result.removed ?? [] };
      },
      (error: unknown): WriteOutcome => ({ findings: [writeFailure(request.fileName, error)] }),
    );
  };
  const record = (answer: { written: string[]; removed: string[] }) => {
    report.written.push(...answer.written);
    for (const path of answer.removed) removed.add(relativeExportName(options.directory, path));
  };
  const takeAnswer = async () => {
    const { entry, outcome, sent } = queue.shift()!;
    const answer = await outcome;
    if (sent) outstanding -= 1;
    if ('findings' in answer) skip(entry, answer.findings);
    else record(answer);
  };
  const release = (request: ExportRequest): Promise<WriteOutcome> => {
    const now = held!;
    held = null;
    outstanding += 1;
    return now.start(request);
  };

  for await (const entry of planned) {
    pageNames.push(...exportFileNames(entry.fileName, options.mode));
    if (entry.refusal.length > 0) {
      queue.push({ entry, outcome: Promise.resolve({ findings: entry.refusal }), sent: false });
      continue;
    }
    const gate = entry.gate ?? checkPage(entry.input);
    if (gate.errorCount > 0) {
      queue.push({ entry, outcome: Promise.resolve({ findings: gate.findings }), sent: false });
      continue;
    }
    for (const finding of gate.findings) {
      if (finding.severity === 'warning' && finding.message.startsWith('unsatisfied-requirement:')) {
        dependencyNotices.push(
          `${entry.meta.name} (${entry.fileName}) was exported although a dependency on it is not satisfied: ${finding.message}`,
        );
      }
    }
    // The page held back is not the last after all: it goes out now, without the site-wide files.
    if (held !== null) void release(held.request);
    const request: ExportRequest = {
      directory: options.directory,
      fileName: entry.fileName,
      title: exportTitleFor(entry.meta.name, entry.variant),
      // The host writes the document, which holds the markup already: sending it twice only costs the window.
      html: '',
      css: options.mode === 'single-file' ? '' : entry.input.css,
      js: options.mode === 'single-file' ? '' : entry.input.js,
      document: entry.input.documentHtml,
      mode: options.mode,
      overwrite: true,
    };
    let start: (request: ExportRequest) => Promise<WriteOutcome> = send;
    const outcome = new Promise<WriteOutcome>((resolve) => {
      start = (sending) => {
        const writing = send(sending);
        resolve(writing);
        return writing;
      };
    });
    held = { request, start };
    queue.push({ entry, outcome, sent: true });
    while (outstanding > 1) await takeAnswer();
  }

  const wide = options.siteWide !== undefined ? await options.siteWide() : options;
  const extras = wide.extraFiles ?? [];
  const fonts = wide.fontFiles ?? [];
  const assets = wide.projectAssets ?? [];
  let stale: string[] = [];
  if (previous.length > 0) {
    const current = [...pageNames, ...extras.map((f) => f.fileName), ...fonts, ...assets.map((a) => a.fileName)];
    stale = staleExportFiles(previous, current);
  }
  if (options.remove !== undefined && stale.length > 0) {
    await options.remove(stale);
    for (const name of stale) removed.add(name);
  }
  const withSiteWide = (request: ExportRequest): ExportRequest => {
    const carrying = { ...request };
    if (wide.extraFiles !== undefined) carrying.extraFiles = extras;
    if (fonts.length > 0) carrying.fontFiles = fonts;
    if (assets.length > 0) {
      carrying.projectAssets = assets;
      if (wide.projectId !== undefined) carrying.projectId = wide.projectId;
    }
    if (stale.length > 0 && options.remove === undefined) {
      carrying.previousFiles = [...previous];
      carrying.removeFiles = stale;
    }
    return carrying;
  };
  const last = held !== null ? release(withSiteWide(held.request)) : null;
  while (queue.length > 0) await takeAnswer();
  let delivered = last !== null && !('findings' in (await last));
  let failure: string | null = null;
  if (!delivered && succeeded.last !== null) {
    const again = await send(withSiteWide(succeeded.last));
    if ('findings' in again) failure = again.findings[0]!.message;
    else {
      delivered = true;
      record({ written: again.written.filter((path) => !report.written.includes(path)), removed: again.removed });
    }
  }

  report.notices.push(...(wide.notices ?? []), ...dependencyNotices);
  report.stale = stale.filter((name) => !removed.has(name));
  if (removed.size > 0) {
    report.notices.push(
      `Removed the files an earlier export wrote and this export no longer writes: ${[...removed].join(', ')}.`,
    );
  }
  const files = wide.files ?? [];
  report.files = delivered
    ? files
    : files.map((f) =>
        f.state === 'written' ? { ...f, state: 'not-written' as const, detail: failure ?? NO_PAGE_WRITTEN } : f,
      );
  report.ok = report.skipped.length === 0;
  return report;
}

/** The same run with the desktop host as the writer. */
export function runSiteExportViaBackend(
  planned: readonly PlannedPageExport[],
  options: Omit<RunSiteExportOptions, 'write'>,
): Promise<SiteExportReport> {
  return runSiteExport(planned, { ...options, write: exportPage });
}

/** The project's stored font and image files; a failed list counts as empty. */
export async function storedProjectFiles(): Promise<string[]> {
  const read = (kind: string) =>
    listAssets(DEFAULT_PROJECT_ID, kind).then(
      (list) => (Array.isArray(list) ? list : []),
      () => [],
    );
  const [fonts, images] = await Promise.all([read('font'), read('image')]);
  return [...fonts, ...images];
}
