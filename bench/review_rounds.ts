// The review measured in Node (review_bench.ts) and in the web engine (review_web.ts): a generated page of
// 2,000 elements gets a one-element style edit each round, as the page the background review sees after the
// user worked on it, is compiled (the baseline: the compile a review runs before the ladder), its review
// context is built (the dependency manifest), and then the ladder runs without the model.

import { compile } from '../src/compiler/compile';
import { forgetCompiles } from '../src/compiler/recompile';
import type { SnippetRegistry } from '../src/corpus/snippetRecord';
import { runLadder, tier1ContextFor } from '../src/llm/review/ladder';
import { generatePage, siteOptions, styleEdit, TOKENS } from './compile_pages';

export const ELEMENTS = 2000;
export const GOAL_MS = 20;

export interface ReviewFigures {
  /** runLadder alone, the compiled texts already read once. */
  ladder: number[];
  /** The first read of the compiled texts: the engine joins the pieces the compiler concatenated. */
  firstRead: number[];
  context: number[];
  compile: number[];
  findings: number;
  htmlBytes: number;
  cssBytes: number;
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

export async function measureReview(registry: SnippetRegistry, rounds: number, warmups = 5): Promise<ReviewFigures> {
  const options = siteOptions(registry);
  const page = generatePage(registry, ELEMENTS, ELEMENTS);
  if (page.elements.size !== ELEMENTS) throw new Error(`the page holds ${page.elements.size} elements`);
  const figures: ReviewFigures = {
    ladder: [],
    firstRead: [],
    context: [],
    compile: [],
    findings: 0,
    htmlBytes: 0,
    cssBytes: 0,
  };
  let touched = 0;
  for (let round = 0; round < warmups + rounds; round += 1) {
    const tree = styleEdit(page, round);
    forgetCompiles();
    const t0 = performance.now();
    const compiled = compile(tree, options);
    const t1 = performance.now();
    const context = tier1ContextFor({ tree, compiled, registry, tokens: TOKENS });
    const t2 = performance.now();
    touched +=
      compiled.html.charCodeAt(compiled.html.length >> 1) +
      compiled.css.charCodeAt(compiled.css.length >> 1) +
      compiled.js.length;
    const t3 = performance.now();
    const result = await runLadder(context);
    const t4 = performance.now();
    if (round < warmups) continue;
    figures.compile.push(t1 - t0);
    figures.context.push(t2 - t1);
    figures.firstRead.push(t3 - t2);
    figures.ladder.push(t4 - t3);
    figures.findings = result.findings.length;
    figures.htmlBytes = compiled.html.length;
    figures.cssBytes = compiled.css.length;
  }
  if (Number.isNaN(touched)) throw new Error('unreachable');
  return figures;
}
