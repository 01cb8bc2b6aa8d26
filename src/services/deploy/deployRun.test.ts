import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { registry as handlerRegistry } from '../../compiler/php/fixtureSite';
import { node, pageTree, snippetNode, THEMES, TOKENS } from '../../compiler/testSite';
import type { PageId } from '../../ir/ids';
import { makePageMeta } from '../../ir/site';
import { snippetRecord } from '../../ir/testSupport';
import type { ElementTree, Site } from '../../ir/types';
import type { ExportMode, ExportRequest, ExportResult } from '../../ipc/types';
import { exportWholeSite, type SiteState } from '../export/exportRun';
import { createProjectStore } from '../../store/projectStore';
import { dropPreparedDeploy, planDeploy, plannedStoreDeploy, prepareStoreDeploy, runDeployJob } from './deployRun';

const NOW = '2026-01-01T00:00:00.000Z';
const IMAGE = 'assets/images/shop-front.png';
const FONT = 'assets/fonts/harbour-sans.woff2';

const dataRecord = snippetRecord('opening-hours', {
  data_file_name: 'data/hours.json',
  code_blocks: {
    html_code: '<p>Open daily</p>',
    css_code: null,
    javascript_code: null,
    php_code: null,
    sql_code: null,
    data_code: '{"mon":"9-17"}',
  },
});

/** The export's fixture site: flat pages and one routed two folders deep, two themes, a bundled and an imported
 * font, a project image, a handler, a placed data file and links between the pages. */
function fixture(): SiteState {
  const site: Site = {
    schemaVersion: 2,
    name: 'Harbour Books',
    homePageId: 'home' as PageId,
    pages: [
      makePageMeta('home' as PageId, 'Home', 'home', NOW),
      makePageMeta('about' as PageId, 'About', 'about', NOW),
      { ...makePageMeta('guide' as PageId, 'Guide', 'guide', NOW), route: '/docs/guide/' },
    ],
    tokens: TOKENS,
    themes: THEMES,
    defaultThemeId: 'light',
    fonts: [
      {
        id: 'harbour',
        family: 'Harbour Sans',
        file: FONT,
        weight: '400',
        style: 'normal',
        licence: 'SIL Open Font License 1.1',
      },
    ],
    delivery: { publicAddress: 'https://books.example', contactEmail: 'desk@books.example' },
  } as Site;
  const home = pageTree(
    node('D-1', 'div', { children: ['D-1-S-1', 'D-1-IMG-1', 'D-1-LINK-1', 'D-1-S-2'] as never }),
    snippetNode('D-1-S-1', 'contact-form'),
    node('D-1-IMG-1', 'image', { props: { src: IMAGE, alt: 'The shop front' } }),
    node('D-1-LINK-1', 'link', { props: { label: 'Guide', href: '', targetPageId: 'guide' } }),
    snippetNode('D-1-S-2', 'opening-hours'),
  );
  const about = pageTree(
    node('D-1', 'div', { children: ['D-1-T-1', 'D-1-LINK-1'] as never }),
    node('D-1-T-1', 'text', {
      props: { content: 'Since 1962.' },
      style: { 'font-family': '"Harbour Sans", sans-serif' },
    }),
    node('D-1-LINK-1', 'link', { props: { label: 'Home', href: '', targetPageId: 'home' } }),
  );
  const guide = pageTree(
    node('D-1', 'div', { children: ['D-1-T-1', 'D-1-IMG-1'] as never }),
    node('D-1-T-1', 'text', { props: { content: 'A guide' }, style: { 'font-family': '"Inter", sans-serif' } }),
    node('D-1-IMG-1', 'image', { props: { src: IMAGE, alt: 'Shelves' } }),
  );
  const trees: Record<string, ElementTree> = { home, about, guide };
  return { site, trees, snippets: { ...handlerRegistry, 'opening-hours': dataRecord }, synthesizedPages: [] };
}

const deps = { listFiles: async () => [IMAGE, FONT], iconGeometry: async () => ({}), pause: async () => {} };

/** What the host's export writes for each request, by relative name: the files the two must agree on. */
async function exported(state: SiteState, mode: ExportMode) {
  const written = new Map<string, string>();
  let fonts: string[] = [];
  let assets: string[] = [];
  const write = async (request: ExportRequest): Promise<ExportResult> => {
    // The export's check before it writes: the host writes nothing for it.
    if (request.dryRun === true) return { written: [], removed: [], opened: null, ok: true };
    const names: string[] = [];
    const put = (name: string, content: string) => {
      expect(written.has(name), `${name} written twice`).toBe(false);
      written.set(name, content);
      names.push(name);
    };
    if (mode === 'multi-file') {
      put(`${request.fileName}.css`, request.css);
      put(`${request.fileName}.js`, request.js);
    }
    put(`${request.fileName}.html`, request.document!);
    for (const extra of request.extraFiles ?? []) put(extra.fileName, extra.content);
    fonts = [...fonts, ...(request.fontFiles ?? [])];
    assets = [...assets, ...(request.projectAssets ?? []).map((a) => a.fileName)];
    return { written: names, opened: null, ok: true };
  };
  const run = await exportWholeSite(
    state,
    { customScript: 'console.log("mine")', viewportWidthPx: 1280, mode, directory: '/out', previousFiles: [] },
    {
      write,
      listFiles: deps.listFiles,
      iconGeometry: deps.iconGeometry,
      pause: deps.pause,
    },
  );
  expect(run.report.skipped).toEqual([]);
  return { written, fonts, assets };
}

function decoded(base64: string): string {
  return new TextDecoder().decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
}

describe('assembleDeployFiles through planDeploy', () => {
  it.each(['single-file', 'multi-file'] as const)(
    'uploads byte for byte what the site export writes (%s)',
    async (mode) => {
      const state = fixture();
      const want = await exported(state, mode);
      const plan = await planDeploy(state, { customScript: 'console.log("mine")', viewportWidthPx: 1280, mode }, deps);
      expect(plan.assembly.refused).toEqual([]);
      expect(plan.assembly.phpRefusals).toEqual([]);
      const got = new Map(plan.assembly.files.map((f) => [f.path, decoded(f.contentBase64)]));
      expect(plan.assembly.files).toHaveLength(got.size);
      expect([...got.keys()].sort()).toEqual([...want.written.keys()].sort());
      for (const [name, content] of want.written) expect([name, got.get(name)]).toEqual([name, content]);
      expect(plan.fontFiles).toEqual(want.fonts);
      expect(plan.projectAssets.map((a) => a.fileName)).toEqual(want.assets);
      // The fixture reaches every kind of file the export writes.
      for (const name of [
        'index.html',
        'about.html',
        'docs/guide/index.html',
        'mx-routes.php',
        'index.php',
        '.htaccess',
        'data/hours.json',
        '404.html',
        'README.txt',
      ]) {
        expect(got.has(name), name).toBe(true);
      }
      expect(plan.projectAssets.map((a) => a.fileName)).toEqual([FONT, IMAGE]);
      // Upload order: the pages first (with their stylesheet and script in three-file mode), then the site files.
      const paths = plan.assembly.files.map((f) => f.path);
      expect(paths.slice(0, mode === 'multi-file' ? 9 : 3)).toEqual(
        mode === 'multi-file'
          ? [
              'index.html',
              'index.css',
              'index.js',
              'about.html',
              'about.css',
              'about.js',
              'docs/guide/index.html',
              'docs/guide/index.css',
              'docs/guide/index.js',
            ]
          : ['index.html', 'about.html', 'docs/guide/index.html'],
      );
    },
  );

  it('a page that fails its planning refuses the deploy and names it', async () => {
    const state = { ...fixture(), synthesizedPages: ['about'] };
    const plan = await planDeploy(state, { customScript: '', viewportWidthPx: 1280, mode: 'single-file' }, deps);
    expect(plan.assembly.refused.map((r) => [r.name, r.fileName])).toEqual([['About', 'about']]);
  });

  it('a generated PHP file that fails the screen is left out with its sentence', async () => {
    const state = fixture();
    const cut = {
      ...handlerRegistry['contact-form']!,
      code_blocks: {
        ...handlerRegistry['contact-form']!.code_blocks,
        php_code: 'function mx_handler_contact_form(array $input): array {\n  return ["a" => "b',
      },
    };
    const plan = await planDeploy(
      { ...state, snippets: { ...state.snippets, 'contact-form': cut } },
      { customScript: '', viewportWidthPx: 1280, mode: 'single-file' },
      deps,
    );
    expect(plan.assembly.phpRefusals).toEqual([
      'The generated PHP file mx-handlers.php failed the syntax screen: a double-quoted string opened and never closed, so the file was probably cut short; the deploy was refused.',
    ]);
    expect(plan.assembly.files.some((f) => f.path === 'mx-handlers.php')).toBe(false);
  });
});

describe('runDeployJob', () => {
  let shell: FakeShell | null = null;
  afterEach(() => {
    shell?.uninstall();
    shell = null;
  });

  it('subscribes before it invokes, hands on each event, and unsubscribes however the call ends', async () => {
    shell = installFakeShell();
    const fake = shell;
    const seen: unknown[] = [];
    fake.answer('deploy_run', (args) => {
      // The run's events arrive while the command is in flight; a malformed one is dropped.
      expect(fake.listenerCount('deploy-progress-job-1')).toBe(1);
      fake.emit('deploy-progress-job-1', { path: 'site/index.html', uploaded: 1, total: 2 });
      fake.emit('deploy-progress-job-1', { path: 'site/x', uploaded: 'two' });
      fake.emit('deploy-progress-job-1', { path: 'site/about.html', uploaded: 2, total: 2 });
      expect(args).toMatchObject({
        projectId: 'default',
        targetId: 't',
        fontFiles: ['a.woff2'],
        projectAssets: [],
        jobId: 'job-1',
      });
      return { ok: true, uploadedCount: 2, entries: [] };
    });
    const report = await runDeployJob(
      { projectId: 'default', targetId: 't', files: [], fontFiles: ['a.woff2'], jobId: 'job-1' },
      (e) => seen.push(e),
    );
    expect(report.ok).toBe(true);
    expect(seen).toEqual([
      { path: 'site/index.html', uploaded: 1, total: 2 },
      { path: 'site/about.html', uploaded: 2, total: 2 },
    ]);
    expect(fake.listenerCount('deploy-progress-job-1')).toBe(0);

    fake.refuse('deploy_run', 'No deploy target with the id t is saved on this project.');
    await expect(
      runDeployJob({ projectId: 'default', targetId: 't', files: [], fontFiles: [], jobId: 'job-2' }, () => {}),
    ).rejects.toThrow('No deploy target with the id t is saved on this project.');
    expect(fake.listenerCount('deploy-progress-job-2')).toBe(0);
  });

  it('without the shell answers the offline report', async () => {
    const report = await runDeployJob(
      { projectId: 'default', targetId: 't', files: [], fontFiles: [], jobId: 'j' },
      () => {},
    );
    expect(report).toEqual({ ok: false, uploadedCount: 0, entries: [] });
  });
});

describe('the deploy planned ahead of the click', () => {
  afterEach(() => dropPreparedDeploy());

  function openStore() {
    const state = fixture();
    const store = createProjectStore();
    store.getState().loadSite(state.site, state.trees as Record<string, ElementTree>);
    store.setState({ snippets: state.snippets as never });
    return store;
  }
  const deps = (files: string[]) => {
    const asked = { lists: 0, steps: 0 };
    return {
      asked,
      listFiles: async () => {
        asked.lists += 1;
        return files;
      },
      iconGeometry: async () => ({}),
      pause: async () => {
        asked.steps += 1;
      },
    };
  };
  const pagesOf = (plan: Awaited<ReturnType<typeof plannedStoreDeploy>>) =>
    plan.assembly.files.map((f) => f.path).filter((p) => p.endsWith('.html'));

  it('uses the plan made for the same site and files, and plans again after an edit or a changed file list', async () => {
    const store = openStore();
    const ahead = deps([IMAGE]);
    prepareStoreDeploy(store, '', ahead);
    const first = await plannedStoreDeploy(store, '', deps([IMAGE]));
    const again = await plannedStoreDeploy(store, '', deps([IMAGE]));
    expect(again).toBe(first);
    expect(ahead.asked.steps).toBeGreaterThan(0);
    expect(first.projectAssets.map((a) => a.fileName)).toContain(IMAGE);

    // The project lost its image since: the prepared plan would send a file that is not there.
    const fewer = await plannedStoreDeploy(store, '', deps([]));
    expect(fewer).not.toBe(first);
    expect(fewer.projectAssets.map((a) => a.fileName)).not.toContain(IMAGE);

    // An edit after the plan was made: the deploy carries the edit.
    store.getState().setDelivery({ publicAddress: 'https://elsewhere.example' });
    const edited = await plannedStoreDeploy(store, '', deps([IMAGE]));
    expect(edited).not.toBe(first);
    const robots = (plan: typeof first) =>
      atob(plan.assembly.files.find((f) => f.path === 'robots.txt')!.contentBase64);
    expect(robots(edited)).toContain('elsewhere.example');
    expect(robots(first)).not.toContain('elsewhere.example');
    expect(pagesOf(edited)).toEqual(pagesOf(first));
  });

  it('keeps the plan when a later deploy only stamps its time, and plans again when the site is first deployed', async () => {
    const store = openStore();
    prepareStoreDeploy(store, '', deps([IMAGE]));
    const before = await plannedStoreDeploy(store, '', deps([IMAGE]));
    const readme = (plan: typeof before) =>
      atob(plan.assembly.files.find((f) => f.path === 'README.txt')!.contentBase64);

    // The first deploy changes what the hand-over file says: planned again.
    store.getState().setDelivery({ deployedAt: '2026-01-01T10:00:00.000Z' });
    prepareStoreDeploy(store, '', deps([IMAGE]));
    const deployed = await plannedStoreDeploy(store, '', deps([IMAGE]));
    expect(deployed).not.toBe(before);
    expect(readme(deployed)).not.toEqual(readme(before));

    // A later deploy's stamp: the plan made ahead is the one used, and it is what a plan made now would send.
    store.getState().setDelivery({ deployedAt: '2026-01-01T11:00:00.000Z' });
    prepareStoreDeploy(store, '', deps([IMAGE]));
    const later = await plannedStoreDeploy(store, '', deps([IMAGE]));
    expect(later).toBe(deployed);
    dropPreparedDeploy();
    const fresh = await plannedStoreDeploy(store, '', deps([IMAGE]));
    expect(fresh).not.toBe(deployed);
    expect(fresh).toEqual(deployed);

    // Any other change to the delivery still plans again.
    prepareStoreDeploy(store, '', deps([IMAGE]));
    store
      .getState()
      .setDelivery({ deployedAt: '2026-01-01T12:00:00.000Z', publicAddress: 'https://elsewhere.example' });
    expect(await plannedStoreDeploy(store, '', deps([IMAGE]))).not.toEqual(deployed);
  });

  it('drops a plan made for older values at its next step', async () => {
    const store = openStore();
    const old = deps([IMAGE]);
    prepareStoreDeploy(store, '', old);
    store.getState().setDelivery({ publicAddress: 'https://elsewhere.example' });
    prepareStoreDeploy(store, '', deps([IMAGE]));
    await new Promise((resolve) => setTimeout(resolve, 0));
    // The old plan stopped after its first step instead of compiling every page.
    expect(old.asked.steps).toBe(1);
    expect(old.asked.lists).toBe(0);
  });
});
