// The site plan made by the plan worker, so that compiling and gating every page never holds the window. One
// worker is kept for the session: its compiled code stays warm for the next export. Where no worker can run (a
// test environment, a worker that failed to start, a plan it could not finish) the answer says so and the
// caller plans the rest on the window's thread, where a fault is reported the way it always was.
import { writeTree } from '../../ir/treeDoor';
import type { ElementTree, Site } from '../../ir/types';
import type { PanelCompile, PanelCompileInputs } from './panelPage';
import type { PlanReply, PlanRequest } from './planProtocol';
import type { PlannedPageExport } from './siteExport';
import type { SiteOrigins } from './siteFiles';
import type { SiteFiles } from './siteFileSet';
import type { SiteExportSettings } from './sitePlan';

let worker: Worker | null = null;
let unavailable = false;
let runs = 0;

function planWorker(): Worker | null {
  if (unavailable || typeof Worker === 'undefined') return null;
  if (worker === null) {
    try {
      worker = new Worker(new URL('./planWorker.ts', import.meta.url), { type: 'module' });
    } catch {
      unavailable = true;
      return null;
    }
  }
  return worker;
}

function send(target: Worker, request: PlanRequest): void {
  target.postMessage(request);
}

/** What the worker gathers once every page is planned. */
export interface OffThreadSiteWide {
  siteFiles: SiteFiles;
  imagePaths: string[];
}

/** Every file the site export writes, planned and gated by the worker and handed to `onEntry` in plan order
 * as each is made; `pause` gives the window its turn between the trees handed over. Answers the site-wide
 * files once the last file is handed over, null when the worker could not plan them all (those handed over
 * stay good). */
export function planSiteExportOffThread(
  site: Site,
  trees: Readonly<Record<string, ElementTree | undefined>>,
  settings: SiteExportSettings,
  pause: () => Promise<void>,
  onEntry: (entry: PlannedPageExport, origins: SiteOrigins) => void,
): Promise<OffThreadSiteWide | null> {
  const target = planWorker();
  if (target === null) return Promise.resolve(null);
  const pages = site.pages;
  runs += 1;
  const run = runs;
  return new Promise((resolve) => {
    let settled = false;
    const finish = (value: OffThreadSiteWide | null) => {
      if (settled) return;
      settled = true;
      target.removeEventListener('message', onMessage);
      target.removeEventListener('error', onError);
      resolve(value);
    };
    const onMessage = (event: MessageEvent<PlanReply>) => {
      const reply = event.data;
      if (reply.run !== run || settled) return;
      if (reply.kind === 'entry')
        onEntry(reply.gate === null ? reply.entry : { ...reply.entry, gate: reply.gate }, reply.origins);
      else if (reply.kind === 'done') finish({ siteFiles: reply.siteFiles, imagePaths: reply.imagePaths });
      else finish(null);
    };
    const onError = () => {
      unavailable = true;
      target.terminate();
      if (worker === target) worker = null;
      finish(null);
    };
    target.addEventListener('message', onMessage);
    target.addEventListener('error', onError);
    void (async () => {
      try {
        const sent = pages.filter(
          (page) => Object.prototype.hasOwnProperty.call(trees, page.id) && trees[page.id] !== undefined,
        );
        send(target, {
          kind: 'plan',
          run,
          site,
          pages: [...pages],
          settings,
          treeIds: sent.map((page) => page.id),
        });
        for (const page of sent) {
          await pause();
          if (settled) return;
          send(target, { kind: 'tree', run, pageId: page.id, tree: writeTree(trees[page.id]!) });
        }
      } catch {
        // A value the worker cannot receive: the rest is planned here instead.
        finish(null);
      }
    })();
  });
}

/** The export panel's compile and gate of one page, made by the worker; null where no worker can run. */
export function compilePanelPageOffThread(inputs: PanelCompileInputs): Promise<PanelCompile | null> {
  const target = planWorker();
  if (target === null) return Promise.resolve(null);
  runs += 1;
  const run = runs;
  return new Promise((resolve) => {
    const finish = (value: PanelCompile | null) => {
      target.removeEventListener('message', onMessage);
      target.removeEventListener('error', onError);
      resolve(value);
    };
    const onMessage = (event: MessageEvent<PlanReply>) => {
      const reply = event.data;
      if (reply.run !== run) return;
      finish(reply.kind === 'page' ? reply.value : null);
    };
    const onError = () => {
      unavailable = true;
      target.terminate();
      if (worker === target) worker = null;
      finish(null);
    };
    target.addEventListener('message', onMessage);
    target.addEventListener('error', onError);
    try {
      const { common, mobileCompile, stem } = inputs;
      send(target, { kind: 'page', run, tree: writeTree(inputs.tree), common, mobileCompile, stem });
    } catch {
      finish(null);
    }
  });
}
