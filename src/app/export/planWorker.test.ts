// The plan worker's answers, read through its own message door (the thread itself runs in the real window's
// export tests): every file the window's own plan makes, each with the gate and the origins of its document.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { REGISTRY, TOKENS, homeTree, node, pageTree } from '../../compiler/testSite';
import type { ElementId } from '../../ir/ids';
import { writeTree } from '../../ir/treeDoor';
import { checkPage } from './pageGate';
import { compilePanelPageNow } from './panelPage';
import type { PlanReply, PlanRequest } from './planProtocol';
import { siteOriginsFromDocuments } from './siteFiles';
import { gatherSiteFiles, type SiteFiles } from './siteFileSet';
import {
  planSiteExport,
  usedProjectImagePathsAcrossTrees,
  type ExportPageMeta,
  type SiteExportSettings,
} from './sitePlan';
import { loadVendoredFilesFor } from '../../corpus/vendoredContent';
import type { PageId } from '../../ir/ids';
import { makePageMeta, makeSite } from '../../ir/site';
import type { Site } from '../../ir/types';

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

afterEach(() => vi.unstubAllGlobals());

describe('the plan worker', () => {
  it('answers every planned file as the window plans it, with its gate and its document origins', async () => {
    const posted: PlanReply[] = [];
    vi.stubGlobal('postMessage', (reply: PlanReply) => posted.push(reply));
    await import('./planWorker');
    // Through a copy as a message makes it, so what a thread boundary strips is stripped here too.
    const send = (data: PlanRequest) =>
      globalThis.dispatchEvent(new MessageEvent('message', { data: structuredClone(data) }));
    const trees = { home: homeTree(), about: aboutTree(), plan: homeTree() };
    send({ kind: 'plan', run: 3, site, pages, settings, treeIds: Object.keys(trees) });
    // Each page is planned as soon as its own tree has come: the page without a tree waits for none.
    const planned = () => posted.filter((r) => r.kind === 'entry').map((r) => r.entry.fileName);
    expect(planned()).toEqual([]);
    send({ kind: 'tree', run: 3, pageId: 'home', tree: writeTree(trees.home) });
    expect(planned()).toEqual(['index']);
    send({ kind: 'tree', run: 3, pageId: 'about', tree: writeTree(trees.about) });
    expect(planned()).toEqual(['index', 'about/index', 'about/index-mobile', 'lost']);
    expect(posted.some((r) => r.kind === 'done')).toBe(false);
    send({ kind: 'tree', run: 3, pageId: 'plan', tree: writeTree(trees.plan) });

    const expected = planSiteExport(pages, trees, settings);
    expect(expected.map((e) => [e.fileName, e.refusal.length > 0])).toEqual([
      ['index', false],
      ['about/index', false],
      ['about/index-mobile', false],
      ['lost', true],
      ['plan', true],
    ]);
    const entries = posted.filter((r) => r.kind === 'entry');
    expect(entries.map((r) => r.entry)).toEqual(expected);
    expect(entries.map((r) => r.gate)).toEqual(expected.map((e) => (e.refusal.length > 0 ? null : checkPage(e.input))));
    expect(entries.map((r) => r.origins)).toEqual(
      expected.map((e) => siteOriginsFromDocuments([e.input.documentHtml])),
    );
    expect(entries[1]!.origins.img).toEqual(['https://cdn.test']);
    expect(posted.every((r) => r.run === 3)).toBe(true);
    // After the last file, the site-wide files as the window gathers them from every document.
    await vi.waitFor(() => expect(posted.at(-1)!.kind).toBe('done'));
    const inOrder = [trees.home, trees.about, trees.plan];
    await loadVendoredFilesFor(inOrder, REGISTRY);
    const documents = expected.map((e) => e.input.documentHtml);
    expect(posted.at(-1)).toEqual({
      kind: 'done',
      run: 3,
      siteFiles: gatherSiteFiles({ site, trees, snippets: REGISTRY, documents }),
      imagePaths: usedProjectImagePathsAcrossTrees(inOrder, site, REGISTRY),
    });
    const htaccess = (posted.at(-1) as { siteFiles: SiteFiles }).siteFiles.files.find(
      (f) => f.fileName === '.htaccess',
    );
    expect(htaccess!.content).toContain("img-src 'self' data: https://cdn.test");

    // A plan that throws answers with the fault instead of an end, so the window plans again on its own thread.
    posted.length = 0;
    send({ kind: 'plan', run: 4, site, pages: [pages[0]!, pages[1]!], settings, treeIds: ['home', 'about'] });
    send({ kind: 'tree', run: 4, pageId: 'home', tree: { ...writeTree(homeTree()), elements: null } as never });
    send({ kind: 'tree', run: 4, pageId: 'about', tree: writeTree(aboutTree()) });
    expect(posted).toHaveLength(1);
    expect(posted[0]).toMatchObject({ kind: 'failed', run: 4 });

    // The export panel's page: both variants compiled and gated, as the window makes them.
    posted.length = 0;
    const common = {
      snippets: REGISTRY,
      tokens: TOKENS,
      customScript: '',
      title: 'About',
      mode: 'multi-file' as const,
    };
    send({ kind: 'page', run: 5, tree: writeTree(aboutTree()), common, mobileCompile: false, stem: 'about' });
    const made = compilePanelPageNow({ tree: aboutTree(), common, mobileCompile: false, stem: 'about' });
    expect(made.mobile).not.toBeNull();
    expect(posted).toEqual([{ kind: 'page', run: 5, value: made }]);
  });
});
