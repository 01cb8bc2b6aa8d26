// The site export's compile and gate off the window's thread, and the export panel's for the page being edited.
// Each worker of the plan is told which pages are its own, or is handed them one at a time, and receives their
// trees one per message; a page is compiled as soon as its tree has come, gated, and its files go back at once
// with the outside origins their documents reference, so the window writes a page while others compile and
// never holds a frame for a compile.
// The worker asked to keep the trees reads them for the site-wide files while the others compile, and gathers
// those files at the end.
import { checkPage } from './pageGate';
import { compilePanelPageNow } from './panelPage';
import { siteOriginsFromDocuments } from './siteFiles';
import { gatherSiteFiles, readSiteTrees, type SiteTreeReading } from './siteFileSet';
import {
  exportedSitePages,
  navPagesFor,
  planPageEntries,
  type ExportPageMeta,
  type SiteExportSettings,
} from './sitePlan';
import type { PlannedFile, PlanReply, PlanRequest, PlanShared } from './planProtocol';
import type { PlannedPageExport } from './siteExport';
import type { ExportMode } from '../../ipc/types';
import { uncheckedTree } from '../../ir/treeDoor';
import type { ElementTree, ElementTreeRecord, Site } from '../../ir/types';
import type { NavPage } from '../../compiler/types';
import { loadVendoredFilesFor } from '../../corpus/vendoredContent';

const scope = globalThis as unknown as {
  addEventListener(type: 'message', listener: (event: MessageEvent<PlanRequest>) => void): void;
  postMessage(message: PlanReply): void;
};

interface RunState {
  site: Site;
  pages: ExportPageMeta[];
  navPages: NavPage[];
  settings: SiteExportSettings;
  mine: Set<string>;
  coming: Set<string>;
  trees: Map<string, ElementTree>;
  keep: boolean;
  /** Pages come one at a time, each to be planned at once, until the plan's end. */
  open: boolean;
  /** The next page of `pages` to look at. */
  next: number;
  /** The kept trees' reading for the site files, begun once the last of them came (the pinned library files
   * loaded first), so that it is made while the pages compile. */
  reading?: Promise<SiteTreeReading>;
}

const running = new Map<number, RunState>();

/** The trees this worker read lately, by page, each with the text it was read from. A page whose text comes
 * unchanged gets the same tree again, so the compiler's kept compile of it and every walk remembered against it
 * are used again instead of made anew from a fresh copy. */
const readTrees = new Map<string, { text: string; tree: ElementTree }>();

/** At least this many trees are kept between plans: as many as the compiler keeps compiles of. */
const KEPT_TREES = 8;

/** How many trees are kept: every tree of the site where this worker keeps them all. */
let keptTrees = KEPT_TREES;

/** The last plan's shared part, read: the same text again gives the same settings, so the options of a kept
 * compile are the very same objects. */
let readShared: { text: string; value: PlanShared } | null = null;

function treeOf(pageId: string, text: string): ElementTree {
  const known = readTrees.get(pageId);
  readTrees.delete(pageId);
  const tree =
    known !== undefined && known.text === text ? known.tree : uncheckedTree(JSON.parse(text) as ElementTreeRecord);
  readTrees.set(pageId, { text, tree });
  // The longest unused go first.
  for (const id of readTrees.keys()) {
    if (readTrees.size <= keptTrees) break;
    readTrees.delete(id);
  }
  return tree;
}

function sharedOf(text: string): PlanShared {
  if (readShared === null || readShared.text !== text) readShared = { text, value: JSON.parse(text) as PlanShared };
  return readShared.value;
}

function failed(run: number, error: unknown): void {
  running.delete(run);
  scope.postMessage({ kind: 'failed', run, message: error instanceof Error ? error.message : String(error) });
}

/**
 * The gated file with only what is written: the document, and the stylesheet and script a three-file export
 * writes beside it. The markup, element ids and warnings the gate read stay here; copied to the window they are
 * as many bytes again as the document and thousands of objects for its collector, and nothing there reads them.
 */
function writtenPart(entry: PlannedPageExport, mode: ExportMode | undefined): PlannedPageExport {
  const threeFiles = mode === 'multi-file';
  const { documentHtml, css, js } = entry.input;
  return {
    ...entry,
    input: {
      html: '',
      css: threeFiles ? css : '',
      js: threeFiles ? js : '',
      documentHtml,
      warnings: [],
      elementIds: [],
    },
  };
}

/** A page's files gated, each with the outside origins of its document; a gated file keeps only what is
 * written. */
function gatedFiles(entries: readonly PlannedPageExport[], mode: ExportMode | undefined): PlannedFile[] {
  return entries.map((entry) => {
    const gate = entry.refusal.length > 0 ? null : checkPage(entry.input);
    const origins = siteOriginsFromDocuments([entry.input.documentHtml]);
    return { entry: gate === null ? entry : writtenPart(entry, mode), gate, origins };
  });
}

/** Plans the page at `index` of the plan's pages and answers its files. */
function plan(run: number, state: RunState, index: number, tree: ElementTree | undefined): void {
  const entries = [...planPageEntries(state.pages[index]!, tree, state.navPages, state.settings)];
  scope.postMessage({ kind: 'planned', run, index, files: gatedFiles(entries, state.settings.mode) });
}

/** Plans, in order, every page of this worker whose tree has come (or that has none). */
function advance(run: number, state: RunState): void {
  while (state.next < state.pages.length) {
    const index = state.next;
    const page = state.pages[index]!;
    if (state.mine.has(page.id)) {
      const tree = state.trees.get(page.id);
      if (tree === undefined && state.coming.has(page.id)) return;
      plan(run, state, index, tree);
      if (!state.keep) state.trees.delete(page.id);
    }
    state.next += 1;
  }
  if (!state.keep && !state.open) running.delete(run);
}

async function readKept(state: RunState): Promise<SiteTreeReading> {
  const snippets = state.settings.snippets;
  await loadVendoredFilesFor([...state.trees.values()], snippets);
  return readSiteTrees({ site: state.site, trees: Object.fromEntries(state.trees), snippets });
}

async function gather(request: Extract<PlanRequest, { kind: 'gather' }>): Promise<void> {
  const { run } = request;
  const state = running.get(run);
  running.delete(run);
  if (state === undefined) throw new Error('the site-wide files were asked for a plan this worker does not hold');
  const reading = await (state.reading ?? readKept(state));
  const siteFiles = gatherSiteFiles(
    {
      site: state.site,
      trees: Object.fromEntries(state.trees),
      snippets: state.settings.snippets,
      origins: request.origins,
    },
    reading,
  );
  scope.postMessage({ kind: 'gathered', run, siteFiles, reading });
}

scope.addEventListener('message', (event) => {
  const request = event.data;
  const { run } = request;
  try {
    if (request.kind === 'page') {
      const { common, mobileCompile, stem } = request;
      const tree = uncheckedTree(JSON.parse(request.tree) as ElementTreeRecord);
      const value = compilePanelPageNow({ tree, common, mobileCompile, stem });
      scope.postMessage({ kind: 'page', run, value });
      return;
    }
    if (request.kind === 'gather') {
      void gather(request).catch((error: unknown) => failed(run, error));
      return;
    }
    if (request.kind === 'plan') {
      const shared = sharedOf(request.shared);
      if (request.keep) keptTrees = Math.max(KEPT_TREES, request.treeIds.length);
      const pages = exportedSitePages(shared.pages, shared.settings.homePageId);
      const state: RunState = {
        site: shared.site,
        pages,
        navPages: navPagesFor(pages),
        settings: shared.settings,
        mine: new Set(request.mine),
        coming: new Set(request.treeIds),
        trees: new Map(),
        keep: request.keep,
        open: request.open === true,
        next: 0,
      };
      running.set(run, state);
      advance(run, state);
      return;
    }
    if (request.kind === 'end') {
      running.delete(run);
      return;
    }
    const state = running.get(run);
    // A tree of a run that has failed or finished: nothing waits for it.
    if (state === undefined) return;
    const tree = treeOf(request.pageId, request.tree);
    if (request.plan === true && state.open) {
      const index = state.pages.findIndex((page) => page.id === request.pageId);
      plan(run, state, index, tree);
      if (!state.keep) return;
    }
    state.trees.set(request.pageId, tree);
    if (state.keep && state.trees.size === state.coming.size) {
      state.reading = readKept(state);
      // Awaited by the gathering, which reports its failure.
      state.reading.catch(() => undefined);
    }
    advance(run, state);
  } catch (error) {
    failed(run, error);
  }
});
