import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { node, pageTree, snippetNode } from '../../compiler/testSite';
import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import type { ExportRequest } from '../../ipc/types';
import type { ElementId, PageId } from '../../ir/ids';
import { makePageMeta, makeSite } from '../../ir/site';
import { projectStore } from '../../store/projectStore';
import { button, click, settle, typeInto } from '../backend/domTestSupport';
import { ExportPanel, GATE_CHECKING } from './ExportPanel';
import { forgetPanelCompile } from './panelCompile';
import { gatherSiteFiles, storeTrees } from './useSiteFiles';

const NOW = '2026-01-01T00:00:00.000Z';
const REFUSAL =
  'the destination already holds index.html, so nothing was written: 1 existing file(s) would be replaced. Re-run the export with the overwrite confirmed to replace them.';

let root: Root | null = null;
let container: HTMLElement;
let fake: FakeShell;
let held: Set<string>;

function page(text: string) {
  return pageTree(
    node('D-1', 'div', { children: ['D-1-T-1'] as ElementId[] }),
    node('D-1-T-1', 'text', { props: { content: text } }),
  );
}

/** The requests that write; the site export's check before it writes is a dry run. */
const allRequests = () =>
  fake.invocations.filter((c) => c.name === 'export_page').map((c) => c.args.request as ExportRequest);
const requests = () => allRequests().filter((r) => r.dryRun !== true);
const field = (label: string) =>
  [...container.querySelectorAll('label')]
    .find((each) => each.firstChild?.textContent === label)
    ?.querySelector('input') as HTMLInputElement;
const text = () => container.textContent ?? '';

/** Settles until the gate has answered for the page; the panel compiles and gates after it has painted. */
async function gated() {
  for (let round = 0; round < 50 && text().includes(GATE_CHECKING); round += 1) await settle();
  expect(text()).not.toContain(GATE_CHECKING);
}

beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  fake = installFakeShell();
  held = new Set();
  fake.answer('asset_list', () => []);
  fake.answer('deploy_targets_list', () => []);
  fake.answer('export_page', (args) => {
    const request = args.request as ExportRequest;
    if (request.dryRun === true) {
      const there = (request.guardFiles ?? []).filter((n) => held.has(`${request.directory}/${n}`));
      if (there.length > 0 && request.overwrite !== true)
        throw `the destination already holds ${there.join(', ')}, so nothing was written: ${there.length} existing file(s) would be replaced. Re-run the export with the overwrite confirmed to replace them.`;
      return { written: [], removed: [], opened: null, ok: true };
    }
    const names = [`${request.fileName}.html`, ...(request.extraFiles ?? []).map((f) => f.fileName)];
    const clash = names.filter((n) => held.has(`${request.directory}/${n}`));
    if (clash.length > 0 && request.overwrite !== true) throw REFUSAL;
    for (const n of names) held.add(`${request.directory}/${n}`);
    return { written: names.map((n) => `${request.directory}/${n}`), removed: [], opened: null, ok: true };
  });
  const base = makeSite('Shop', NOW);
  const site = { ...base, pages: [...base.pages, makePageMeta('about' as PageId, 'About', 'about', NOW)] };
  act(() => projectStore.getState().loadSite(site, { home: page('Home'), about: page('About') }));
  container = document.body.appendChild(document.createElement('div'));
  root = createRoot(container);
  forgetPanelCompile();
  act(() => root?.render(<ExportPanel customScript="" />));
  await settle();
  await gated();
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  container.remove();
  fake.uninstall();
});

describe('ExportPanel', () => {
  it('exports the page into a typed folder, asks before overwriting, and overwrites the folder it asked about', async () => {
    expect(text()).toContain('Gate passed');
    expect(field('File name').value).toBe('index');
    typeInto(field('Destination folder (blank asks)'), '/out');
    click(button(container, 'Export page'));
    await vi.waitFor(() => expect(text()).toContain('Wrote /out/index.html'), { timeout: 20_000 });
    expect(requests()).toHaveLength(1);
    expect(requests()[0]).toMatchObject({
      directory: '/out',
      fileName: 'index',
      mode: 'single-file',
      overwrite: false,
      html: '',
    });
    // The page goes once, as its document beside the request; the markup it holds is not sent again.
    const sent = fake.invocations.filter((c) => c.name === 'export_page').at(-1)!.args;
    expect(sent.document).toContain('Home');
    expect(requests()[0]!.extraFiles!.map((f) => f.fileName)).toEqual([
      '.htaccess',
      'robots.txt',
      '404.html',
      'README.txt',
    ]);
    expect(text()).toContain('Wrote /out/index.html');

    click(button(container, 'Export page'));
    await vi.waitFor(() => expect(text()).toContain(REFUSAL), { timeout: 20_000 });
    // Editing the folder retires the confirmation.
    typeInto(field('Destination folder (blank asks)'), '/elsewhere');
    expect(() => button(container, 'Overwrite and export')).toThrow();
    typeInto(field('Destination folder (blank asks)'), '/out');
    click(button(container, 'Export page'));
    await vi.waitFor(() => expect(() => button(container, 'Overwrite and export')).not.toThrow(), { timeout: 20_000 });
    click(button(container, 'Overwrite and export'));
    await vi.waitFor(() => expect(requests().at(-1)).toMatchObject({ directory: '/out', overwrite: true }), {
      timeout: 20_000,
    });
  });

  it('exports the site: one request per page, the site files on the last, the home page at the root', async () => {
    typeInto(field('Destination folder (blank asks)'), '/site');
    click(button(container, 'Export site'));
    // The pages are planned off the window's thread: wait for the report rather than a fixed number of turns.
    await vi.waitFor(() => expect(text()).toContain("The export also wrote the site's own files:"), {
      timeout: 20_000,
    });
    expect(requests().map((r) => [r.fileName, r.overwrite, (r.extraFiles ?? []).length > 0])).toEqual([
      ['index', true, false],
      ['about', true, true],
    ]);
    expect(text()).toContain('README.txt — written');
    // Before writing, one check of every name the export writes, with nothing written by it.
    const check = allRequests().filter((r) => r.dryRun === true);
    expect(check).toHaveLength(1);
    expect(check[0]!.guardFiles).toEqual(
      expect.arrayContaining(['index.html', 'about.html', '.htaccess', 'robots.txt', 'README.txt']),
    );
    expect(check[0]!.overwrite).toBe(false);
    // The check asks about names only: it does not carry a page's document to the host.
    expect(
      fake.invocations.find((c) => c.name === 'export_page' && (c.args.request as ExportRequest).dryRun === true)!.args,
    ).toEqual({
      request: check[0],
    });
    expect(check[0]!.document).toBeUndefined();
  });

  it('asks before a site export replaces files its record did not write, and not again for its own', async () => {
    held.add('/site/about.html');
    typeInto(field('Destination folder (blank asks)'), '/site');
    click(button(container, 'Export site'));
    await vi.waitFor(() => expect(() => button(container, 'Overwrite and export')).not.toThrow(), { timeout: 20_000 });
    expect(text()).toContain('the destination already holds about.html');
    expect(requests()).toHaveLength(0);
    click(button(container, 'Overwrite and export'));
    await vi.waitFor(() => expect(text()).toContain("The export also wrote the site's own files:"), {
      timeout: 20_000,
    });
    expect(requests().map((r) => r.fileName)).toEqual(['index', 'about']);
    // Exported again into the same folder: every file there is the record's, so nothing is asked.
    click(button(container, 'Export site'));
    await vi.waitFor(() => expect(requests()).toHaveLength(4), { timeout: 20_000 });
    expect(
      allRequests()
        .filter((r) => r.dryRun === true)
        .at(-1)!.guardFiles,
    ).toEqual([]);
  });

  it('refuses a site export that would leave out the home page, names it, and offers the way to settle it', async () => {
    act(() => projectStore.getState().syncScalingPlan('home' as PageId, ['phone-portrait']));
    act(() => projectStore.getState().switchPage('about' as PageId));
    await vi.waitFor(() => expect(container.querySelector('[data-testid=site-gate-home]')).not.toBeNull(), {
      timeout: 20_000,
    });
    const gate = container.querySelector('[data-testid=site-gate]')!.textContent!;
    expect(gate).toContain(
      'Shop (index.html) · home page — would be skipped: 2 scaling decisions are unresolved at phone-portrait',
    );
    expect(gate).toContain('About (about.html) — Gate passed');
    typeInto(field('Destination folder (blank asks)'), '/site');
    click(button(container, 'Export site'));
    await vi.waitFor(() => expect(text()).toContain('The site was not exported, and nothing was written'), {
      timeout: 20_000,
    });
    expect(text()).toContain(
      'its home page Shop fails the gate (2 scaling decisions are unresolved at phone-portrait)',
    );
    expect(allRequests()).toHaveLength(0);

    click(button(container, "Use the layout engine's defaults for Shop"));
    await vi.waitFor(() => expect(container.querySelector('[data-testid=site-gate-home]')).toBeNull(), {
      timeout: 20_000,
    });
    click(button(container, 'Export site'));
    await vi.waitFor(() => expect(requests().map((r) => r.fileName)).toEqual(['index', 'about']), {
      timeout: 20_000,
    });
  });

  it('shows and records the desktop file when the mobile variant is refused as an overwrite', async () => {
    const home = { ...page('Home'), mobileEnabled: false };
    act(() => projectStore.getState().loadSite(projectStore.getState().site, { home, about: page('About') }));
    await gated();
    held.add('/m/index-mobile.html');
    typeInto(field('Destination folder (blank asks)'), '/m');
    click(button(container, 'Export page'));
    await vi.waitFor(() => expect(() => button(container, 'Overwrite and export')).not.toThrow(), { timeout: 20_000 });
    expect(text()).toContain('Wrote /m/index.html');
    expect(held.has('/m/index.html')).toBe(true);
  });

  it('keeps in the policy of a page export what the other pages reference', async () => {
    const about = pageTree(
      node('D-1', 'div', { children: ['D-1-I-1'] as ElementId[] }),
      node('D-1-I-1', 'image', { props: { src: 'https://cdn.example/shelf.png', alt: 'Shelves' } }),
    );
    act(() => projectStore.getState().loadSite(projectStore.getState().site, { home: page('Home'), about }));
    await gated();
    typeInto(field('Destination folder (blank asks)'), '/p');
    click(button(container, 'Export page'));
    await vi.waitFor(() => expect(requests()).toHaveLength(1), { timeout: 20_000 });
    const htaccess = requests()[0]!.extraFiles!.find((f) => f.fileName === '.htaccess')!.content;
    expect(htaccess).toMatch(/img-src 'self' data: https:\/\/cdn\.example/);
  });

  it('a dismissed folder chooser exports nothing and says why', async () => {
    fake.answer('dialog.open', () => null);
    click(button(container, 'Export site'));
    await vi.waitFor(() => expect(text()).toContain('No folder was chosen, so nothing was exported.'), {
      timeout: 20_000,
    });
    expect(requests()).toHaveLength(0);
  });

  it('lists the stored files once: the site gate asks the host while it plans, and the export takes that answer', async () => {
    const listings = () => fake.invocations.filter((c) => c.name === 'asset_list').length;
    fake.answer('asset_list', (args) =>
      (args as { kind?: string }).kind === 'image' ? ['assets/images/wall.webp'] : [],
    );
    act(() => root?.unmount());
    const home = pageTree(
      node('D-1', 'div', { children: ['D-1-T-1', 'D-1-I-1'] as ElementId[] }),
      node('D-1-T-1', 'text', { props: { content: 'Home' } }),
      node('D-1-I-1', 'image', { props: { src: 'assets/images/wall.webp' } }),
    );
    act(() => projectStore.getState().loadSite(projectStore.getState().site, { home, about: page('About') }));
    const before = listings();
    root = createRoot(container);
    act(() => root?.render(<ExportPanel customScript="" />));
    await vi.waitFor(() => expect(container.querySelector('[data-testid=site-gate]')).not.toBeNull(), {
      timeout: 20_000,
    });
    const byGate = listings() - before;
    expect(byGate).toBeGreaterThan(0);
    typeInto(field('Destination folder (blank asks)'), '/listed');
    click(button(container, 'Export site'));
    await vi.waitFor(() => expect(container.querySelector('[data-testid=export-site-result]')).not.toBeNull(), {
      timeout: 20_000,
    });
    expect(listings() - before).toBe(byGate);
    expect(requests().at(-1)!.projectAssets).toEqual([
      { fileName: 'assets/images/wall.webp', assetPath: 'assets/images/wall.webp' },
    ]);
  });

  it("lists the files the export writes from the site gate's reading of the trees, and follows a setting at once", async () => {
    const listed = () =>
      [...container.querySelectorAll('.delivery-files li')].map(
        (li) => `${li.querySelector('strong')!.textContent} ${(li.querySelector('input') as HTMLInputElement).checked}`,
      );
    const expected = () => {
      const state = projectStore.getState();
      return gatherSiteFiles({ site: state.site, trees: storeTrees(state), snippets: state.snippets }).files.map(
        (f) => `${f.fileName} ${f.state !== 'turned-off'}`,
      );
    };
    await vi.waitFor(() => expect(container.querySelector('[data-testid=site-gate]')).not.toBeNull(), {
      timeout: 20_000,
    });
    expect(listed()).toEqual(expected());
    expect(listed()).toContain('README.txt true');

    // A delivery setting reads no tree: the list follows it before the gate has planned the site again.
    const readme = [...container.querySelectorAll('.delivery-files li')].find((li) =>
      li.textContent!.includes('README.txt'),
    )!;
    act(() => (readme.querySelector('input') as HTMLInputElement).click());
    expect(listed()).toContain('README.txt false');
    expect(listed()).toEqual(expected());

    // An edit to a page asks for a new reading: the section says so rather than show the old page's files.
    act(() =>
      projectStore.getState().loadSite(projectStore.getState().site, { home: page('New'), about: page('About') }),
    );
    expect(text()).toContain('Reading every page of the site for the files the export writes');
    await vi.waitFor(() => expect(listed()).toEqual(expected()), { timeout: 20_000 });
  });

  it('gates after it has painted, keeps the answer for a reopening, and gates an export asked for before it answered', async () => {
    act(() => root?.unmount());
    root = createRoot(container);
    act(() => root?.render(<ExportPanel customScript="" />));
    // The same page and settings: the kept answer shows at once.
    expect(text()).toContain('Gate passed');
    act(() => root?.unmount());

    // A broken page: the panel opens before its gate has run, and the gate's refusal still holds an early export.
    act(() =>
      projectStore.getState().loadSite(projectStore.getState().site, {
        home: pageTree(
          node('D-1', 'div', { children: ['D-1-S-1'] as ElementId[] }),
          snippetNode('D-1-S-1', 'no-such-record'),
        ),
        about: page('About'),
      }),
    );
    root = createRoot(container);
    act(() => root?.render(<ExportPanel customScript="" />));
    expect(text()).toContain(GATE_CHECKING);
    typeInto(field('Destination folder (blank asks)'), '/early');
    click(button(container, 'Export page'));
    await settle();
    expect(requests()).toHaveLength(0);
    expect(text()).toContain('The page failed the gate and was not exported.');
    await gated();
    expect(text()).toContain('Gate failed with 1 error(s)');
  });
});
