// Builders and the one per-row check the store tests share. Not part of the application.

import { expect } from 'vitest';

import { makePageMeta, makeSite } from '../ir/site';
import { buildTree, soundnessIssue, type Spec } from '../ir/testSupport';
import type { ElementTree, PageId, Site } from '../ir/types';
import { acrossStep, setProjectClock } from './context';
import { createProjectStore, type ProjectStore } from './createProjectStore';
import { HISTORY_LIMIT, type HistoryEntry, type ProjectStoreState } from './types';

/** The tree a step started from, rebuilt from the tree it left. */
export function treeBeforeStep(tree: ElementTree, entry: HistoryEntry): ElementTree {
  return acrossStep(tree, entry, 'undo');
}

/**
 * Two trees the same to the byte as saved (elements in the same order) and holding the very same element
 * objects: what an undo or redo must give back.
 */
export function expectSameTree(actual: ElementTree, expected: ElementTree, label = 'the tree'): void {
  expect(JSON.stringify(actual), label).toBe(JSON.stringify(expected));
  for (const id of expected.elements.keys())
    expect(actual.elements.get(id), `${label}: ${id}`).toBe(expected.elements.get(id));
}

export const page = (id: string) => id as PageId;

/** A clock that answers 2026-01-01T00:00:00.000Z and one second more on each reading. */
export function tickingClock(): () => string {
  let second = 0;
  const clock = () => new Date(Date.UTC(2026, 0, 1, 0, 0, second++)).toISOString();
  setProjectClock(clock);
  return clock;
}

/** A site with the given page ids, the first one home; each page is named after its id. */
export function siteWith(ids: readonly string[]): Site {
  const site = makeSite('Test site', '2025-01-01T00:00:00.000Z');
  site.homePageId = page(ids[0]);
  site.pages = ids.map((id) =>
    makePageMeta(page(id), id.charAt(0).toUpperCase() + id.slice(1), id, '2025-01-01T00:00:00.000Z'),
  );
  return site;
}

/** A store whose pages hold the given trees (by page id); the first page is home and active. */
export function storeWith(trees: Record<string, ElementTree | Spec[]>): ProjectStore {
  const ids = Object.keys(trees);
  const built: Record<string, ElementTree> = {};
  for (const id of ids) {
    const value = trees[id];
    built[id] = Array.isArray(value) ? buildTree(value) : value;
  }
  const store = createProjectStore(built[ids[0]], siteWith(ids));
  store.getState().loadSite(siteWith(ids), built);
  return store;
}

/** The invariants every state of the store keeps. */
export function expectSound(state: ProjectStoreState): void {
  expect(state.pages[state.activePageId], 'the active tree is mirrored').toBe(state.tree);
  expect(new Set(state.dirtyPages).size, 'dirty pages are listed once').toBe(state.dirtyPages.length);
  expect(new Set(state.synthesizedPages).size, 'invented pages are listed once').toBe(state.synthesizedPages.length);
  expect(
    Object.prototype.hasOwnProperty.call(state.pageHistory, state.activePageId),
    'the active page is not parked',
  ).toBe(false);
  expect(state.past.length).toBeLessThanOrEqual(HISTORY_LIMIT);
  expect(state.future.length).toBeLessThanOrEqual(HISTORY_LIMIT);
  expect(soundnessIssue(state.tree)).toBeNull();
  expect(JSON.parse(JSON.stringify(state.tree))).toStrictEqual(state.tree);
}

export interface StepRow<R> {
  label: string;
  act: (store: ProjectStore) => R;
  /** Whether the action is one committed change of the active page (one undo step, one count). */
  step: boolean;
  /** The sentence the answer refuses with, when it is a refusal. */
  refused?: string;
  check?: (state: ProjectStoreState, answer: R) => void;
}

/** The refusal sentence an outcome record carries; empty for an answer that is no outcome record. */
export function refusalOf(answer: unknown): string {
  if (typeof answer !== 'object' || answer === null) return '';
  const record = answer as { refused?: unknown };
  return typeof record.refused === 'string' ? record.refused : '';
}

/**
 * Runs one action row and checks, besides its own expectation: the refusal sentence; that a refused or
 * empty action leaves the tree, the stacks and the count exactly as they were; that a step adds one undo
 * entry and one change, that undo brings back the very tree before it and redo the very tree after it;
 * and that every state on the way is sound.
 */
export function runStep<R>(store: ProjectStore, row: StepRow<R>): R {
  const before = store.getState();
  const answer = row.act(store);
  const after = store.getState();
  expectSound(after);
  expect(refusalOf(answer), `${row.label}: refusal`).toBe(row.refused ?? '');
  if (!row.step) {
    expect(after.tree, `${row.label}: the tree is unchanged`).toBe(before.tree);
    expect(after.past, `${row.label}: no undo step`).toEqual(before.past);
    expect(after.future, `${row.label}: the redo stack stays`).toEqual(before.future);
    expect(after.changeCount, `${row.label}: no change counted`).toBe(before.changeCount);
  } else {
    expect(after.tree, `${row.label}: the tree changed`).not.toBe(before.tree);
    expect(after.past.length, `${row.label}: one undo step`).toBe(Math.min(before.past.length + 1, HISTORY_LIMIT));
    expectSameTree(
      treeBeforeStep(after.tree, after.past[after.past.length - 1]),
      before.tree,
      `${row.label}: the step's tree before`,
    );
    expect(after.future).toEqual([]);
    expect(after.changeCount, `${row.label}: one change`).toBe(before.changeCount + 1);
    store.getState().undo();
    expectSameTree(store.getState().tree, before.tree, `${row.label}: undo restores the tree before`);
    expectSound(store.getState());
    store.getState().redo();
    expectSameTree(store.getState().tree, after.tree, `${row.label}: redo restores the tree after`);
    expectSound(store.getState());
  }
  row.check?.(store.getState(), answer);
  return answer;
}
