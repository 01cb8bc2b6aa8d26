// Seeded random sequences of page actions (add, rename, file name, route, duplicate, a page from an element,
// a copy into another page, reorder, home, the 404 page, delete, switch, undo and redo): after every step the
// site record the interface would send passes the host's own checks (the cases in testdata/shared hold the
// interface's copy of them to the host's), and no two pages write one exported document. A failing seed is
// printed with its step and the action; add it to NAMED_SEEDS to keep it.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { pageExportPath } from '../compiler/navigation';
import { siteRecordIssue } from '../ir/siteRecordCheck';
import type { ElementId, PageId } from '../ir/types';
import { setProjectClock } from './context';
import type { ProjectStore } from './createProjectStore';
import { expectSound, storeWith, tickingClock } from './storeTestSupport';

/** mulberry32: small, fast and the same on every machine. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const STEPS = 240;
// Seeds that once failed, kept by name.
const NAMED_SEEDS: number[] = [];
const RANDOM_SEEDS = Array.from({ length: 24 }, (_, i) => 51 + i * 7919);

// Names that slug to one another, to reserved documents, and to nothing at all.
const NAMES = ['Page', 'page', 'About', 'About us', 'Index', 'index', 'Home', '../x', '', '!!', '2024', 'Über uns'];
const FILE_NAMES = ['page', 'page-2', 'index', 'home', 'about', '../evil', '.hidden', 'a/b', 'x'];
const ROUTES = ['/', '/about/', '/page/', '/page-2/', '/index/', '/a/b/', '', '  ', 'about', '/Shop/'];

const pick = <T>(rng: () => number, items: readonly T[]): T => items[Math.floor(rng() * items.length)];

function anyPage(store: ProjectStore, rng: () => number): PageId {
  return pick(rng, store.getState().site.pages).id;
}

function anyElement(store: ProjectStore, rng: () => number, pageId: PageId): ElementId | null {
  const tree = store.getState().pages[pageId];
  const ids = [...tree.elements.keys()].filter((id) => id !== tree.root);
  return ids.length === 0 ? null : (pick(rng, ids) as ElementId);
}

type Step = (store: ProjectStore, rng: () => number) => string;

const STEP_KINDS: Step[] = [
  (store, rng) => {
    const name = pick(rng, NAMES);
    return `createPage ${JSON.stringify(name)} -> ${store.getState().createPage(name)}`;
  },
  (store, rng) => {
    const id = anyPage(store, rng);
    const name = pick(rng, NAMES);
    return `renamePage ${id} name ${JSON.stringify(name)}: ${store.getState().renamePage(id, { name }).refused}`;
  },
  (store, rng) => {
    const id = anyPage(store, rng);
    const fileName = pick(rng, FILE_NAMES);
    return `renamePage ${id} fileName ${fileName}: ${store.getState().renamePage(id, { fileName }).refused}`;
  },
  (store, rng) => {
    const id = anyPage(store, rng);
    const route = pick(rng, ROUTES);
    return `renamePage ${id} route ${JSON.stringify(route)}: ${store.getState().renamePage(id, { route }).refused}`;
  },
  (store, rng) => {
    const id = anyPage(store, rng);
    return `duplicatePage ${id} -> ${JSON.stringify(store.getState().duplicatePage(id))}`;
  },
  (store, rng) => {
    const id = store.getState().activePageId;
    const element = anyElement(store, rng, id);
    if (element === null) return `createPageFromElement: ${id} is empty`;
    return `createPageFromElement ${id} ${element} -> ${JSON.stringify(store.getState().createPageFromElement(id, element))}`;
  },
  (store, rng) => {
    const from = anyPage(store, rng);
    const to = anyPage(store, rng);
    const element = anyElement(store, rng, from);
    if (element === null) return `copySubtreeToPage: ${from} is empty`;
    return `copySubtreeToPage ${from} ${element} ${to}: ${store.getState().copySubtreeToPage(from, element, to).refused}`;
  },
  (store, rng) => {
    const id = anyPage(store, rng);
    const direction = pick(rng, ['up', 'down'] as const);
    return `reorderPages ${id} ${direction}: ${store.getState().reorderPages(id, direction).refused}`;
  },
  (store, rng) => {
    const id = anyPage(store, rng);
    return `setPageHome ${id}: ${store.getState().setPageHome(id).refused}`;
  },
  (store, rng) => {
    const id = anyPage(store, rng);
    return `setPageErrorPage ${id}: ${store.getState().setPageErrorPage(id).refused}`;
  },
  (store, rng) => {
    const id = anyPage(store, rng);
    return `deletePage ${id}: ${store.getState().deletePage(id).refused}`;
  },
  (store, rng) => {
    const id = anyPage(store, rng);
    store.getState().switchPage(id);
    return `switchPage ${id}`;
  },
  (store, rng) => {
    const undo = rng() < 0.5;
    if (undo) store.getState().undo();
    else store.getState().redo();
    return undo ? 'undo' : 'redo';
  },
];

function expectSendable(store: ProjectStore, trail: readonly string[]): void {
  const site = store.getState().site;
  const issue = siteRecordIssue(JSON.parse(JSON.stringify(site)));
  expect(issue, trail.slice(-6).join('\n')).toBeNull();
  const documents = site.pages.map((each) => pageExportPath(each));
  expect(new Set(documents).size, `${documents.join(', ')}\n${trail.slice(-6).join('\n')}`).toBe(documents.length);
}

function runSeed(seed: number): void {
  const rng = random(seed);
  const store = storeWith({ home: ['text', ['section', ['button']]], about: ['text'] });
  const trail: string[] = [];
  for (let step = 0; step < STEPS; step += 1) {
    trail.push(`seed ${seed} step ${step}: ${pick(rng, STEP_KINDS)(store, rng)}`);
    expectSendable(store, trail);
    expectSound(store.getState());
  }
}

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

describe('random page actions', () => {
  it('add a page, rename it, route it, add another: the record still passes the host’s checks', () => {
    const store = storeWith({ home: ['text'] });
    const first = store.getState().createPage('Page');
    store.getState().renamePage(first, { name: 'About' });
    store.getState().renamePage(first, { route: '/about/' });
    store.getState().createPage('Page');
    expectSendable(store, []);
  });

  it.each([...NAMED_SEEDS, ...RANDOM_SEEDS])('seed %i keeps every record sendable', (seed) => {
    runSeed(seed);
  });
});
