// The plan worker's answers, read through its own message door (the thread itself runs in the real window's
// export tests): every file the window's own plan makes, each with the gate and the origins of its document.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { REGISTRY, TOKENS, homeTree, node, pageTree } from '../../compiler/testSite';
import type { ElementId } from '../../ir/ids';
import { writeTree } from '../../ir/treeDoor';
import { checkPage } from './pageGate';
import { mergeOrigins } from './siteFiles';
import { compilePanelPageNow } from './panelPage';
import type { PlanReply, PlanRequest } from './planProtocol';
import { siteOriginsFromDocuments } from './siteFiles';
import { gatherSiteFiles, readSiteTrees, type SiteFiles, type SiteTreeReading } from './siteFileSet';
import { pageOfferFactsFrom } from './pageOffers';
import {
  planSiteExport,
  usedProjectImagePathsAcrossTrees,
  type ExportPageMeta,
  type SiteExportSettings,
} from './sitePlan';
import { loadVendoredFilesFor } from '../../corpus/vendoredContent';
import type { PageId } from '../../ir/ids';
import { makePageMeta, makeSite } from '../../ir/site';
import type { ElementTree, Site } from '../../ir/types';

const pages: ExportPageMeta[] = [
  { id: 'home', name: 'Home', fileName: 'home' },
  { id: 'about', name: 'About', fileName: 'about', route: '/about/' },
  { id: 'lost', name: 'Lost', fileName: 'lost' },
  { id: 'plan', name: 'Plan', fileName: 'plan' },
];

function aboutTree() {
  const tree = pageTree(
    node('D-1', 'div', { children: ['D-1-IMG-1'] as ElementId[] }),
    node('D-1-IMG-1', 'image', { props: { src: 'https://cdn.test/a.png', alt: 'A' } }),
  );
  return { ...tree, mobileEnabled: false };
}

const settings: SiteExportSettings = {
  snippets: REGISTRY,
  tokens: TOKENS,
  customScript: 'console.log("x")',
  mode: 'single-file',
  headFacts: { siteName: 'Shop', publicAddress: null, themes: null },
  plans: { plan: { decisions: [{ elementId: 'D-1', target: 'phone', kind: 'reflow', resolved: false }] } as never },
};

const now = '2026-01-01T00:00:00.000Z';
const site: Site = {
  ...makeSite('Shop', now),
  pages: pages.map((p) => ({
    ...makePageMeta(p.id as PageId, p.name, p.fileName, now),
    ...(p.route ? { route: p.route } : {}),
  })),
};

// The worker's reads of a tree's text, counted.
const reads = vi.hoisted(() => ({ count: 0 }));
vi.mock('../../ir/treeDoor', async (actual) => {
  const real = await actual<typeof import('../../ir/treeDoor')>();
  return {
    ...real,
    uncheckedTree: (...args: Parameters<typeof real.uncheckedTree>) => {
      reads.count += 1;
      return real.uncheckedTree(...args);
    },
  };
});

afterEach(() => vi.unstubAllGlobals());

/** A tree and the plan's shared part as the window sends them. */
const text = (tree: ElementTree) => JSON.stringify(writeTree(tree));
const writtenOnly = (documentHtml: string, css = '', js = '') => ({
  html: '',
  css,
  js,
  documentHtml,
  warnings: [],
  elementIds: [],
});
const planShared = JSON.stringify({ site, pages, settings });

/** The worker loaded in this thread: what it posts, and a door that sends it a request through a copy as a
 * message makes it, so what a thread boundary strips is stripped here too. */
async function openWorker(): Promise<{ posted: PlanReply[]; send: (data: PlanRequest) => boolean }> {
  const posted: PlanReply[] = [];
  vi.stubGlobal('postMessage', (reply: PlanReply) => posted.push(reply));
  await import('./planWorker');
  const send = (data: PlanRequest) =>
    globalThis.dispatchEvent(new MessageEvent('message', { data: structuredClone(data) }));
  return { posted, send };
}

describe('the plan worker', () => {
  it('answers every planned file as the window plans it, with its gate and its document origins', async () => {
    const { posted, send } = await openWorker();
    const trees = { home: homeTree(), about: aboutTree(), plan: homeTree() };
    const ids = pages.map((p) => p.id);
    // One worker planning every page and keeping the trees, another given "about" alone.
    send({ kind: 'plan', run: 3, shared: planShared, mine: ids, treeIds: Object.keys(trees), keep: true });
    send({ kind: 'plan', run: 6, shared: planShared, mine: ['about'], treeIds: ['about'], keep: false });
    const planned = (run: number) =>
      posted.flatMap((r) =>
        r.kind === 'planned' && r.run === run ? [[r.index, r.files.map((f) => f.entry.fileName)]] : [],
      );
    expect(planned(3)).toEqual([]);
    // Each page is planned as soon as its own tree has come: the page without a tree waits for none.
    send({ kind: 'tree', run: 3, pageId: 'home', tree: text(trees.home) });
    expect(planned(3)).toEqual([[0, ['index']]]);
    send({ kind: 'tree', run: 3, pageId: 'about', tree: text(trees.about) });
    expect(planned(3)).toEqual([
      [0, ['index']],
      [1, ['about/index', 'about/index-mobile']],
      [2, ['lost']],
    ]);
    send({ kind: 'tree', run: 3, pageId: 'plan', tree: text(trees.plan) });
    send({ kind: 'tree', run: 6, pageId: 'about', tree: text(trees.about) });
    expect(planned(6)).toEqual([[1, ['about/index', 'about/index-mobile']]]);

    const expected = planSiteExport(pages, trees, settings);
    expect(expected.map((e) => [e.fileName, e.refusal.length > 0])).toEqual([
      ['index', false],
      ['about/index', false],
      ['about/index-mobile', false],
      ['lost', true],
      ['plan', true],
    ]);
    const files = posted.flatMap((r) => (r.kind === 'planned' && r.run === 3 ? r.files : []));
    // A gated file comes with only what is written: a one-file export writes the document alone.
    expect(files.map((f) => f.entry)).toEqual(
      expected.map((e) => (e.refusal.length > 0 ? e : { ...e, input: writtenOnly(e.input.documentHtml) })),
    );
    expect(files.map((f) => f.gate)).toEqual(expected.map((e) => (e.refusal.length > 0 ? null : checkPage(e.input))));
    expect(files.map((f) => f.origins)).toEqual(expected.map((e) => siteOriginsFromDocuments([e.input.documentHtml])));
    expect(files[1]!.origins.img).toEqual(['https://cdn.test']);
    const shared = posted.flatMap((r) => (r.kind === 'planned' && r.run === 6 ? r.files : []));
    expect(shared).toEqual(files.slice(1, 3));

    // The site-wide files from the kept trees, as the window gathers them from every document.
    posted.length = 0;
    send({ kind: 'gather', run: 3, origins: mergeOrigins(files.map((f) => f.origins)) });
    await vi.waitFor(() => expect(posted).toHaveLength(1));
    const inOrder = [trees.home, trees.about, trees.plan];
    await loadVendoredFilesFor(inOrder, REGISTRY);
    const documents = expected.map((e) => e.input.documentHtml);
    expect(posted[0]).toEqual({
      kind: 'gathered',
      run: 3,
      siteFiles: gatherSiteFiles({ site, trees, snippets: REGISTRY, documents }),
      reading: readSiteTrees({ site, trees, snippets: REGISTRY }),
    });
    // The panel gathers the site files and the page offers again from that reading, as the delivery settings
    // change: the same files, in the same order, and the same offers as when the window read every tree itself.
    const { reading } = posted[0] as { reading: SiteTreeReading };
    expect(reading.imagePaths).toEqual(usedProjectImagePathsAcrossTrees(inOrder, site, REGISTRY));
    const moved = { ...site, delivery: { turnedOff: ['readme' as const], publicAddress: 'https://plan.test' } };
    expect(gatherSiteFiles({ site: moved, trees, snippets: REGISTRY }, reading)).toEqual(
      gatherSiteFiles({ site: moved, trees, snippets: REGISTRY }),
    );
    expect({ pages: site.pages, ...reading.offerFacts, offered: [] }).toEqual(
      pageOfferFactsFrom(site.pages, Object.values(trees), REGISTRY, []),
    );
    expect(reading.offerFacts.hasPostHandler).toBe(true);
    const htaccess = (posted[0] as { siteFiles: SiteFiles }).siteFiles.files.find((f) => f.fileName === '.htaccess');
    expect(htaccess!.content).toContain("img-src 'self' data: https://cdn.test");

    // A plan that throws answers with the fault instead of an end, so the window plans again on its own thread.
    posted.length = 0;
    send({
      kind: 'plan',
      run: 4,
      shared: JSON.stringify({ site, pages: [pages[0]!, pages[1]!], settings }),
      mine: ['home', 'about'],
      treeIds: ['home', 'about'],
      keep: false,
    });
    send({ kind: 'tree', run: 4, pageId: 'home', tree: JSON.stringify({ ...writeTree(homeTree()), elements: null }) });
    send({ kind: 'tree', run: 4, pageId: 'about', tree: text(aboutTree()) });
    expect(posted).toHaveLength(1);
    expect(posted[0]).toMatchObject({ kind: 'failed', run: 4 });

    // A three-file export writes the stylesheet and script beside the document: they come with it.
    posted.length = 0;
    const threeFiles = { ...settings, mode: 'multi-file' as const };
    send({
      kind: 'plan',
      run: 7,
      shared: JSON.stringify({ site, pages: [pages[0]!], settings: threeFiles }),
      mine: ['home'],
      treeIds: ['home'],
      keep: false,
    });
    send({ kind: 'tree', run: 7, pageId: 'home', tree: text(homeTree()) });
    const [made3] = planSiteExport([pages[0]!], { home: homeTree() }, threeFiles);
    expect(made3!.input.css).not.toBe('');
    expect(posted).toEqual([
      {
        kind: 'planned',
        run: 7,
        index: 0,
        files: [
          {
            entry: { ...made3, input: writtenOnly(made3!.input.documentHtml, made3!.input.css, made3!.input.js) },
            gate: checkPage(made3!.input),
            origins: siteOriginsFromDocuments([made3!.input.documentHtml]),
          },
        ],
      },
    ]);

    // The export panel's page: both variants compiled and gated, as the window makes them.
    posted.length = 0;
    const common = {
      snippets: REGISTRY,
      tokens: TOKENS,
      customScript: '',
      title: 'About',
      mode: 'multi-file' as const,
    };
    send({ kind: 'page', run: 5, tree: text(aboutTree()), common, mobileCompile: false, stem: 'about' });
    const made = compilePanelPageNow({ tree: aboutTree(), common, mobileCompile: false, stem: 'about' });
    expect(made.mobile).not.toBeNull();
    expect(posted).toEqual([{ kind: 'page', run: 5, value: made }]);
  });

  it('plans each page handed to an open plan at once, in the order they come, until the plan ends', async () => {
    const { posted, send } = await openWorker();
    const trees = { home: homeTree(), about: aboutTree(), plan: homeTree() };
    const expected = planSiteExport(pages, trees, settings);
    const filesOf = (run: number) =>
      posted.flatMap((r) => (r.kind === 'planned' && r.run === run ? [[r.index, r.files.map((f) => f.entry)]] : []));
    const written = (fileNames: string[]) =>
      expected
        .filter((e) => fileNames.includes(e.fileName))
        .map((e) => (e.refusal.length > 0 ? e : { ...e, input: writtenOnly(e.input.documentHtml) }));

    // A planner: nothing of its own, the pages it is handed planned as they come, a later page first.
    send({ kind: 'plan', run: 21, shared: planShared, mine: [], treeIds: [], keep: false, open: true });
    send({ kind: 'tree', run: 21, pageId: 'plan', tree: text(trees.plan), plan: true });
    send({ kind: 'tree', run: 21, pageId: 'home', tree: text(trees.home), plan: true });
    expect(filesOf(21)).toEqual([
      [3, written(['plan'])],
      [0, written(['index'])],
    ]);
    // Once the plan is over, a tree that comes late is let go unanswered.
    send({ kind: 'end', run: 21 });
    send({ kind: 'tree', run: 21, pageId: 'about', tree: text(trees.about), plan: true });
    expect(filesOf(21)).toHaveLength(2);

    // The only worker: it plans the page without a tree at once, each page handed to it as it comes, and
    // keeps the trees for the site-wide files.
    posted.length = 0;
    send({
      kind: 'plan',
      run: 22,
      shared: planShared,
      mine: ['lost'],
      treeIds: ['home', 'about', 'plan'],
      keep: true,
      open: true,
    });
    expect(filesOf(22)).toEqual([[2, written(['lost'])]]);
    for (const id of ['about', 'home', 'plan'] as const)
      send({ kind: 'tree', run: 22, pageId: id, tree: text(trees[id]), plan: true });
    expect(filesOf(22).map(([index]) => index)).toEqual([2, 1, 0, 3]);
    expect(filesOf(22)[1]).toEqual([1, written(['about/index', 'about/index-mobile'])]);
    posted.length = 0;
    send({ kind: 'gather', run: 22, origins: mergeOrigins([]) });
    await vi.waitFor(() => expect(posted).toHaveLength(1));
    expect(posted[0]).toMatchObject({ kind: 'gathered', run: 22 });
  });

  it("reads a page's tree again in a later plan only when its text has changed, and plans what the text says", async () => {
    const { posted, send } = await openWorker();
    const edited = pageTree(
      node('D-1', 'div', { children: ['D-1-T-1'] as ElementId[] }),
      node('D-1-T-1', 'text', { props: { text: 'Edited home' } }),
    );
    // Each plan hands the home page's tree to one planner: the same text as the plan before, or another (the
    // edited one first, which no case before has sent).
    const cases: Array<{ tree: ElementTree; readAgain: boolean }> = [
      { tree: edited, readAgain: true },
      { tree: edited, readAgain: false },
      { tree: homeTree(), readAgain: true },
      { tree: homeTree(), readAgain: false },
      { tree: edited, readAgain: true },
    ];
    let run = 40;
    for (const { tree, readAgain } of cases) {
      run += 1;
      posted.length = 0;
      const before = reads.count;
      send({ kind: 'plan', run, shared: planShared, mine: [], treeIds: [], keep: false, open: true });
      send({ kind: 'tree', run, pageId: 'home', tree: text(tree), plan: true });
      send({ kind: 'end', run });
      expect(reads.count - before).toBe(readAgain ? 1 : 0);
      const expected = planSiteExport(pages, { home: tree }, settings)[0]!;
      expect(posted).toEqual([
        {
          kind: 'planned',
          run,
          index: 0,
          files: [
            {
              entry: { ...expected, input: writtenOnly(expected.input.documentHtml) },
              gate: checkPage(expected.input),
              origins: siteOriginsFromDocuments([expected.input.documentHtml]),
            },
          ],
        },
      ]);
    }
  });
});
