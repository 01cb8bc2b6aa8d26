// Plans made at once on plan workers that run the real worker module (the panel's gate, a later gate, plans made
// ahead and dropped as the Deploy panel's are, the panel's page, the site export), and the export panel's site
// export before and after the site moves to another database: every plan ends and the panel shows the export's
// report. Each stand-in thread holds its own copy of the worker module and takes every message through a copy,
// as a thread boundary makes it.
import { AsyncLocalStorage } from 'node:async_hooks';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { REGISTRY, node, pageTree, snippetNode } from '../../compiler/testSite';
import { installFakeShell } from '../../ipc/fakeShell';
import { button, click, settle, typeInto } from '../backend/domTestSupport';
import type { ElementId, PageId } from '../../ir/ids';
import { makePageMeta, makeSite } from '../../ir/site';
import type { ElementTree, Site } from '../../ir/types';
import type { ExportRequest, ExportResult } from '../../ipc/types';
import type { PlanReply, PlanRequest } from '../../services/export/planProtocol';

type Listener = (event: MessageEvent<PlanRequest>) => void;

const current = new AsyncLocalStorage<Thread>();
const spare: Listener[] = [];

class Thread extends EventTarget {
  static made: Thread[] = [];
  /** The pages the threads planned, answered. */
  static planned = 0;
  private readonly listener: Listener;
  constructor() {
    super();
    const listener = spare.shift();
    if (listener === undefined) throw new Error('no thread left');
    this.listener = listener;
    Thread.made.push(this);
  }
  postMessage(request: PlanRequest): void {
    const data = structuredClone(request);
    setTimeout(() => current.run(this, () => this.listener(new MessageEvent('message', { data }))), 0);
  }
  answer(reply: PlanReply): void {
    if (reply.kind === 'planned') Thread.planned += 1;
    const data = structuredClone(reply);
    setTimeout(() => this.dispatchEvent(new MessageEvent('message', { data })), 0);
  }
  terminate(): void {}
}

let exportRun: typeof import('../../services/export/exportRun');
let panel: typeof import('./ExportPanel');
let deployRun: typeof import('../../services/deploy/deployRun');
let store: typeof import('../../store/projectStore');

beforeEach(async () => {
  // A copy of the worker module per thread: its listener is taken as it registers.
  for (let i = 0; i < 5; i += 1) {
    let taken: Listener | null = null;
    vi.stubGlobal('addEventListener', (type: string, listener: Listener) => {
      if (type === 'message') taken = listener;
    });
    vi.resetModules();
    await import('../../services/export/planWorker');
    vi.unstubAllGlobals();
    spare.push(taken!);
  }
  vi.stubGlobal('postMessage', (reply: PlanReply) => current.getStore()!.answer(reply));
  vi.stubGlobal('Worker', Thread);
  vi.stubGlobal('navigator', { hardwareConcurrency: 5 });
  vi.resetModules();
  exportRun = await import('../../services/export/exportRun');
  panel = await import('./ExportPanel');
  deployRun = await import('../../services/deploy/deployRun');
  store = await import('../../store/projectStore');
}, 120_000);

afterEach(() => {
  vi.unstubAllGlobals();
  spare.length = 0;
  Thread.made = [];
  Thread.planned = 0;
});

const NOW = '2026-01-01T00:00:00.000Z';
function pageOf(text: string): ElementTree {
  return pageTree(
    node('D-1', 'div', { children: ['D-1-T-1'] as ElementId[] }),
    node('D-1-T-1', 'text', { props: { content: text } }),
  );
}
const ids = ['home', 'about', 'team', 'shop'];
const site: Site = {
  ...makeSite('Shop', NOW),
  homePageId: 'home' as PageId,
  pages: ids.map((id) => makePageMeta(id as PageId, id, id, NOW)),
};
const trees: Record<string, ElementTree> = {
  home: pageOf('Home'),
  about: pageOf('About'),
  team: pageOf('Team'),
  shop: pageOf('Shop'),
};
const OPTIONS = { customScript: '', viewportWidthPx: 1280, mode: 'single-file' } as const;

function within<T>(plan: Promise<T>, ms = 20_000): Promise<T | 'unsettled'> {
  return Promise.race([plan, new Promise<'unsettled'>((resolve) => setTimeout(() => resolve('unsettled'), ms))]);
}

const write = async (request: ExportRequest): Promise<ExportResult> => ({
  written: request.dryRun === true ? [] : [`/out/${request.fileName}.html`],
  removed: [],
  opened: null,
  ok: true,
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe('plans on the real worker module', () => {
  it('a gate, a later gate, deploy plans dropped midway, the panel page and an export at once all end', async () => {
    const first = { site, trees, snippets: REGISTRY, synthesizedPages: [] as string[] };
    // Each round starts them with other gaps between and drops the plans made ahead at other steps.
    for (let round = 0; round < 12; round += 1) {
      const moved = { ...first, site: { ...site, name: `Shop ${round}` } };
      const deployPlan = (state: typeof first, dropAt: number) => {
        let steps = 0;
        return exportRun
          .planWholeSite(state, OPTIONS, {
            listFiles: async () => [],
            iconGeometry: async () => ({}),
            pause: async () => {
              await sleep(0);
              steps += 1;
              if (steps >= dropAt) throw new Error('dropped');
            },
          })
          .then(
            () => 'planned',
            () => 'dropped',
          );
      };
      const { compilePanelPageOffThread } = await import('../../services/export/offThreadPlan');
      const waits: Array<Promise<unknown>> = [];
      waits.push(deployPlan(first, 1 + (round % 4)));
      waits.push(exportRun.planSiteInTurn(first, OPTIONS, { listFiles: async () => [] }));
      await sleep(round % 3);
      waits.push(deployPlan(moved, 2 + (round % 3)));
      waits.push(
        compilePanelPageOffThread({
          tree: trees.home!,
          common: { snippets: REGISTRY, tokens: site.tokens, customScript: '', title: 'Home', mode: 'single-file' },
          mobileCompile: false,
          stem: 'index',
        }),
      );
      waits.push(exportRun.planSiteInTurn(moved, OPTIONS, { listFiles: async () => [] }));
      await sleep(round % 5);
      const exported = exportRun.exportWholeSite(
        moved,
        { ...OPTIONS, directory: '/out', previousFiles: [] },
        { write, listFiles: async () => [] },
      );
      const all = await within(Promise.all([...waits, exported]));
      expect(all, `round ${round}`).not.toBe('unsettled');
      const e = await exported;
      expect(e.stop).toBeUndefined();
      expect(e.report.written).toEqual(['/out/index.html', '/out/about.html', '/out/team.html', '/out/shop.html']);
    }
    expect(Thread.planned).toBeGreaterThan(0);
  });
});

describe('the export panel on the real worker module', () => {
  it('shows the result of a site export before and after the site moves to another database', async () => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    const fake = installFakeShell();
    fake.answer('asset_list', () => []);
    fake.answer('export_page', (args) => {
      const request = args.request as ExportRequest;
      const names = request.dryRun === true ? [] : [`${request.fileName}.html`];
      return { written: names.map((n) => `${request.directory}/${n}`), removed: [], opened: null, ok: true };
    });
    // A page with a form and the handler that answers it, and a second page.
    const home = pageTree(
      node('D-1', 'div', { children: ['D-1-T-1', 'D-1-S-1'] as ElementId[] }),
      node('D-1-T-1', 'text', { props: { content: 'Write to us' } }),
      snippetNode('D-1-S-1', 'contact-handler'),
    );
    const s = () => store.projectStore.getState();
    act(() =>
      s().loadSite({ ...site, backend: { driver: 'sqlite', schema: { tables: [] } } }, { ...trees, home }, REGISTRY),
    );
    const container = document.body.appendChild(document.createElement('div'));
    const text = () => container.textContent ?? '';
    const field = (label: string) =>
      [...container.querySelectorAll('label')]
        .find((each) => each.firstChild?.textContent === label)
        ?.querySelector('input') as HTMLInputElement;
    type Click = 'after the gate answered' | 'before the gate plans' | 'while the gate plans';
    const exportInto = async (folder: string, when: Click) => {
      const root = createRoot(container);
      act(() => root.render(<panel.ExportPanel customScript="" />));
      await settle();
      if (when === 'after the gate answered')
        await vi.waitFor(() => expect(container.querySelector('[data-testid=site-gate]')).not.toBeNull(), {
          timeout: 20_000,
        });
      if (when === 'while the gate plans') await act(() => sleep(450));
      typeInto(field('Destination folder (blank asks)'), folder);
      click(button(container, 'Export site'));
      await vi.waitFor(
        () => {
          const error = container.querySelector('.notice-error');
          expect(error === null ? null : text()).toBeNull();
          expect(container.querySelector('[data-testid=export-site-result]')).not.toBeNull();
        },
        { timeout: 20_000 },
      );
      const shown = container.querySelector('[data-testid=export-site-result]')!.textContent!;
      act(() => root.unmount());
      return shown;
    };
    // The panel opened and closed again while its gate plans: that plan is let go of.
    const glance = async () => {
      const root = createRoot(container);
      act(() => root.render(<panel.ExportPanel customScript="" />));
      await act(() => sleep(450));
      act(() => root.unmount());
    };
    try {
      const clicks: Click[] = ['after the gate answered', 'before the gate plans', 'while the gate plans'];
      for (const [i, when] of clicks.entries()) {
        expect(await exportInto(`/sqlite-${i}`, when), when).toContain(`/sqlite-${i}/index.html`);
        act(() => s().setBackendConfig({ driver: 'mysql', schema: { tables: [] } } as never));
        // The Deploy panel plans ahead on the same workers, and plans again after the database is provisioned.
        deployRun.prepareStoreDeploy(store.projectStore, '');
        await glance();
        act(() => s().setDelivery({ databaseProvisioned: true }));
        deployRun.prepareStoreDeploy(store.projectStore, '');
        expect(await exportInto(`/mysql-${i}`, when), when).toContain(`/mysql-${i}/index.html`);
        act(() => s().setBackendConfig({ driver: 'sqlite', schema: { tables: [] } }));
        deployRun.dropPreparedDeploy();
      }
      expect(Thread.planned).toBeGreaterThan(0);
    } finally {
      container.remove();
      fake.uninstall();
    }
  });
});
