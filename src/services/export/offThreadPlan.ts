// The site plan made by the plan workers, so that compiling and gating every page never holds the window. The
// workers are kept for the session, and each that plans pages compiles the export panel's page when the panel
// opens, so their compiled code is warm before the first export. The pages are shared out among them, so a site
// compiles and gates in a fraction of the time one thread takes; one more worker, planning no page, keeps every
// tree and reads them for the site-wide files while the pages compile, so at the end only the files that depend
// on the documents' origins are left to make. Where no worker can run (a test
// environment, a worker that failed to start, a plan it could not finish) the answer says so and the caller
// plans the rest on the window's thread, where a fault is reported the way it always was.
import { writeTree } from '../../ir/treeDoor';
import type { ElementTree, Site } from '../../ir/types';
import type { PanelCompile, PanelCompileInputs } from './panelPage';
import type { PlannedFile, PlanReply, PlanRequest, PlanShared } from './planProtocol';
import type { PlannedPageExport } from './siteExport';
import { mergeOrigins, type SiteOrigins } from './siteFiles';
import type { SiteFiles, SiteTreeReading } from './siteFileSet';
import { exportedSitePages, type SiteExportSettings } from './sitePlan';
import { nextTask, treeTextInTurns, turnsOf } from '../shell/treeTexts';

/** At most this many workers compile a site's pages. Each compiles and gates its pages whole; with more, the
 * workers' collectors, the gatherer's reading and the window's own turns compete for the cores, and the export
 * and the window's frames grow slower rather than faster. */
const MOST_PAGE_WORKERS = 3;

/** How many pages each planner is handed at the start of a plan. */
const AHEAD = 2;

let workers: Worker[] = [];
let unavailable = false;
let runs = 0;

/** The worker that planned each page last. A worker keeps the trees it read, so a page it gets again unchanged
 * compiles from its kept compile in a fraction of the time a fresh read of the tree takes. */
const plannedBy = new Map<string, Worker>();

function forget(target: Worker): void {
  unavailable = true;
  target.terminate();
  workers = workers.filter((w) => w !== target);
  for (const [pageId, worker] of plannedBy) if (worker === target) plannedBy.delete(pageId);
}

/** Up to `count` workers, started on first use; empty where none can run. */
function planWorkers(count: number): Worker[] {
  if (unavailable || typeof Worker === 'undefined') return [];
  while (workers.length < count) {
    try {
      workers.push(new Worker(new URL('./planWorker.ts', import.meta.url), { type: 'module' }));
    } catch {
      if (workers.length === 0) unavailable = true;
      break;
    }
  }
  return workers.slice(0, count);
}

/** The workers that compile a site's pages: one core is left to the window and one to the worker that gathers. */
function pageWorkerCount(): number {
  const cores = typeof navigator !== 'undefined' ? (navigator.hardwareConcurrency ?? 2) : 2;
  return Math.max(1, Math.min(MOST_PAGE_WORKERS, cores - 2));
}

function send(target: Worker, request: PlanRequest): void {
  target.postMessage(request);
}

/** What the first worker gathers once every page is planned. */
export interface OffThreadSiteWide {
  siteFiles: SiteFiles;
  reading: SiteTreeReading;
}

/** Every file the site export writes, planned and gated by the workers and handed to `onEntry` in plan order
 * as soon as it and every file before it are made; `pause` gives the window its turn between the trees handed
 * over. Answers the site-wide files once the last file is handed over, null when the workers could not plan
 * them all (those handed over stay good). */
export function planSiteExportOffThread(
  site: Site,
  trees: Readonly<Record<string, ElementTree | undefined>>,
  settings: SiteExportSettings,
  pause: () => Promise<void>,
  onEntry: (entry: PlannedPageExport, origins: SiteOrigins) => void,
): Promise<OffThreadSiteWide | null> {
  const pages = site.pages;
  const withTree = pages.filter(
    (page) => Object.prototype.hasOwnProperty.call(trees, page.id) && trees[page.id] !== undefined,
  );
  const pool = planWorkers(1 + Math.max(1, Math.min(pageWorkerCount(), withTree.length)));
  if (pool.length === 0) return Promise.resolve(null);
  runs += 1;
  const run = runs;
  // The gatherer plans no page of its own where another worker runs: it reads the trees as they come.
  const gatherer = pool[0]!;
  const planners = pool.length > 1 ? pool.slice(1) : pool;
  const order = exportedSitePages(pages, settings.homePageId);
  // The pages with a tree, in plan order, go to the planners; the pages without one (refused at once) to the
  // gatherer.
  const sending = order.filter((page) => withTree.some((p) => p.id === page.id));
  return new Promise((resolve) => {
    const arrived = new Map<number, PlannedFile[]>();
    const found: SiteOrigins[] = [];
    let nextIndex = 0;
    let settled = false;
    let treesSent = false;
    let gathering = false;
    // The site-wide files once every file is handed over and the first worker has every tree.
    const gatherWhenReady = () => {
      if (gathering || !treesSent || nextIndex !== order.length) return;
      gathering = true;
      send(gatherer, { kind: 'gather', run, origins: mergeOrigins(found) });
    };
    // The first pages go out in turn, as many to each planner as `AHEAD`, so that each has its next page at
    // hand when it finishes one; each later page goes to the planner that answers first, so a planner slowed
    // down (by its collector, or a busy core) plans fewer pages instead of holding up the last. Either way a
    // page goes, where it can, to the planner that planned it last, which may still hold its tree.
    const waiting: Array<Extract<PlanRequest, { kind: 'tree' }>> = [];
    const idle: Worker[] = [];
    const aheadOf = new Map<Worker, number>(planners.map((worker) => [worker, 0]));
    let handed = 0;
    const ownerOf = (pageId: string): Worker | undefined => {
      const owner = plannedBy.get(pageId);
      return owner !== undefined && planners.includes(owner) ? owner : undefined;
    };
    const handOut = (request: Extract<PlanRequest, { kind: 'tree' }>) => {
      const owner = ownerOf(request.pageId);
      let target: Worker | undefined;
      if (handed < AHEAD * planners.length) {
        // The owner while it has fewer than `AHEAD`, else the planner handed fewest so far.
        const fewest = planners.reduce((a, b) => (aheadOf.get(b)! < aheadOf.get(a)! ? b : a));
        target = owner !== undefined && aheadOf.get(owner)! < AHEAD ? owner : fewest;
        aheadOf.set(target!, aheadOf.get(target!)! + 1);
      } else {
        const at = owner === undefined ? -1 : idle.indexOf(owner);
        target = at >= 0 ? idle.splice(at, 1)[0] : idle.shift();
      }
      handed += 1;
      if (target !== undefined) send(target, request);
      else waiting.push(request);
    };
    // The waiting page for a planner that has answered: its own first, then one no planner holds, then the
    // first.
    const nextFor = (worker: Worker) => {
      let at = waiting.findIndex((request) => ownerOf(request.pageId) === worker);
      if (at < 0) at = waiting.findIndex((request) => ownerOf(request.pageId) === undefined);
      return waiting.splice(Math.max(at, 0), 1)[0];
    };
    const finish = (value: OffThreadSiteWide | null) => {
      if (settled) return;
      settled = true;
      for (const target of pool) {
        target.removeEventListener('message', onMessage);
        target.removeEventListener('error', onError);
        send(target, { kind: 'end', run });
      }
      resolve(value);
    };
    const take = (event: MessageEvent<PlanReply>) => {
      const reply = event.data;
      if (reply.run !== run || settled) return;
      if (reply.kind === 'planned') {
        const from = event.target as Worker;
        if (planners.includes(from)) {
          const page = order[reply.index];
          if (page !== undefined) plannedBy.set(page.id, from);
          const next = nextFor(from);
          if (next !== undefined) send(from, next);
          else idle.push(from);
        }
        arrived.set(reply.index, reply.files);
        // Handed over in plan order, whichever worker finishes first.
        for (let files = arrived.get(nextIndex); files !== undefined; files = arrived.get(nextIndex)) {
          arrived.delete(nextIndex);
          nextIndex += 1;
          for (const { entry, gate, origins } of files) {
            found.push(origins);
            onEntry(gate === null ? entry : { ...entry, gate }, origins);
          }
        }
        gatherWhenReady();
      } else if (reply.kind === 'gathered') finish({ siteFiles: reply.siteFiles, reading: reply.reading });
      else finish(null);
    };
    // A reply that cannot be taken ends the plan here, where the rest is planned on the window's thread: thrown
    // from a listener, it would leave the plan waiting for ever.
    const onMessage = (event: MessageEvent<PlanReply>) => {
      try {
        take(event);
      } catch {
        finish(null);
      }
    };
    const onError = (event: Event) => {
      forget(event.target as Worker);
      finish(null);
    };
    for (const target of pool) {
      target.addEventListener('message', onMessage);
      target.addEventListener('error', onError);
    }
    void (async () => {
      try {
        const shared = JSON.stringify({ site, pages, settings } satisfies PlanShared);
        const treeIds = sending.map((page) => page.id);
        const bare = order.filter((page) => !treeIds.includes(page.id)).map((page) => page.id);
        for (const target of pool) {
          const keep = target === gatherer;
          const request: PlanRequest = keep
            ? { kind: 'plan', run, shared, mine: bare, treeIds, keep }
            : { kind: 'plan', run, shared, mine: [], treeIds: [], keep };
          if (planners.includes(target)) request.open = true;
          send(target, request);
        }
        // Each tree to the worker that plans it and to the gatherer, as the text the window already holds
        // where it was loaded or saved. Otherwise a large tree's text takes tens of milliseconds to make on a
        // busy machine, so it is made a part at a time. Sending a large text costs a few milliseconds as well.
        // The window is given its turn whenever one has run long; a turn per tree left the last planned one
        // frame per tree late.
        const yieldWhenDue = turnsOf(pause);
        for (const page of sending) {
          await yieldWhenDue();
          if (settled) return;
          const text = await treeTextInTurns(page.id, trees[page.id]!, yieldWhenDue, () => settled);
          if (text === null) return;
          const request: PlanRequest = { kind: 'tree', run, pageId: page.id, tree: text };
          if (!planners.includes(gatherer)) send(gatherer, request);
          handOut({ ...request, plan: true });
        }
        treesSent = true;
        gatherWhenReady();
      } catch {
        // A value a worker cannot receive: the rest is planned here instead.
        finish(null);
      }
    })();
  });
}

/** The export panel's compile and gate of one page, made by the first worker that plans pages; null where no
 * worker can run. Once it has answered, the other workers (the one that gathers included) compile and gate the
 * same page, their answers unread, so that each is warm for a site export asked for from the panel without
 * slowing the panel's own answer. */
export async function compilePanelPageOffThread(
  inputs: PanelCompileInputs,
  pause: () => Promise<void> = nextTask,
): Promise<PanelCompile | null> {
  const pool = planWorkers(1 + pageWorkerCount());
  const [target, ...planners] = pool.length > 1 ? pool.slice(1) : pool;
  const others = pool.length > 1 ? [...planners, pool[0]!] : planners;
  if (target === undefined) return null;
  // The tree's text as the site plan sends it, made in turns where the window holds none.
  const pageId = inputs.common.currentPageId;
  const text = pageId === undefined ? null : await treeTextInTurns(pageId, inputs.tree, turnsOf(pause), () => false);
  const tree = text ?? JSON.stringify(writeTree(inputs.tree));
  runs += 1;
  const run = runs;
  return new Promise((resolve) => {
    let request: PlanRequest | null = null;
    const finish = (value: PanelCompile | null) => {
      target.removeEventListener('message', onMessage);
      target.removeEventListener('error', onError);
      resolve(value);
      if (value !== null && request !== null) for (const other of others) send(other, request);
    };
    const onMessage = (event: MessageEvent<PlanReply>) => {
      const reply = event.data;
      if (reply.run !== run) return;
      finish(reply.kind === 'page' ? reply.value : null);
    };
    const onError = () => {
      forget(target);
      finish(null);
    };
    target.addEventListener('message', onMessage);
    target.addEventListener('error', onError);
    try {
      const { common, mobileCompile, stem } = inputs;
      request = { kind: 'page', run, tree, common, mobileCompile, stem };
      send(target, request);
    } catch {
      finish(null);
    }
  });
}
