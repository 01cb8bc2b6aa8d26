// The chat's context in Node: see context_rounds.ts. Built and run by bench/context; prints one line of figures.

import { readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';

import type { SnippetRegistry, SnippetV2 } from '../src/corpus/snippetRecord';
import { ELEMENTS, LIBRARY_RECORDS, measureContext, median } from './context_rounds';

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
  ? await measureContext(loadCorpus(), 2, 1)
  : await measureContext(loadCorpus(), 30);
console.log(
  `in Node ${process.version} (load average ${loadavg()[0].toFixed(1)}), ${ELEMENTS.toLocaleString('en')} elements, ` +
    `${LIBRARY_RECORDS.toLocaleString('en')} library records, ${figures.slices} slices (${figures.tokens} tokens): ` +
    `context median ${median(figures.context).toFixed(2)} ms (best ${Math.min(...figures.context).toFixed(2)}); ` +
    `the page's compile alone (baseline) ${median(figures.compile).toFixed(2)} ms`,
);
console.log(`NODE_CONTEXT_MS ${median(figures.context).toFixed(2)}`);
