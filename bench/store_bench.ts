// Project store speed: one committed edit, one undo and one redo on pages of 2,000 and 10,000 elements; the
// memory a full history (the cap of 100 steps) holds at 10,000 elements; and the heap of a 10,000-element page
// with that history after a forced collection. Run by bench/store (with --expose-gc); --smoke measures a few rounds.
import type { ElementId } from '../src/ir/ids';
import { createElement, createTree } from '../src/ir/insert';
import { isRefused } from '../src/ir/refusal';
import type { ElementTree } from '../src/ir/types';
import { createProjectStore } from '../src/store/createProjectStore';
import { HISTORY_LIMIT } from '../src/store/types';

const GOAL_MS = 1;
const GOAL_GROWTH = 1.3;
const GOAL_HISTORY_MB = 5;
const GOAL_HEAP_MB = 100;

function page(elements: number): { tree: ElementTree; target: ElementId } {
  let tree = createTree('div');
  let target = tree.root;
  let section = tree.root;
  for (let i = 1; i < elements; i++) {
    const parent = i % 10 === 1 ? tree.root : section;
    const outcome = createElement(tree, parent, i % 10 === 1 ? 'section' : 'text');
    if (isRefused(outcome)) throw new Error(outcome.refused);
    tree = outcome.tree;
    if (i % 10 === 1) section = outcome.id;
    if (i === Math.floor(elements / 2)) target = outcome.id;
  }
  return { tree, target };
}

function median(values: number[]): number {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

const gc = (globalThis as { gc?: () => void }).gc ?? (() => {});
const SMOKE = process.argv.includes('--smoke');

interface Times {
  edit: number[];
  undo: number[];
  redo: number[];
}

/** One round of edit, undo and redo on `store`, each timed. */
function round(store: ReturnType<typeof createProjectStore>, target: ElementId, i: number, times: Times): void {
  let t = performance.now();
  store.getState().renameElement(target, `Name ${i}`);
  times.edit.push(performance.now() - t);
  t = performance.now();
  store.getState().undo();
  times.undo.push(performance.now() - t);
  t = performance.now();
  store.getState().redo();
  times.redo.push(performance.now() - t);
}

/**
 * Both sizes warmed first, then measured in alternating rounds, so neither the compiler's warm-up nor a busy
 * spell on a shared machine falls on one size only.
 */
function measureSizes(sizes: number[]) {
  const runs = sizes.map((elements) => ({ ...page(elements), times: { edit: [], undo: [], redo: [] } as Times }));
  const stores = runs.map((run) => createProjectStore(run.tree));
  for (let i = 0; i < (SMOKE ? 5 : 200); i++)
    runs.forEach((run, at) => round(stores[at], run.target, i, { edit: [], undo: [], redo: [] }));
  for (let i = 0; i < (SMOKE ? 2 : 40); i++) {
    runs.forEach((run, at) => {
      for (let j = 0; j < (SMOKE ? 2 : 20); j++) round(stores[at], run.target, 1000 + i * 20 + j, run.times);
    });
  }
  return runs.map((run) => ({
    edit: median(run.times.edit),
    undo: median(run.times.undo),
    redo: median(run.times.redo),
  }));
}

/** Bytes the heap grows by while a full history of style edits on different elements is recorded. */
function heldByHistory(elements: number): { history: number; heap: number } {
  const { tree } = page(elements);
  const store = createProjectStore(tree);
  const ids = [...store.getState().tree.elements.keys()] as ElementId[];
  gc();
  const before = process.memoryUsage().heapUsed;
  for (let i = 0; i < HISTORY_LIMIT; i++) store.getState().setStyle(ids[(i * 97) % ids.length], { width: `${i}px` });
  gc();
  const after = process.memoryUsage().heapUsed;
  if (store.getState().past.length !== HISTORY_LIMIT) throw new Error('the history is not full');
  return { history: after - before, heap: after };
}

const [small, large] = measureSizes([2000, 10000]);
const held = heldByHistory(10000);
const fmt = (n: number) => n.toFixed(3);
const mb = (n: number) => (n / 1048576).toFixed(1);
const rounds = SMOKE ? 4 : 800;
console.log(
  `2,000 elements: edit ${fmt(small.edit)} ms, undo ${fmt(small.undo)} ms, redo ${fmt(small.redo)} ms (medians of ${rounds})`,
);
console.log(
  `10,000 elements: edit ${fmt(large.edit)} ms, undo ${fmt(large.undo)} ms, redo ${fmt(large.redo)} ms (medians of ${rounds})`,
);
console.log(`memory held by a full history of ${HISTORY_LIMIT} steps at 10,000 elements: ${mb(held.history)} MB`);
console.log(`heap of a 10,000-element page with a full history, after a collection: ${mb(held.heap)} MB`);
const growth = Math.max(large.edit / small.edit, large.undo / small.undo, large.redo / small.redo);
console.log(`largest growth of edit, undo and redo from 2,000 to 10,000 elements: ${growth.toFixed(2)}x`);
console.log(`store.edit-10000: ${fmt(large.edit)} ms (goal <= ${GOAL_MS} ms)`);
console.log(`store.undo-10000: ${fmt(large.undo)} ms (goal <= ${GOAL_MS} ms)`);
console.log(`store.redo-10000: ${fmt(large.redo)} ms (goal <= ${GOAL_MS} ms)`);
console.log(`store.growth: ${growth.toFixed(2)}x (goal <= ${GOAL_GROWTH}x)`);
console.log(`store.history: ${mb(held.history)} MB (goal <= ${GOAL_HISTORY_MB} MB)`);
console.log(`store.heap: ${mb(held.heap)} MB (goal <= ${GOAL_HEAP_MB} MB)`);
