// The review ladder in the web engine the application runs in: see review_rounds.ts. Built by bench/review into
// one classic script that bench/review_web.py runs inside the minimal WebKitGTK host; `run` answers the figures.

import type { SnippetRegistry, SnippetV2 } from '../src/corpus/snippetRecord';
import { measureReview, median } from './review_rounds';

const records = import.meta.glob('../resources/corpus/v2/*.json', { eager: true, import: 'default' }) as Record<
  string,
  SnippetV2
>;

export async function run(smoke = false): Promise<Record<string, number>> {
  const registry: SnippetRegistry = {};
  for (const path of Object.keys(records).sort()) registry[records[path].id] = records[path];
  // A smoke run measures two rounds after one warm-up.
  const figures = smoke ? await measureReview(registry, 2, 1) : await measureReview(registry, 30);
  return {
    ladder: median(figures.ladder),
    best: Math.min(...figures.ladder),
    context: median(figures.context),
    firstRead: median(figures.firstRead),
    compile: median(figures.compile),
    findings: figures.findings,
  };
}
