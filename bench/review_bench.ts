// The review ladder in Node: see review_rounds.ts. Built and run by bench/review; prints one line of figures.

import { readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';

import type { SnippetRegistry, SnippetV2 } from '../src/corpus/snippetRecord';
import { ELEMENTS, measureReview, median } from './review_rounds';

function loadCorpus(): SnippetRegistry {
  const folder = join(process.cwd(), 'resources', 'corpus', 'v2');
  const registry: Record<string, SnippetV2> = {};
  for (const file of readdirSync(folder)
    .filter((name) => name.endsWith('.json'))
    .sort()) {
    const record = JSON.parse(readFileSync(join(folder, file), 'utf8')) as SnippetV2;
    registry[record.id] = record;
  }
  return registry;
}

// A smoke run (--smoke) measures two rounds after one warm-up.
const figures = process.argv.includes('--smoke')
  ? await measureReview(loadCorpus(), 2, 1)
  : await measureReview(loadCorpus(), 40);
console.log(
  `in Node ${process.version} (load average ${loadavg()[0].toFixed(1)}), ${ELEMENTS.toLocaleString('en')} elements ` +
    `(HTML ${(figures.htmlBytes / 1024).toFixed(0)} KiB, CSS ${(figures.cssBytes / 1024).toFixed(0)} KiB, ${figures.findings} findings): ` +
    `runLadder median ${median(figures.ladder).toFixed(2)} ms (best ${Math.min(...figures.ladder).toFixed(2)}), ` +
    `after the first read of the compiled texts (${median(figures.firstRead).toFixed(2)} ms: the engine joining the compiler's pieces); ` +
    `its context (the manifest) ${median(figures.context).toFixed(2)} ms; the compile before it (baseline) ${median(figures.compile).toFixed(2)} ms`,
);
console.log(`NODE_LADDER_MS ${median(figures.ladder).toFixed(2)}`);
