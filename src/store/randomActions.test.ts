// Seeded random sequences of store actions, undo and redo across pages, token renames and removals among
// them: every state stays sound, and undoing everything on every page gives back exactly the trees the
// project was loaded with (the same bytes, the very element objects), their invented-tree marks and the
// site record with its token list. A failing seed is printed with its step; add it to NAMED_SEEDS
// to keep it.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { ELEMENT_TYPES, type ElementType } from '../ir/ids';
import { buildTree, parameter, snippetRecord, withEntries } from '../ir/testSupport';
import type { ElementId, ElementTree, PageId, Site } from '../ir/types';
import { setProjectClock } from './context';
import type { ProjectStore } from './createProjectStore';
import type { ProjectStoreState, SiteStep } from './types';
import { expectSameTree, expectSound, page, siteWith, storeWith, tickingClock } from './storeTestSupport';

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

const PAGES = ['home', 'about', 'lost'];
const STEPS = 70;
const NAMED_SEEDS: number[] = [];
const RANDOM_SEEDS = Array.from({ length: 40 }, (_, i) => 1000 + i * 7919);

const hero = snippetRecord('hero', {
  name: 'Hero',
  regions: [{ name: 'header', empty: 'collapse' }],
  parameters: [parameter('title', 'Welcome')],
});

interface Run {
  rng: () => number;
  store: ProjectStore;
}

const pick = <T>(run: Run, items: readonly T[]): T => items[Math.floor(run.rng() * items.length)];
const s = (run: Run) => run.store.getState();
const anyElement = (run: Run) => pick(run, s(run).tree.elements.keys()) as ElementId;
const anchored = (run: Run) =>
  s(run)
    .tree.elements.values()
    .filter((element) => element.kind === 'anchored')
    .map((element) => element.id);
const otherPage = (run: Run) =>
  pick(
    run,
    PAGES.filter((id) => id !== s(run).activePageId),
  ) as PageId;

const STYLE_WRITES: ReadonlyArray<Record<string, string | null>> = [
  { width: '10px' },
  { color: '#fff' },
  { color: null },
  { padding: '4px', margin: '2px' },
  { 'border-width': '1px' },
  { '--mx-brand': 'red' },
  { color: 'var(--mx-brand)' },
  { 'background-color': 'var(--mx-accent)' },
];

/** One edit of the active page, or a change to another page that its own history records. */
const EDITS: ReadonlyArray<(run: Run) => string> = [
  (run) => {
    const parent = anyElement(run);
    const type = pick(run, ELEMENT_TYPES) as ElementType;
    s(run).tryInsertElement(parent, type, Math.floor(run.rng() * 3));
    return `insert ${type} into ${parent}`;
  },
  (run) => {
    const parent = anyElement(run);
    s(run).insertFreeBox(parent);
    return `free box into ${parent}`;
  },
  (run) => {
    const parent = anyElement(run);
    s(run).placeSnippet({ snippet: hero, parentId: parent, region: run.rng() < 0.3 ? 'header' : undefined });
    return `place hero into ${parent}`;
  },
  (run) => `duplicate ${String(s(run).duplicateElement(anyElement(run)))}`,
  (run) => {
    const target = anyElement(run);
    s(run).removeElement(target);
    return `remove ${target}`;
  },
  (run) => {
    const target = anyElement(run);
    s(run).removeElementKeepingBindings(target);
    return `remove keeping bindings ${target}`;
  },
  (run) => {
    const target = anyElement(run);
    s(run).renameElement(target, pick(run, ['A', 'B', 'Hero']));
    return `rename ${target}`;
  },
  (run) => {
    const target = anyElement(run);
    const parent = anyElement(run);
    s(run).moveElement(target, parent, Math.floor(run.rng() * 3));
    return `move ${target} into ${parent}`;
  },
  (run) => {
    const target = anyElement(run);
    s(run).setStyle(target, pick(run, STYLE_WRITES));
    return `style ${target}`;
  },
  (run) => {
    const target = anyElement(run);
    s(run).setStateStyle(target, 'hover', { color: pick(run, ['red', 'blue']) });
    return `hover ${target}`;
  },
  (run) => {
    const target = anyElement(run);
    s(run).setPublishedProperty(target, 'padding', run.rng() < 0.5);
    return `publish ${target}`;
  },
  (run) => {
    const target = anyElement(run);
    s(run).applyToChildren([target], { overwrite: run.rng() < 0.5 });
    return `apply to children ${target}`;
  },
  (run) => {
    const target = anyElement(run);
    s(run).setParam(target, 'title', pick(run, ['Welcome', 'Hi']));
    return `param ${target}`;
  },
  (run) => {
    const target = anyElement(run);
    s(run).convertKind(target, run.rng() < 0.5 ? 'anchored' : 'flow');
    return `kind ${target}`;
  },
  (run) => {
    s(run).setMobileEnabled(run.rng() < 0.5);
    return 'mobile flag';
  },
  (run) => {
    const targets = anchored(run);
    if (targets.length === 0) return 'no anchored element to resize';
    const target = pick(run, targets);
    s(run).resizeElement(target, pick(run, ['se', 'w', 'n']), { left: 10, top: 10, width: 100, height: 80 }, 12, -5);
    return `resize ${target}`;
  },
  (run) => {
    const moves = anchored(run).map((id) => ({ id, from: { left: 5, top: 5 } }));
    s(run).moveAnchoredSet(moves, 7, 3);
    return 'move anchored set';
  },
  (run) => {
    // A whole drag: several edits in one gesture, sometimes cancelled.
    s(run).beginGesture('resize bottom right');
    for (let i = 0; i < 3; i += 1) s(run).setStyle(anyElement(run), pick(run, STYLE_WRITES));
    if (run.rng() < 0.25) s(run).cancelGesture();
    else s(run).endGesture();
    return 'gesture';
  },
  (run) => {
    const target = anyElement(run);
    const tree = s(run).tree;
    s(run).commitTree(withEntries(tree, { [target]: { ...tree.elements.get(target)!, name: 'Adopted' } }), 'adopt');
    return `commit tree renaming ${target}`;
  },
  (run) => {
    s(run).applyTokenToMatchingLiterals('brand', run.rng() < 0.5 ? 'active' : 'all');
    return 'apply token';
  },
  (run) => {
    const from = pick(run, [...s(run).site.tokens.map((token) => token.id), 'gone']);
    const to = pick(run, ['brand', 'accent', 'ink', 'brand-2']);
    s(run).renameToken(from, to);
    return `rename token ${from} to ${to}`;
  },
  (run) => {
    const id = pick(run, [...s(run).site.tokens.map((token) => token.id), 'gone']);
    const inline = run.rng() < 0.7;
    s(run).removeToken(id, { inline });
    return `remove token ${id}${inline ? ' inlining it' : ''}`;
  },
  (run) => {
    const target = otherPage(run);
    const tree = s(run).pages[target];
    const element = pick(run, tree.elements.keys()) as ElementId;
    s(run).setShadowValue(target, element, '--mx-brand', pick(run, ['#123', 'red']));
    return `shadow on ${target} ${element}`;
  },
  (run) => {
    const target = otherPage(run);
    const element = pick(run, s(run).pages[target].elements.keys()) as ElementId;
    s(run).resetTokenShadow(target, element, '--mx-brand');
    return `reset shadow on ${target}`;
  },
  (run) => {
    const target = otherPage(run);
    const source = s(run).activePageId;
    const element = anyElement(run);
    s(run).copySubtreeToPage(source, element, target);
    return `copy ${element} to ${target}`;
  },
  (run) => {
    const target = otherPage(run);
    s(run).setPageMobileEnabled(target, run.rng() < 0.5);
    return `mobile flag of ${target}`;
  },
  (run) => {
    const pages = s(run).pages;
    s(run).loadTree(pages[otherPage(run)]);
    return 'restore a version';
  },
];

function step(run: Run): string {
  const roll = run.rng();
  if (roll < 0.15) {
    s(run).undo();
    return 'undo';
  }
  if (roll < 0.25) {
    s(run).redo();
    return 'redo';
  }
  if (roll < 0.33) {
    const target = otherPage(run);
    s(run).switchPage(target);
    return `switch to ${target}`;
  }
  return pick(run, EDITS)(run);
}

/**
 * Every site-wide step sits on the same side (undo or redo) of every page it reached, so no page can be
 * taken back or forward alone.
 */
function expectSiteStepsWhole(state: ProjectStoreState): void {
  const sides = new Map<SiteStep, Set<string>>();
  for (const id of PAGES) {
    const active = id === state.activePageId;
    const parked = state.pageHistory[page(id)];
    const past = active ? state.past : (parked?.past ?? []);
    const future = active ? state.future : (parked?.future ?? []);
    for (const [side, list] of [
      ['undo', past],
      ['redo', future],
    ] as const) {
      for (const entry of list) {
        if (entry.site === undefined) continue;
        const seen = sides.get(entry.site) ?? new Set<string>();
        seen.add(side);
        sides.set(entry.site, seen);
      }
    }
  }
  for (const seen of sides.values()) expect([...seen]).toHaveLength(1);
}

function exercise(seed: number): void {
  localStorage.clear();
  const store = storeWith({ home: ['text'], about: [] });
  store.getState().registerSnippet(hero);
  const loaded: Record<string, ElementTree> = {
    home: buildTree(['text', ['section', ['button', 'image']], 'divider']),
    about: buildTree([['main', ['text', 'list']], 'footer']),
  };
  store.getState().loadSite(siteWith(PAGES), loaded);
  store.getState().registerSnippet(hero);
  store.getState().addToken({ id: 'brand', name: 'Brand', kind: 'color', value: '#fff' });
  store.getState().addToken({ id: 'accent', name: 'Accent', kind: 'color', value: '#0a0' });
  const tokens = store.getState().site.tokens;
  const siteAtStart = store.getState().site;
  const invented = store.getState().pages[page('lost')];
  const run: Run = { rng: random(seed), store };
  const log: string[] = [];
  for (let i = 0; i < STEPS; i += 1) {
    const label = step(run);
    log.push(label);
    try {
      expectSound(store.getState());
      expectSiteStepsWhole(store.getState());
    } catch (error) {
      throw new Error(`seed ${seed}, step ${i} (${label}); steps: ${log.join(' | ')}\n${String(error)}`);
    }
  }
  for (const id of PAGES) {
    s(run).switchPage(page(id));
    let guard = 0;
    while (s(run).canUndo() && guard < 200) {
      s(run).undo();
      guard += 1;
    }
    const want = id === 'lost' ? invented : loaded[id];
    try {
      expectSameTree(s(run).tree, want, `seed ${seed}: undoing everything on ${id}`);
    } catch (error) {
      throw new Error(
        `seed ${seed}: undoing everything on ${id} did not give the loaded tree back; steps: ${log.join(' | ')}\n${String(error)}`,
      );
    }
    expect(s(run).synthesizedPages.includes(page(id)), `seed ${seed}: the mark of ${id}`).toBe(id === 'lost');
  }
  // Every site-wide step was undone with its pages: the token list is the one the sequence started from, and
  // the whole site record is, but for the pages' edit stamps and the page last open.
  expect(
    s(run).site.tokens,
    `seed ${seed}: the token list after undoing everything; steps: ${log.join(' | ')}`,
  ).toEqual(tokens);
  expect(unstamped(s(run).site), `seed ${seed}: the site record after undoing everything`).toEqual(
    unstamped(siteAtStart),
  );
}

/** The site record without what editing stamps on it. */
function unstamped(site: Site): unknown {
  const { lastPageId: _last, ...rest } = site;
  void _last;
  return { ...rest, pages: site.pages.map(({ updatedAt: _stamp, ...page }) => page) };
}

beforeEach(() => tickingClock());
afterEach(() => setProjectClock(null));

describe('random action sequences', () => {
  it.each(NAMED_SEEDS)('named seed %i', (seed) => exercise(seed));
  it.each(RANDOM_SEEDS)('seed %i', (seed) => exercise(seed));
});
