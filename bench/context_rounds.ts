// The chat's context measured in Node (context_bench.ts) and in the web engine (context_web.ts): a generated page
// of 2,000 elements with a library registry of 10,000 records gets a one-element style edit each round, and the
// context of one question is assembled from it: the page compiled, its manifest, the site's delivery plan, the
// selected element, and the library slices of eight hits. The library query itself (the host's search) is not in
// the figure: the retriever answers eight records the registry holds at once. The baseline is the compile alone.

import { forgetCompiles } from '../src/compiler/recompile';
import { compile } from '../src/compiler/compile';
import type { SnippetRegistry, SnippetV2 } from '../src/corpus/snippetRecord';
import type { LibraryHit } from '../src/ipc/types';
import { makeSite } from '../src/ir/site';
import type { ElementTree } from '../src/ir/types';
import { assembleContext } from '../src/llm/context/assemble';
import { contextProjectFrom, type StoreView } from '../src/llm/context/fromStores';
import '../src/app/chat/deliveryPlanner';
import { generatePage, siteOptions, styleEdit, TOKENS } from './compile_pages';

export const ELEMENTS = 2000;
export const LIBRARY_RECORDS = 10_000;
export const GOAL_MS = 50;

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

/** The corpus, then copies of its records under new ids until the registry holds `count` records. */
export function libraryOf(corpus: SnippetRegistry, count: number): Record<string, SnippetV2> {
  const registry: Record<string, SnippetV2> = { ...corpus };
  const records = Object.values(corpus);
  for (let i = 0; Object.keys(registry).length < count; i += 1) {
    const base = records[i % records.length]!;
    const id = `${base.id}-copy-${i}`;
    registry[id] = { ...base, id, name: `${base.name} ${i}` };
  }
  return registry;
}

function hitOf(record: SnippetV2): LibraryHit {
  return {
    id: record.id,
    name: record.name,
    category: record.category,
    subcategory: record.subcategory,
    description: record.description,
    mobileState: record.mobile.state,
    parameterCount: record.parameters.length,
    score: -1,
    tags: record.tags,
    hooks: record.hooks.map((h) => h.name),
    dependencies: record.dependencies,
  };
}

export interface ContextFigures {
  context: number[];
  compile: number[];
  slices: number;
  tokens: number;
}

export async function measureContext(corpus: SnippetRegistry, rounds: number, warmups = 5): Promise<ContextFigures> {
  const registry = libraryOf(corpus, LIBRARY_RECORDS);
  const page = generatePage(corpus, ELEMENTS, ELEMENTS);
  const site = { ...makeSite('Workshop', '2025-01-01T00:00:00.000Z'), tokens: TOKENS };
  const hits = Object.values(registry).slice(-8).map(hitOf);
  const selected = [...page.elements.keys()][ELEMENTS >> 1]!;
  const figures: ContextFigures = { context: [], compile: [], slices: 0, tokens: 0 };
  for (let round = 0; round < warmups + rounds; round += 1) {
    const tree: ElementTree = styleEdit(page, round);
    forgetCompiles();
    const t0 = performance.now();
    compile(tree, siteOptions(corpus));
    const t1 = performance.now();
    forgetCompiles();
    const state: StoreView = {
      site,
      pages: { [site.homePageId]: tree },
      tree,
      activePageId: site.homePageId,
      snippets: registry,
      selection: [selected],
      editedViewportId: 'desktop',
      viewportSizes: {},
    };
    const t2 = performance.now();
    const slices = await assembleContext(
      { text: 'Add a contact form under the hero', intent: 'implement' },
      contextProjectFrom(state),
      { maxTokens: 32_768 },
      { retrieve: async () => hits },
    );
    const t3 = performance.now();
    if (round < warmups) continue;
    figures.compile.push(t1 - t0);
    figures.context.push(t3 - t2);
    figures.slices = slices.length;
    figures.tokens = slices.reduce((sum, s) => sum + (s.included ? s.tokens : 0), 0);
  }
  return figures;
}
