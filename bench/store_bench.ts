// Project store speed: one committed edit, one undo and one redo on pages of 2,000 and 10,000 elements, and the
// memory held by 200 undo steps. Run by bench/store.
import type { ElementId } from '../src/ir/ids';
import { createElement, createTree } from '../src/ir/insert';
import type { ElementTree } from '../src/ir/types';
import { createProjectStore } from '../src/store/createProjectStore';

function page(elements: number): { tree: ElementTree; target: ElementId } {
  let tree = createTree('div');
  let target = tree.root;
  let section = tree.root;
  for (let i = 1; i < elements; i++) {
    const parent = i % 10 === 1 ? tree.root : section;
    const outcome = createElement(tree, parent, i % 10 === 1 ? 'section' : 'text');
    if (outcome.refused !== null) throw new Error(outcome.refused);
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

function measure(elements: number) {
  const { tree, target } = page(elements);
  const store = createProjectStore(tree);
  const edit: number[] = [];
  const undo: number[] = [];
  const redo: number[] = [];
  for (let i = 0; i < 200; i++) {
    let t = performance.now();
    store.getState().renameElement(target, `Name ${i}`);
    edit.push(performance.now() - t);
    t = performance.now();
    store.getState().undo();
    undo.push(performance.now() - t);
    t = performance.now();
    store.getState().redo();
    redo.push(performance.now() - t);
  }
  return { edit: median(edit), undo: median(undo), redo: median(redo) };
}

function heldByUndoSteps(elements: number): number {
  const gc = (globalThis as { gc?: () => void }).gc;
  const { tree, target } = page(elements);
  const store = createProjectStore(tree);
  gc?.();
  const before = process.memoryUsage().heapUsed;
  for (let i = 0; i < 200; i++) store.getState().renameElement(target, `Step ${i}`);
  gc?.();
  return process.memoryUsage().heapUsed - before;
}

const small = measure(2000);
const large = measure(10000);
const held = heldByUndoSteps(2000);
const fmt = (n: number) => n.toFixed(3);
console.log(`2,000 elements: edit ${fmt(small.edit)} ms, undo ${fmt(small.undo)} ms, redo ${fmt(small.redo)} ms (medians of 200)`);
console.log(`10,000 elements: edit ${fmt(large.edit)} ms, undo ${fmt(large.undo)} ms, redo ${fmt(large.redo)} ms`);
console.log(`memory held by 200 undo steps on 2,000 elements: ${(held / 1048576).toFixed(1)} MB`);
console.log(`growth of an edit from 2,000 to 10,000 elements: ${(large.edit / small.edit).toFixed(2)}x (goal 1.30x)`);
const worst = Math.max(small.edit, small.undo, small.redo);
console.log(`store: ${fmt(worst)} ms slowest of edit, undo and redo at 2,000 elements (goal 2 ms)`);
