import { describe, expect, it } from 'vitest';
import { node, pageTree } from '../../compiler/testSite';
import type { ExportRequest, ExportResult } from '../../ipc/types';
import type { ElementId, PageId } from '../../ir/ids';
import { makePageMeta, makeSite } from '../../ir/site';
import type { ElementTree } from '../../ir/types';
import { exportWholeSite, type SiteState } from './exportRun';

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

async function run(s: SiteState) {
  const sent: ExportRequest[] = [];
  const write = async (request: ExportRequest): Promise<ExportResult> => {
    sent.push(request);
    return { written: request.dryRun ? [] : [`/out/${request.fileName}.html`], removed: [], opened: null, ok: true };
  };
  const result = await exportWholeSite(
    s,
    { customScript: '', viewportWidthPx: 1280, mode: 'single-file', directory: '/out', previousFiles: [] },
    { write, listFiles: async () => [], iconGeometry: async () => ({}), pause: async () => {} },
  );
  return { result, written: sent.filter((r) => r.dryRun !== true).map((r) => r.fileName) };
}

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
