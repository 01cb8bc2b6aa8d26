// Compile speed: generated pages of 500, 2,000 and 10,000 elements, each compiled many times in one Node
// process, the median time per compile from scratch reported with the bytes of markup and stylesheet per
// element; a compile with the inline document built from it; a recompile right after a one-element style
// edit and after a one-element text edit (each from the kept compile of the page before the edit, checked
// once per size against a compile from scratch); the heap a 10,000-element page's kept compiles hold; the
// growth from 2,000 to 10,000 elements. Built by bench/compile; run it through that script. The pages are
// made by compile_pages.ts.

import { readdirSync, readFileSync } from 'node:fs';
import { availableParallelism, loadavg } from 'node:os';
import { join } from 'node:path';

import { compile } from '../src/compiler/compile';
import { forgetCompiles } from '../src/compiler/recompile';
import type { CompileOptions, CompileResult } from '../src/compiler/types';
import type { ElementTree } from '../src/ir/types';
import type { SnippetRegistry, SnippetV2 } from '../src/corpus/snippetRecord';
import {
  generatePage,
  siteOptions,
  styleEdit,
  textEdit,
  timeOne,
  timeRecompile,
  timeWithDocument,
  type Edit,
} from './compile_pages';

/** The library records, read from the repository's root (where bench/compile runs this). */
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
const GOAL_MS = 20;
const GOAL_GROWTH = 5.5;
/** A recompile after a one-element style edit, by page size. */
const GOAL_RECOMPILE_MS: Record<number, number> = { 2000: 2, 10000: 5 };

// ---- Measuring -----------------------------------------------------------------------------------------------

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** Whether a recompile after the edit answers the bytes and warnings of a compile from scratch. */
function recompileAgrees(tree: ElementTree, options: CompileOptions, edit: Edit): boolean {
  compile(tree, options);
  const edited = edit(tree, 12345);
  const again = compile(edited, options);
  forgetCompiles();
  const fresh = compile(edited, options);
  const text = (result: CompileResult) => JSON.stringify({ ...result, durationMs: 0 });
  return text(again) === text(fresh);
}

/** Megabytes the kept compiles of a page hold after a forced collection, when Node was started to allow one. */
function heldByKeptCompiles(tree: ElementTree, options: CompileOptions): { kept: number; heap: number } | null {
  const collect = (globalThis as { gc?: () => void }).gc;
  if (collect === undefined) return null;
  forgetCompiles();
  collect();
  const before = process.memoryUsage().heapUsed;
  compile(tree, options);
  compile(styleEdit(tree, 1), { ...options });
  compile(tree, { ...options, mobileCompile: true });
  collect();
  const after = process.memoryUsage().heapUsed;
  return { kept: (after - before) / 1e6, heap: after / 1e6 };
}

// Runs per round for each size; every round measures every size, so a busy spell on a shared machine falls on
// all sizes alike rather than on whichever size happened to be measured then.
// A smoke run (--smoke) measures one compile per size in one round, and leaves out the 10,000-element page (its
// figures are then not measured).
const SMOKE = process.argv.includes('--smoke');
const SIZES = SMOKE ? [500, 2000] : [500, 2000, 10000];
const ROUNDS = SMOKE ? 1 : 12;
const RUNS_PER_ROUND: Record<number, number> = SMOKE ? { 500: 1, 2000: 1, 10000: 1 } : { 500: 8, 2000: 4, 10000: 2 };

function main(): void {
  const registry = loadCorpus();
  const options = siteOptions(registry);
  console.log(
    `compiling generated pages from ${Object.keys(registry).length} library records, median of repeated runs ` +
      `(Node ${process.version}; load average ${loadavg()[0].toFixed(1)} on ${availableParallelism()} CPUs)`,
  );
  const pages = SIZES.map((size) => ({
    size,
    tree: generatePage(registry, size, size),
    times: [] as number[],
    withDocument: [] as number[],
    recompile: [] as number[],
    textRecompile: [] as number[],
  }));
  for (const page of pages) for (let i = 0; i < (SMOKE ? 1 : 5); i += 1) compile(page.tree, options);
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const page of pages) {
      for (let i = 0; i < RUNS_PER_ROUND[page.size]; i += 1) {
        page.times.push(timeOne(page.tree, options));
        page.withDocument.push(timeWithDocument(page.tree, options));
        page.recompile.push(timeRecompile(page.tree, options, round * 10 + i, styleEdit));
        page.textRecompile.push(timeRecompile(page.tree, options, round * 10 + i, textEdit));
      }
    }
  }
  const medians = new Map<number, number>();
  for (const { size, tree, times } of pages) {
    const elements = tree.elements.size;
    for (const [name, edit] of [
      ['style', styleEdit],
      ['text', textEdit],
    ] as const) {
      if (!recompileAgrees(tree, options, edit))
        throw new Error(`a recompile after a ${name} edit at ${size} elements differs from a compile from scratch`);
    }
    const result = compile(tree, options);
    const snippets = tree.elements.values().filter((element) => element.type === 'snippet').length;
    const ms = median(times);
    medians.set(size, ms);
    const html = Buffer.byteLength(result.html);
    const css = Buffer.byteLength(result.css);
    console.log(
      `${String(elements).padStart(6)} elements (${snippets} placed records): ${ms.toFixed(2).padStart(7)} ms median of ${times.length} (best ${Math.min(...times).toFixed(2)}); ` +
        `HTML ${(html / elements).toFixed(0)} B/element (${(html / 1024).toFixed(0)} KiB), CSS ${(css / elements).toFixed(0)} B/element (${(css / 1024).toFixed(0)} KiB); ` +
        `${result.warnings.length} warnings`,
    );
  }
  const measured = (figure: number | undefined, digits: number, unit: string) =>
    figure === undefined ? 'not measured' : `${figure.toFixed(digits)}${unit}`;
  const ratio = (a: number | undefined, b: number | undefined) =>
    a === undefined || b === undefined ? undefined : a / b;
  const growth = ratio(medians.get(10000), medians.get(2000));
  console.log(`growth of a compile from 2,000 to 10,000 elements: ${measured(growth, 2, 'x')} (linear is 5x)`);
  const goals: string[] = [`compile.at-2000: ${(medians.get(2000) ?? 0).toFixed(1)} ms (goal <= ${GOAL_MS} ms)`];
  const documents = new Map(pages.map((page) => [page.size, median(page.withDocument)]));
  for (const size of Object.keys(GOAL_RECOMPILE_MS).map(Number)) {
    const page = pages.find((p) => p.size === size);
    if (page === undefined) {
      goals.push(`compile.recompile-${size}: not measured (goal <= ${GOAL_RECOMPILE_MS[size]} ms)`);
      continue;
    }
    console.log(
      `${page.size.toLocaleString('en')} elements: compile with its document ${median(page.withDocument).toFixed(2)} ms; ` +
        `recompile after a one-element style edit ${median(page.recompile).toFixed(2)} ms; ` +
        `after a one-element text edit ${median(page.textRecompile).toFixed(2)} ms`,
    );
    goals.push(
      `compile.recompile-${page.size}: ${median(page.recompile).toFixed(2)} ms (goal <= ${GOAL_RECOMPILE_MS[page.size]} ms)`,
    );
  }
  const largest = pages.find((page) => page.size === 10000);
  const held = largest === undefined ? null : heldByKeptCompiles(largest.tree, options);
  if (held !== null) {
    console.log(
      `heap held by the kept compiles of a 10,000-element page (three: the page, an edit of it, its mobile variant): ${held.kept.toFixed(1)} MB; heap after a collection ${held.heap.toFixed(1)} MB`,
    );
  }
  const documentGrowth = ratio(documents.get(10000), documents.get(2000));
  console.log(
    `growth of a compile with its document from 2,000 to 10,000 elements: ${measured(documentGrowth, 2, 'x')}`,
  );
  goals.push(`compile.growth: ${measured(documentGrowth, 2, 'x')} (goal <= ${GOAL_GROWTH}x)`);
  for (const line of goals) console.log(line);
}

main();
