// The window's side of the plan workers, with stand-in threads that answer as the real worker's messages do
// (the real threads run in the window's export tests): what the window plans itself when a worker fails
// midway, and which worker compiles the panel's page and which are warmed with it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { REGISTRY, TOKENS, homeTree, node, pageTree } from '../../compiler/testSite';
import type { ElementId, PageId } from '../../ir/ids';
import { makePageMeta, makeSite } from '../../ir/site';
import { writeTree } from '../../ir/treeDoor';
import type { ElementTree, Site } from '../../ir/types';
import type { PlanReply, PlanRequest, PlanShared } from './planProtocol';

// The window's compiles of a page, counted by page; the stand-in threads compile through the real module.
const compiledHere: string[] = [];
vi.mock('./sitePlan', async (actual) => {
  const real = await actual<typeof import('./sitePlan')>();
  return {
    ...real,
    planPageEntries: (...args: Parameters<typeof real.planPageEntries>) => {
      compiledHere.push(args[0].id);
      return real.planPageEntries(...args);
    },
  };
});
const real = await vi.importActual<typeof import('./sitePlan')>('./sitePlan');
// Fresh modules for each case: the workers are kept for the session.
let planWholeSite: typeof import('./exportRun').planWholeSite;
let compilePanelPageOffThread: typeof import('./offThreadPlan').compilePanelPageOffThread;
beforeEach(async () => {
  vi.resetModules();
  ({ planWholeSite } = await import('./exportRun'));
  ({ compilePanelPageOffThread } = await import('./offThreadPlan'));
});

type Answer = (worker: StandIn, request: PlanRequest) => void;

class StandIn extends EventTarget {
  static made: StandIn[] = [];
  static answer: Answer = () => undefined;
  received: PlanRequest[] = [];
  constructor() {
    super();
    StandIn.made.push(this);
  }
  postMessage(request: PlanRequest): void {
    this.received.push(request);
    // A thread answers after the window's turn, as a real one does.
    setTimeout(() => StandIn.answer(this, request), 0);
  }
  reply(data: PlanReply): void {
    this.dispatchEvent(new MessageEvent('message', { data }));
  }
  terminate(): void {}
}

const NOW = '2026-01-01T00:00:00.000Z';
const ids = ['home', 'about', 'team', 'shop'];
const site: Site = {
  ...makeSite('Shop', NOW),
  homePageId: 'home' as PageId,
  pages: ids.map((id) => makePageMeta(id as PageId, id, id, NOW)),
};
function pageOf(text: string): ElementTree {
  return pageTree(
    node('D-1', 'div', { children: ['D-1-T-1'] as ElementId[] }),
    node('D-1-T-1', 'text', { props: { text } }),
  );
}
const trees: Record<string, ElementTree> = {
  home: homeTree(),
  about: { ...pageOf('About'), mobileEnabled: false },
  team: pageOf('Team'),
  shop: pageOf('Shop'),
};

/** The planned reply a real planner makes for a tree request, from the plan it was sent. */
function plannedReply(worker: StandIn, request: Extract<PlanRequest, { kind: 'tree' }>, pool: typeof trees): PlanReply {
  const plan = worker.received.find((r) => r.kind === 'plan' && r.run === request.run)!;
  if (plan.kind !== 'plan') throw new Error('no plan');
  const { pages, settings } = JSON.parse(plan.shared) as PlanShared;
  const order = real.exportedSitePages(pages, settings.homePageId);
  const index = order.findIndex((p) => p.id === request.pageId);
  const files = [...real.planPageEntries(order[index]!, pool[request.pageId], real.navPagesFor(order), settings)].map(
    (entry) => ({ entry, gate: null, origins: { img: [], media: [], connect: [], form: [] } }),
  );
  return { kind: 'planned', run: request.run, index, files };
}

afterEach(() => {
  compiledHere.length = 0;
  StandIn.made = [];
  vi.unstubAllGlobals();
});

describe('the plan workers seen from the window', () => {
  it('plans on its own thread only the pages a failing worker had not handed over', async () => {
    vi.stubGlobal('Worker', StandIn);
    vi.stubGlobal('navigator', { hardwareConcurrency: 4 });
    // Each planning thread hands over the first two pages of the plan that are its own, then fails.
    StandIn.answer = (worker, request) => {
      if (request.kind !== 'tree' || request.plan !== true) return;
      const reply = plannedReply(worker, request, trees);
      if (reply.kind === 'planned' && reply.index > 1)
        return worker.reply({ kind: 'failed', run: request.run, message: 'out of memory' });
      worker.reply(reply);
    };
    const whole = await planWholeSite(
      { site, trees, snippets: REGISTRY, synthesizedPages: [] },
      { customScript: '', viewportWidthPx: 1280, mode: 'single-file' },
      { listFiles: () => Promise.resolve([]), iconGeometry: () => Promise.resolve({}) },
    );
    // Three threads: the one keeping the trees and two planning a page each in turn.
    expect(StandIn.made).toHaveLength(3);
    expect(whole.planned.map((e) => e.fileName)).toEqual(['index', 'about', 'about-mobile', 'team', 'shop']);
    expect(compiledHere).toEqual(['team', 'shop']);
    // The site files come from the window too, with every page.
    expect(whole.siteFiles.files.some((f) => f.fileName === 'README.txt')).toBe(true);
  });

  it('hands each page past the first two per planner to the planner that answers first', async () => {
    vi.stubGlobal('Worker', StandIn);
    vi.stubGlobal('navigator', { hardwareConcurrency: 4 });
    const six = ['home', 'about', 'team', 'shop', 'blog', 'faq'];
    const wide: Site = { ...site, pages: six.map((id) => makePageMeta(id as PageId, id, id, NOW)) };
    const pool = { ...trees, blog: pageOf('Blog'), faq: pageOf('Faq') };
    const plannedBy = (worker: StandIn) =>
      worker.received.flatMap((r) => (r.kind === 'tree' && r.plan === true ? [r.pageId] : []));
    // The second planner is slow: it answers nothing until the first has been handed four pages.
    const held: Array<() => void> = [];
    StandIn.answer = (worker, request) => {
      if (request.kind === 'gather') return worker.reply({ kind: 'failed', run: request.run, message: 'later' });
      if (request.kind !== 'tree' || request.plan !== true) return;
      const reply = () => worker.reply(plannedReply(worker, request, pool));
      if (worker === StandIn.made[2]) return void held.push(reply);
      reply();
      if (plannedBy(worker).length === 4) for (const release of held.splice(0)) release();
    };
    const whole = await planWholeSite(
      { site: wide, trees: pool, snippets: REGISTRY, synthesizedPages: [] },
      { customScript: '', viewportWidthPx: 1280, mode: 'single-file' },
      { listFiles: () => Promise.resolve([]), iconGeometry: () => Promise.resolve({}) },
    );
    expect(StandIn.made).toHaveLength(3);
    const [gatherer, first, second] = StandIn.made as [StandIn, StandIn, StandIn];
    expect(plannedBy(first)).toEqual(['home', 'team', 'blog', 'faq']);
    expect(plannedBy(second)).toEqual(['about', 'shop']);
    expect(plannedBy(gatherer)).toEqual([]);
    // Every page planned once, by a worker, and handed over in plan order.
    expect(compiledHere).toEqual([]);
    expect(whole.planned.map((e) => e.fileName)).toEqual([
      'index',
      'about',
      'about-mobile',
      'team',
      'shop',
      'blog',
      'faq',
    ]);
    // Each worker is told the plan is over, so it lets go of what it holds of it.
    for (const worker of StandIn.made) expect(worker.received.at(-1)).toEqual({ kind: 'end', run: 1 });
  });

  it('hands a page, where it can, to the planner that planned it in the export before', async () => {
    vi.stubGlobal('Worker', StandIn);
    vi.stubGlobal('navigator', { hardwareConcurrency: 4 });
    const six = ['home', 'about', 'team', 'shop', 'blog', 'faq'];
    const pool = { ...trees, blog: pageOf('Blog'), faq: pageOf('Faq') };
    const plannedBy = (worker: StandIn, run: number) =>
      worker.received.flatMap((r) => (r.kind === 'tree' && r.plan === true && r.run === run ? [r.pageId] : []));
    const exportOf = (order: string[]) =>
      planWholeSite(
        {
          site: { ...site, pages: order.map((id) => makePageMeta(id as PageId, id, id, NOW)) },
          trees: pool,
          snippets: REGISTRY,
          synthesizedPages: [],
        },
        { customScript: '', viewportWidthPx: 1280, mode: 'single-file' },
        { listFiles: () => Promise.resolve([]), iconGeometry: () => Promise.resolve({}) },
      );
    // The first export: the second planner is slow, so the first plans four pages.
    const held: Array<() => void> = [];
    StandIn.answer = (worker, request) => {
      if (request.kind === 'gather') return worker.reply({ kind: 'failed', run: request.run, message: 'later' });
      if (request.kind !== 'tree' || request.plan !== true) return;
      const reply = () => worker.reply(plannedReply(worker, request, pool));
      if (worker === StandIn.made[2] && request.run === 1) return void held.push(reply);
      reply();
      if (plannedBy(worker, 1).length === 4) for (const release of held.splice(0)) release();
    };
    await exportOf(six);
    const [, first, second] = StandIn.made as [StandIn, StandIn, StandIn];
    expect(plannedBy(first, 1)).toEqual(['home', 'team', 'blog', 'faq']);
    // The next, of the pages in the other order: the first two go to the first planner, which planned them;
    // "team" as well would give it more than two at the start, so it goes to the second. "about" and "home"
    // wait; the first planner, free first, takes its own "home", then "about" rather than stand idle.
    const whole = await exportOf([...six].reverse());
    expect(plannedBy(first, 2)).toEqual(['faq', 'blog', 'home', 'about']);
    expect(plannedBy(second, 2)).toEqual(['shop', 'team']);
    expect(whole.planned.map((e) => e.fileName)).toEqual([
      'faq',
      'blog',
      'shop',
      'team',
      'about',
      'about-mobile',
      'index',
    ]);
  });

  it('sends a tree as the text the window holds for it, and makes and keeps the text of one it holds none for', async () => {
    vi.stubGlobal('Worker', StandIn);
    vi.stubGlobal('navigator', { hardwareConcurrency: 4 });
    const { forgetTreeTexts, knownTreeText, rememberTreeText } = await import('../shell/treeTexts');
    forgetTreeTexts();
    // The text a page was loaded from (spaced, as a file written by hand may be), and one of a tree since edited.
    const loaded = JSON.stringify(writeTree(trees.team!), null, 1);
    rememberTreeText('team', trees.team!, loaded);
    rememberTreeText('shop', pageOf('Shop before the edit'), 'the text of the tree before the edit');
    // The last tree sent fails the plan, so the window plans the site itself.
    StandIn.answer = (worker, request) => {
      if (request.kind === 'tree' && request.pageId === 'shop')
        worker.reply({ kind: 'failed', run: request.run, message: 'stop' });
    };
    const whole = await planWholeSite(
      { site, trees, snippets: REGISTRY, synthesizedPages: [] },
      { customScript: '', viewportWidthPx: 1280, mode: 'single-file' },
      { listFiles: () => Promise.resolve([]), iconGeometry: () => Promise.resolve({}) },
    );
    expect(whole.planned.map((e) => e.fileName)).toEqual(['index', 'about', 'about-mobile', 'team', 'shop']);
    const sent = StandIn.made.flatMap((w) =>
      w.received.flatMap((r) => (r.kind === 'tree' ? [[r.pageId, r.tree]] : [])),
    );
    // Each tree to its planner and to the gatherer.
    expect(sent.map(([id]) => id).sort()).toEqual(['about', 'about', 'home', 'home', 'shop', 'shop', 'team', 'team']);
    for (const [id, text] of sent) {
      expect(text).toBe(id === 'team' ? loaded : JSON.stringify(writeTree(trees[id!]!)));
      expect(knownTreeText(id!, trees[id!]!)).toBe(text);
    }
  });

  it('has the first planning worker compile the panel page, then warms the other workers with it', async () => {
    vi.stubGlobal('Worker', StandIn);
    vi.stubGlobal('navigator', { hardwareConcurrency: 4 });
    const common = {
      snippets: REGISTRY,
      tokens: TOKENS,
      customScript: '',
      title: 'Home',
      mode: 'single-file' as const,
    };
    const inputs = { tree: homeTree(), common, mobileCompile: false, stem: 'index' };
    const made = real.assembleExportedPage(homeTree(), { ...common, fileName: 'index' });
    const pageSent = (worker: StandIn) => worker.received.filter((r) => r.kind === 'page').length;
    StandIn.answer = (worker, request) => {
      if (request.kind !== 'page') return;
      // The warm-up's answers are read by nobody: one that differed must not change the panel's.
      const value = { desktop: { ...made, js: `from ${StandIn.made.indexOf(worker)}` }, mobile: null };
      worker.reply({ kind: 'page', run: request.run, value: { ...value, gate: null, mobileGate: null } as never });
    };
    const first = await compilePanelPageOffThread(inputs);
    // The gatherer, then two planners: the first planner answers, and only then are the second and the gatherer
    // sent the page.
    expect(StandIn.made).toHaveLength(3);
    expect(first?.desktop.js).toBe('from 1');
    expect(StandIn.made.map(pageSent)).toEqual([1, 1, 1]);
    for (const warmed of [StandIn.made[0]!, StandIn.made[2]!])
      expect(warmed.received.find((r) => r.kind === 'page')).toEqual(
        StandIn.made[1]!.received.find((r) => r.kind === 'page'),
      );

    // A failure answers none, and warms nobody.
    StandIn.answer = (worker, request) => worker.reply({ kind: 'failed', run: request.run, message: 'no' });
    expect(await compilePanelPageOffThread(inputs)).toBeNull();
    expect(StandIn.made.map(pageSent)).toEqual([1, 2, 1]);
  });
});
