// The site export's compile and gate off the window's thread, and the export panel's for the page being edited:
// the plan's settings arrive first, then the pages one tree per message; each page is compiled and gated as
// soon as its tree has come, and every planned file goes back at once with the outside origins its document
// references, so the window writes a page while the next compiles and never holds a frame for a compile. Once
// the last page is planned the worker gathers the site-wide files too, which read every tree.
import { checkPage } from './pageGate';
import { compilePanelPageNow } from './panelPage';
import { mergeOrigins, siteOriginsFromDocuments, type SiteOrigins } from './siteFiles';
import { gatherSiteFiles } from './siteFileSet';
import {
  exportedSitePages,
  navPagesFor,
  planPageEntries,
  usedProjectImagePathsAcrossTrees,
  type ExportPageMeta,
  type SiteExportSettings,
} from './sitePlan';
import type { PlanReply, PlanRequest } from './planProtocol';
import { uncheckedTree } from '../../ir/treeDoor';
import type { ElementTree, Site } from '../../ir/types';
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
  coming: Set<string>;
  trees: Map<string, ElementTree>;
  /** The next page of `pages` to plan. */
  next: number;
  found: SiteOrigins[];
}

const running = new Map<number, RunState>();

function failed(run: number, error: unknown): void {
  running.delete(run);
  scope.postMessage({ kind: 'failed', run, message: error instanceof Error ? error.message : String(error) });
}

/** Plans every page in order whose tree has come (or that has none); after the last, gathers the site files. */
function advance(run: number, state: RunState): void {
  while (state.next < state.pages.length) {
    const page = state.pages[state.next]!;
    const tree = state.trees.get(page.id);
    if (tree === undefined && state.coming.has(page.id)) return;
    for (const entry of planPageEntries(page, tree, state.navPages, state.settings)) {
      const gate = entry.refusal.length > 0 ? null : checkPage(entry.input);
      const origins = siteOriginsFromDocuments([entry.input.documentHtml]);
      state.found.push(origins);
      scope.postMessage({ kind: 'entry', run, entry, gate, origins });
    }
    state.next += 1;
  }
  running.delete(run);
  void siteWide(run, state).catch((error: unknown) => failed(run, error));
}

async function siteWide(run: number, state: RunState): Promise<void> {
  const { site } = state;
  const snippets = state.settings.snippets;
  const inOrder = site.pages.flatMap((page) => state.trees.get(page.id) ?? []);
  await loadVendoredFilesFor(inOrder, snippets);
  const siteFiles = gatherSiteFiles({
    site,
    trees: Object.fromEntries(state.trees),
    snippets,
    origins: mergeOrigins(state.found),
  });
  const imagePaths = usedProjectImagePathsAcrossTrees(inOrder, site, snippets);
  scope.postMessage({ kind: 'done', run, siteFiles, imagePaths });
}

scope.addEventListener('message', (event) => {
  const request = event.data;
  const { run } = request;
  if (request.kind === 'page') {
    try {
      const { common, mobileCompile, stem } = request;
      const value = compilePanelPageNow({ tree: uncheckedTree(request.tree), common, mobileCompile, stem });
      scope.postMessage({ kind: 'page', run, value });
    } catch (error) {
      scope.postMessage({ kind: 'failed', run, message: error instanceof Error ? error.message : String(error) });
    }
    return;
  }
  try {
    if (request.kind === 'plan') {
      const pages = exportedSitePages(request.pages, request.settings.homePageId);
      const state: RunState = {
        site: request.site,
        pages,
        navPages: navPagesFor(pages),
        settings: request.settings,
        coming: new Set(request.treeIds),
        trees: new Map(),
        next: 0,
        found: [],
      };
      running.set(run, state);
      advance(run, state);
      return;
    }
    const state = running.get(run);
    // A tree of a run that has failed or finished: nothing waits for it.
    if (state === undefined) return;
    state.trees.set(request.pageId, uncheckedTree(request.tree));
    advance(run, state);
  } catch (error) {
    failed(run, error);
  }
});
