import { describe, expect, it, vi } from 'vitest';
import { node, pageTree } from '../../compiler/testSite';
import type { ExportRequest, ExportResult } from '../../ipc/types';
import type { ElementId, PageId } from '../../ir/ids';
import { makePageMeta, makeSite } from '../../ir/site';
import type { ElementTree } from '../../ir/types';
import { exportWholeSite, planSiteInTurn, type SiteState } from './exportRun';

// The pages compiled here, counted, so a case can tell a plan taken over from one made again.
const compiled: string[] = [];
vi.mock('./sitePlan', async (actual) => {
  const real = await actual<typeof import('./sitePlan')>();
  return {
    ...real,
    planPageEntries: (...args: Parameters<typeof real.planPageEntries>) => {
      compiled.push(args[0].id);
      return real.planPageEntries(...args);
    },
  };
});

const NOW = '2026-01-01T00:00:00.000Z';

function page(text: string): ElementTree {
  return pageTree(
    node('D-1', 'div', { children: ['D-1-T-1'] as ElementId[] }),
    node('D-1-T-1', 'text', { props: { content: text } }),
  );
}

function state(trees: Record<string, ElementTree | undefined>, synthesized: string[] = []): SiteState {
  const base = makeSite('Shop', NOW);
  const site = { ...base, pages: [...base.pages, makePageMeta('about' as PageId, 'About', 'about', NOW)] };
  return {
    site,
    trees: { [site.pages[0]!.id]: trees.home, about: trees.about },
    snippets: {},
    synthesizedPages: synthesized,
  };
}

const OPTIONS = { customScript: '', viewportWidthPx: 1280, mode: 'single-file' } as const;
const iconGeometry = async () => ({});
const pause = async () => {};

async function run(s: SiteState, stored: string[] = []) {
  const sent: ExportRequest[] = [];
  const write = async (request: ExportRequest): Promise<ExportResult> => {
    sent.push(request);
    return { written: request.dryRun ? [] : [`/out/${request.fileName}.html`], removed: [], opened: null, ok: true };
  };
  const result = await exportWholeSite(
    s,
    { ...OPTIONS, directory: '/out', previousFiles: [] },
    { write, listFiles: async () => stored, iconGeometry, pause },
  );
  return { result, sent, written: sent.filter((r) => r.dryRun !== true).map((r) => r.fileName) };
}

describe('the project files a site export lists', () => {
  it.each([
    ['no stored file', 'https://example.org/a.png', 0, []],
    ['a project image', 'assets/images/wall.webp', 1, ['assets/images/wall.webp']],
  ])('are asked for only when a page uses one (%s)', async (_case, src, asked, shipped) => {
    const home = pageTree(
      node('D-1', 'div', { children: ['D-1-T-1', 'D-1-I-1'] as ElementId[] }),
      node('D-1-T-1', 'text', { props: { content: 'Home' } }),
      node('D-1-I-1', 'image', { props: { src } }),
    );
    let listed = 0;
    const sent: ExportRequest[] = [];
    const result = await exportWholeSite(
      state({ home, about: page('About') }),
      { ...OPTIONS, directory: '/out', previousFiles: [] },
      {
        write: async (request) => {
          sent.push(request);
          return { written: [`/out/${request.fileName}.html`], removed: [], opened: null, ok: true };
        },
        listFiles: async () => {
          listed += 1;
          return ['assets/images/wall.webp'];
        },
        iconGeometry,
        pause,
      },
    );
    expect(listed).toBe(asked);
    expect(result.stop).toBeUndefined();
    expect(sent.flatMap((r) => (r.projectAssets ?? []).map((a) => a.fileName))).toEqual(shipped);
  });
});

describe('a site export and its home page', () => {
  it.each([
    [
      'the only page with a tree is not the home page',
      { about: page('About') },
      [],
      /its home page Shop fails the gate \(Shop has no readable page tree/,
    ],
    [
      'the home page could not be read at load',
      { home: page('Home'), about: page('About') },
      ['home'],
      /its home page Shop fails the gate \(Shop could not be read at load/,
    ],
  ])('is refused before anything is written when %s', async (_case, trees, synthesized, sentence) => {
    const s = state(trees as Record<string, ElementTree>);
    if (synthesized.length > 0) s.synthesizedPages = [s.site.pages[0]!.id];
    const { result, written } = await run(s);
    expect(result.stop?.kind).toBe('refused');
    expect(result.stop?.text).toMatch(sentence);
    expect(result.stop?.text).toContain('so the export would leave out index.html');
    expect(written).toEqual([]);
  });

  it('writes the rest and names the page it skips when another page is damaged', async () => {
    const s = state({ home: page('Home') });
    const { result, written } = await run(s);
    expect(result.stop).toBeUndefined();
    expect(written).toEqual(['index']);
    expect(result.report.skipped.map((each) => [each.name, each.findings[0]!.message])).toEqual([
      [
        'About',
        'About has no readable page tree to export; edit the page to remake its tree, or delete the page, before exporting.',
      ],
    ]);
  });
});

describe('a site export after the panel planned the same site', () => {
  const gate = (s: SiteState, wanted?: () => boolean) =>
    planSiteInTurn(s, OPTIONS, { listFiles: async () => [], iconGeometry, pause }, wanted);
  const imagePage = (text: string) =>
    pageTree(
      node('D-1', 'div', { children: ['D-1-T-1', 'D-1-I-1'] as ElementId[] }),
      node('D-1-T-1', 'text', { props: { content: text } }),
      node('D-1-I-1', 'image', { props: { src: 'assets/logo.png', alt: 'Logo' } }),
    );
  // The same records in new objects: nothing to take over, so planned from the start.
  const copy = (s: SiteState): SiteState => ({
    ...s,
    site: { ...s.site },
    trees: Object.fromEntries(
      Object.entries(s.trees).map(([id, tree]) => [id, tree === undefined ? undefined : { ...tree }]),
    ),
  });

  it('takes that plan and writes what a plan made from the start writes, file for file', async () => {
    const s = state({ home: imagePage('Home'), about: page('About') });
    compiled.length = 0;
    await gate(s);
    expect(compiled).toEqual(['home', 'about']);
    // The project's stored files are read again: the gate's listing had none, the export's holds the image.
    const reused = await run({ ...s, trees: { ...s.trees } }, ['assets/logo.png']);
    expect(compiled).toEqual(['home', 'about']);
    const fresh = await run(copy(s), ['assets/logo.png']);
    expect(compiled).toEqual(['home', 'about', 'home', 'about']);
    expect(reused.sent).toEqual(fresh.sent);
    expect(reused.result.report).toEqual(fresh.result.report);
    expect(reused.sent.at(-1)?.projectAssets).toEqual([{ fileName: 'assets/logo.png', assetPath: 'assets/logo.png' }]);
  });

  it.each([
    ['a page was edited', (s: SiteState): SiteState => ({ ...s, trees: { ...s.trees, about: page('Edited') } })],
    ['the site record changed', (s: SiteState): SiteState => ({ ...s, site: { ...s.site, name: 'Store' } })],
  ])('plans again when %s', async (_case, change) => {
    const s = state({ home: page('Home'), about: page('About') });
    await gate(s);
    compiled.length = 0;
    const changed = change(s);
    const { sent } = await run(changed);
    expect(compiled).toEqual(['home', 'about']);
    expect(sent.filter((r) => r.dryRun !== true)).toEqual(
      (await run(copy(changed))).sent.filter((r) => r.dryRun !== true),
    );
  });

  it.each([
    // A step of the plan fails once (an answer from the host that did not come): asked again, it succeeds.
    ['failed once in a step the export would make again', true],
    // The gate's caller ends the plan at its next step, as a plan for a closed panel is ended.
    ['was ended by its own caller', false],
  ])('writes a plan of its own when the plan it waits for %s', async (_case, shared) => {
    const s = state({ home: page('Home'), about: page('About') });
    let failures = 1;
    const flaky = async () => {
      if (failures > 0) {
        failures -= 1;
        throw new Error('the gate’s plan failed');
      }
      return {};
    };
    const gateDeps = shared
      ? { listFiles: async () => [], iconGeometry: flaky, pause }
      : { listFiles: async () => [], iconGeometry, pause: async () => flaky().then(() => undefined) };
    const gate = planSiteInTurn(s, OPTIONS, gateDeps);
    // Asked for while the gate's plan is still being made, as a click right after the panel opened is.
    const sent: ExportRequest[] = [];
    const exported = exportWholeSite(
      { ...s, trees: { ...s.trees } },
      { ...OPTIONS, directory: '/out', previousFiles: [] },
      {
        write: async (request) => {
          sent.push(request);
          return { written: [], removed: [], opened: null, ok: true };
        },
        listFiles: async () => [],
        iconGeometry: shared ? flaky : iconGeometry,
        pause,
      },
    );
    await expect(gate).rejects.toThrow('the gate’s plan failed');
    const result = await exported;
    expect(result.stop).toBeUndefined();
    expect(sent.filter((r) => r.dryRun !== true).map((r) => r.fileName)).toEqual(['index', 'about']);
  });

  it('does not wait for gate plans no longer wanted, and keeps a plan the gate let go of once it took it over', async () => {
    const s = state({ home: page('Home'), about: page('About') });
    const edited = { ...s, site: { ...s.site, name: 'Store' } };
    compiled.length = 0;
    // A gate let go of before its turn, and one let go of after its first page: neither is finished.
    let early = true;
    const first = gate(s, () => early);
    early = false;
    const second = gate({ ...s, site: { ...s.site, name: 'Shop again' } }, () => compiled.length < 1);
    // The gate of the edited site, taken over by the export; the gate then moves on.
    let shown = true;
    const third = gate(edited, () => shown);
    const exported = run({ ...edited, trees: { ...edited.trees } });
    shown = false;
    await expect(first).rejects.toThrow('no caller wants this plan');
    await expect(second).rejects.toThrow('no caller wants this plan');
    const { result, written } = await exported;
    expect(result.stop).toBeUndefined();
    expect(written).toEqual(['index', 'about']);
    // The second gate compiled its first page only; the plan the export took over was made once, to the end.
    expect(compiled).toEqual(['home', 'home', 'about']);
    expect((await third).planned.map((e) => e.fileName)).toEqual(['index', 'about']);
  });

  it('shares a plan still being made rather than queueing a second', async () => {
    const s = state({ home: page('Home'), about: page('About') });
    compiled.length = 0;
    const [rows, exported] = await Promise.all([gate(s), run(s)]);
    expect(compiled).toEqual(['home', 'about']);
    expect(rows.planned.map((e) => e.fileName)).toEqual(['index', 'about']);
    expect(exported.written).toEqual(['index', 'about']);
  });
});
