// The compile measured in the web engine the application runs in: the same generated pages of 2,000 and
// 10,000 elements, a compile from scratch with its inline document, and recompiles after a one-element
// style and text edit. Built by bench/compile into one classic script that bench/compile_web.py runs inside
// the minimal WebKitGTK host; `run` answers the medians.

import type { SnippetRegistry, SnippetV2 } from '../src/corpus/snippetRecord';
import { generatePage, siteOptions, styleEdit, textEdit, timeRecompile, timeWithDocument } from './compile_pages';

const records = import.meta.glob('../resources/corpus/v2/*.json', { eager: true, import: 'default' }) as Record<
  string,
  SnippetV2
>;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

export function run(smoke = false): Record<string, number> {
  // A smoke run measures one round of one compile at 2,000 elements only.
  const ROUNDS = smoke ? 1 : 8;
  const RUNS_PER_ROUND: Record<number, number> = smoke ? { 2000: 1 } : { 2000: 4, 10000: 1 };
  const registry: SnippetRegistry = {};
  for (const path of Object.keys(records).sort()) registry[records[path].id] = records[path];
  const options = siteOptions(registry);
  const pages = (smoke ? [2000] : [2000, 10000]).map((size) => ({
    size,
    tree: generatePage(registry, size, size),
    document: [] as number[],
    style: [] as number[],
    text: [] as number[],
  }));
  for (const page of pages) timeWithDocument(page.tree, options);
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const page of pages) {
      for (let i = 0; i < RUNS_PER_ROUND[page.size]; i += 1) {
        page.document.push(timeWithDocument(page.tree, options));
        page.style.push(timeRecompile(page.tree, options, round * 10 + i, styleEdit));
        page.text.push(timeRecompile(page.tree, options, round * 10 + i, textEdit));
      }
    }
  }
  const out: Record<string, number> = {};
  for (const page of pages) {
    out[`document${page.size}`] = median(page.document);
    out[`style${page.size}`] = median(page.style);
    out[`text${page.size}`] = median(page.text);
  }
  return out;
}
